/*
 * Translates the numeric result codes of the services into Chinese messages for the user. The
 * texts sit in one constant table, which GetResultCodeTable hands out whole and GetResultCodeText
 * searches for a single code. The search adds the code in hexadecimal to the text, so that a user
 * can quote it. Codes with the top bit set do not fit a positive int; the table casts them to int,
 * and they compare equal to the same 32 bits received as a signed number.
 */
#include "proto/ResultCode.h"

#include <cwchar>
#include <iterator>
#include <string>

namespace {

// The codes of one service family run in sequence and each text sits beside
// the code the servers send for it: the sign-in answer tells a wrong password
// by 0x800A0002, a refusal by 0x80010019, 0x800A0006, 0x800A000A and
// 0x800A000B, a too old client by 0x8001001E and a timeout by 0x80010012; the
// room login a full room by 0x80140002 and a wrong room password by
// 0x80140003.
const ResultCodeText kResultCodeTexts[] = {
    {static_cast<int>(0x00010000U), L"未定义返回"},
    {static_cast<int>(0x00010001U), L"版本即将过期，尽快下载新版本"},
    {static_cast<int>(0x00020000U), L"网络服务器返回失败"},
    {static_cast<int>(0x00020000U), L"STORM服务返回失败"},
    {static_cast<int>(0x000A0000U), L"数据服务返回失败"},
    {static_cast<int>(0x000B0000U), L"数据服务返回失败"},
    {static_cast<int>(0x000C0000U), L"调度服务返回失败"},
    {static_cast<int>(0x000D0000U), L"分发服务返回失败"},
    {static_cast<int>(0x000E0000U), L"分发服务返回失败"},
    {static_cast<int>(0x00140000U), L"视频房返回失败"},
    {static_cast<int>(0x00200000U), L"视频房返回失败"},
    {static_cast<int>(0x80010000U), L"内存不足"},
    {static_cast<int>(0x80010001U), L"解包错误"},
    {static_cast<int>(0x80010002U), L"封包错误"},
    {static_cast<int>(0x80010003U),
     L"对不起，系统遇到了一个错误，请稍后再试。如果问题仍然存在，请联系客服人员。(服务不可用)"},
    {static_cast<int>(0x80010004U),
     L"对不起，系统遇到了一个错误，请稍后再试。如果问题仍然存在，请联系客服人员。(服务不可用)"},
    {static_cast<int>(0x80010005U), L"数据服务不可达"},
    {static_cast<int>(0x80010006U), L"调度服务不可达"},
    {static_cast<int>(0x80010007U), L"调度服务不可达"},
    {static_cast<int>(0x80010008U), L"数据服务失败"},
    {static_cast<int>(0x80010009U), L"调度服务失败"},
    {static_cast<int>(0x8001000AU), L"分发服务失败"},
    {static_cast<int>(0x8001000BU), L"数据服务缺少相关记录"},
    {static_cast<int>(0x8001000CU), L"服务通讯异常"},
    {static_cast<int>(0x8001000DU), L"结果错误"},
    {static_cast<int>(0x8001000EU), L"用户取消"},
    {static_cast<int>(0x8001000FU), L"用户取消"},
    {static_cast<int>(0x80010010U), L"系统繁忙"},
    {static_cast<int>(0x80010011U), L"系统繁忙"},
    {static_cast<int>(0x80010012U), L"系统超时"},
    {static_cast<int>(0x80010013U), L"无效房间ID，请联系客服或管理人员"},
    {static_cast<int>(0x80010014U), L"无效房间ID，请联系客服或管理人员"},
    {static_cast<int>(0x80010015U), L"无效SESSIONID"},
    {static_cast<int>(0x80010016U), L"无效服务ID"},
    {static_cast<int>(0x80010017U), L"过期"},
    {static_cast<int>(0x80010018U), L"登陆失败"},
    {static_cast<int>(0x80010019U), L"操作权限不足"},
    {static_cast<int>(0x8001001AU), L"类型错误"},
    {static_cast<int>(0x8001001BU),
     L"对不起，刚才的操作遇到了一个错误，请稍后重试。如果问题仍然存在，请联系客服人员。(操作出现错误)"},
    {static_cast<int>(0x8001001CU), L"对方拒绝或者错误导致请求无法实现"},
    {static_cast<int>(0x8001001DU), L"广播服务器不可达"},
    {static_cast<int>(0x8001001EU), L"版本过旧，不再支持"},
    {static_cast<int>(0x8001001FU), L"含有不符合道德法律法规的内容"},
    {static_cast<int>(0x80010020U), L"已经在排麦状态，不需要重复排麦"},
    {static_cast<int>(0x800A0001U), L"数据库连接失败"},
    {static_cast<int>(0x800A0002U), L"密码错误，请尝试删除记忆帐号密码并重新输入、或者联系客服解决"},
    {static_cast<int>(0x800A0003U), L"您输入的用户名错误或者用户名不存在，请检查"},
    {static_cast<int>(0x800A0004U), L"无效的房间ID"},
    {static_cast<int>(0x800A0005U), L"无效的房间ID"},
    {static_cast<int>(0x800A0006U), L"没有足够的权限"},
    {static_cast<int>(0x800A0007U), L"提供了无效的参数"},
    {static_cast<int>(0x800A0008U), L"无效的服务调用"},
    {static_cast<int>(0x800A0009U), L"存储过程调用错误"},
    {static_cast<int>(0x800A000AU), L"IP被封"},
    {static_cast<int>(0x800A000BU), L"ID被封"},
    {static_cast<int>(0x800A000CU), L"币不足"},
    {static_cast<int>(0x800C0000U), L"调度服务错误"},
    {static_cast<int>(0x800C0001U), L"SID不匹配"},
    {static_cast<int>(0x800D0000U), L"分发服务错误"},
    {static_cast<int>(0x800D0001U), L"MDS服务未在线"},
    {static_cast<int>(0x800D0002U), L"MDS服务响应超时"},
    {static_cast<int>(0x800D0003U), L"MDS服务响应失败"},
    {static_cast<int>(0x800D0100U), L"新增的通道ID已经存在"},
    {static_cast<int>(0x800D0101U), L"不认识的协议类型"},
    {static_cast<int>(0x800D0102U), L"不认识的数据流方向"},
    {static_cast<int>(0x800D0103U), L"不认识的目标地址获取方式"},
    {static_cast<int>(0x800D0104U), L"无效的房间编号"},
    {static_cast<int>(0x800D0105U), L"错误的目标地址获取方式，主要是TCP未指定为对方激活方式"},
    {static_cast<int>(0x800D0106U), L"入通道不应当主动绑定其它通道错误"},
    {static_cast<int>(0x800D0107U), L"绑定的入通道不存在"},
    {static_cast<int>(0x800D0108U), L"没有可用的SOCKET"},
    {static_cast<int>(0x800D0109U), L"初始化SCOKET失败"},
    {static_cast<int>(0x800D010AU), L"SOCKET绑定失败，一般是端口错误，管理线程可以重试其它端口"},
    {static_cast<int>(0x800D010BU), L"连接错误，因为只有UDP的连接目标，可能是目标地址不合法"},
    {static_cast<int>(0x800D010CU), L"新增的通道与关联通道的数据流向不匹配"},
    {static_cast<int>(0x800D010DU), L"新增的通道与关联通道的数据流向不匹配"},
    {static_cast<int>(0x800D010EU), L"LISTEN函数调用失败"},
    {static_cast<int>(0x800D010FU), L"增加SOCKET到SELECT集失败，超出最大允许数目"},
    {static_cast<int>(0x800D0110U), L"没有可以用于转发的线程 10"},
    {static_cast<int>(0x800D0111U), L"没有可以使用的端口"},
    {static_cast<int>(0x800D0112U), L"增加新通道超时"},
    {static_cast<int>(0x800D0113U), L"组输出满了"},
    {static_cast<int>(0x800D0114U), L"绑定的输出组不存在"},
    {static_cast<int>(0x800D0115U), L"入通道要绑的出组满了，不能超过IN_MAX_GROUP"},
    {static_cast<int>(0x800D0116U), L"入通道要绑的出组满了，不能超过IN_MAX_GROUP"},
    {static_cast<int>(0x800D0117U), L"未定义的错误"},
    {static_cast<int>(0x800D0201U), L"增加，删除，设置通道时参数错误"},
    {static_cast<int>(0x800D0202U), L"转发消息给管理线程时失败"},
    {static_cast<int>(0x800D0203U), L"转发消息给数据分发线程时失败"},
    {static_cast<int>(0x800D0204U), L"增加通道时受到license限制"},
    {static_cast<int>(0x800D0300U), L"删除通道时失败的原因定义"},
    {static_cast<int>(0x800D0400U), L"查询通道时通道不存在"},
    {static_cast<int>(0x80140000U), L"未定义KTV房服务错误"},
    {static_cast<int>(0x80140001U), L"帐号被封"},
    {static_cast<int>(0x80140002U), L"房间人数已满，VIP会员可进入人满房间！"},
    {static_cast<int>(0x80140003U), L"输入的密码错误"},
    {static_cast<int>(0x80140004U), L"用户不在本房间，可能是退出"},
    {static_cast<int>(0x80140005U), L"这个窗口已经有人占用了"},
    {static_cast<int>(0x80140006U), L"踢出房间后临时被封"},
    {static_cast<int>(0x80140007U), L"您聊天的频率太快，不能发送"},
    {static_cast<int>(0x80140008U), L"通道关闭，用户已下麦"},
    {static_cast<int>(0x80140009U), L"房间不允许私麦"},
    {static_cast<int>(0x8014000AU), L"房间不允许私麦"},
    {static_cast<int>(0x8014000BU), L"房间不允许表演麦"},
    {static_cast<int>(0x8014000CU), L"该房间不允许执行此操作"},
    {static_cast<int>(0x8014000DU), L"该房间没有管理员在，无法启动视频"},
    {static_cast<int>(0x8014000EU), L"此道具正在赠送过程中，等上一次赠送完毕后才可以继续"},
    {static_cast<int>(0x80150000U), L"未定义币服务错误"},
    {static_cast<int>(0x80150001U), L"未定义币服务错误"},
    {static_cast<int>(0x800A0010U), L"币不够导致交易失败"},
    {static_cast<int>(0x8014000FU), L"设置失败，房间副室已达到最大限制数目"},
    {static_cast<int>(0x80150005U), L"房间设置了禁止VIP以下公聊"},
};

// Adding or removing a row stops the build until this number is changed too, so a row cannot get
// lost unnoticed in an edit. It guards the count alone: a changed code or text passes.
static_assert(std::size(kResultCodeTexts) == 112);

}  // namespace

// The view refers to the constant array itself, so it stays valid for the whole run and nothing is
// copied. The texts come without the error number that GetResultCodeText adds, and a code listed
// twice appears twice.
std::span<const ResultCodeText> GetResultCodeTable() { return kResultCodeTexts; }

// Returns the text with its error number, or null for a code that is not in the table, 0 included,
// so callers must test the result before using it. The pointer leads into this thread's buffer:
// the next call on the same thread changes that buffer, even when it finds nothing, so a text
// needed for longer has to be copied.
const wchar_t* GetResultCodeText(int code) {
  // One buffer per thread: a lookup on a worker thread never overwrites the
  // text the user-interface thread is still reading.
  thread_local std::wstring buffer;
  // Emptied before the search, which is why a text returned earlier is lost even if this code is
  // unknown.
  buffer.clear();
  // The rows are searched from the top because they are not fully sorted: 0x800A0010 and
  // 0x8014000F stand near the end, behind 0x80150001, so a binary search could miss them. Where a
  // code has two rows the upper one is returned: 0x00020000 gives "网络服务器返回失败".
  for (const ResultCodeText& row : kResultCodeTexts) {
    if (row.code != code) continue;
    // The longest suffix has eight hexadecimal digits and takes 17 characters and the terminator,
    // so 32 leave room. A longer wording must still fit, as swprintf fails rather than cutting the
    // text.
    wchar_t suffix[32];
    // The size is counted in wide characters, not bytes. The cast gives %x the unsigned value it
    // expects: 0x80010012 is negative as an int but prints as "0x80010012". Leading zeros are not
    // printed, so 0x00010000 appears as "0x10000".
    std::swprintf(suffix, std::size(suffix), L" (错误号:0x%x)", static_cast<unsigned>(code));
    // For 0x80010012 the buffer ends up as "系统超时 (错误号:0x80010012)".
    buffer = row.text;
    buffer += suffix;
    return buffer.c_str();
  }
  // Null rather than an empty text lets the caller tell an unknown code from a known one and
  // choose its own message.
  return nullptr;
}
