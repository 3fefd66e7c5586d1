#include <gtest/gtest.h>

#include <set>
#include <string>

#include "proto/ResultCode.h"

namespace {

std::wstring Text(int code) {
  const wchar_t* t = GetResultCodeText(code);
  return t ? std::wstring(t) : std::wstring(L"<none>");
}

constexpr int C(unsigned v) { return static_cast<int>(v); }

TEST(ResultCode, TextIsFollowedByTheCodeInLowerCaseHex) {
  EXPECT_EQ(Text(C(0x800A0003)), L"您输入的用户名错误或者用户名不存在，请检查 (错误号:0x800a0003)");
  // A code in two rows gives the first row's text; no leading zeros.
  EXPECT_EQ(Text(0x00020000), L"网络服务器返回失败 (错误号:0x20000)");
}

TEST(ResultCode, UnknownCodeGivesNoText) {
  EXPECT_EQ(GetResultCodeText(0), nullptr);
  EXPECT_EQ(GetResultCodeText(1), nullptr);
  EXPECT_EQ(GetResultCodeText(C(0x80150002)), nullptr);
}

// The codes the sign-in and the room login act on carry the texts that name
// what those answers mean.
TEST(ResultCode, CodesTheAnswersBranchOnCarryTheirOwnTexts) {
  struct Row {
    unsigned code;
    const wchar_t* text;
  };
  const Row rows[] = {
      {0x80010004, L"对不起，系统遇到了一个错误，请稍后再试。如果问题仍然存在，请联系客服人员。(服务不可用)"},
      {0x80010012, L"系统超时"},
      {0x80010016, L"无效服务ID"},
      {0x80010019, L"操作权限不足"},
      {0x8001001E, L"版本过旧，不再支持"},
      {0x800A0002, L"密码错误，请尝试删除记忆帐号密码并重新输入、或者联系客服解决"},
      {0x800A0006, L"没有足够的权限"},
      {0x800A000A, L"IP被封"},
      {0x800A000B, L"ID被封"},
      {0x800A000C, L"币不足"},
      {0x80140002, L"房间人数已满，VIP会员可进入人满房间！"},
      {0x80140003, L"输入的密码错误"},
      {0x80140004, L"用户不在本房间，可能是退出"},
      {0x80140007, L"您聊天的频率太快，不能发送"},
      {0x800D0300, L"删除通道时失败的原因定义"},
      {0x800D0400, L"查询通道时通道不存在"},
      {0x80150000, L"未定义币服务错误"},
      // Rows before the failure families and the late additions stand as given.
      {0x00010000, L"未定义返回"},
      {0x000C0000, L"调度服务返回失败"},
      {0x800A0010, L"币不够导致交易失败"},
      {0x80150005, L"房间设置了禁止VIP以下公聊"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    wchar_t suffix[32];
    std::swprintf(suffix, 32, L" (错误号:0x%x)", row.code);
    EXPECT_EQ(Text(C(row.code)), std::wstring(row.text) + suffix);
  }
}

TEST(ResultCode, TableHas112RowsAndOneDuplicatedCode) {
  auto table = GetResultCodeTable();
  ASSERT_EQ(table.size(), 112u);
  std::set<int> codes;
  int duplicates = 0;
  for (const auto& row : table) {
    EXPECT_NE(row.text, nullptr);
    if (!codes.insert(row.code).second) ++duplicates;
  }
  EXPECT_EQ(duplicates, 1);
}

}  // namespace
