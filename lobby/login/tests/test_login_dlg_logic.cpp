/*
 * Checks the login dialog's decisions without opening a window: matching typed text to a saved
 * account, reading the registration page's result, sizing the drop-down list and hit-testing the
 * network choices. The tests pass plain values in and compare what comes back, so they need no
 * fixture, file or order.
 */
#include <gtest/gtest.h>

#include "login/LoginDlgLogic.h"

namespace {

SavedAccount Saved(std::int64_t id, const wchar_t* account, const wchar_t* idx, const wchar_t* password, int remember) {
  SavedAccount a;
  a.userId = id;
  a.account = account;
  a.userIdx = idx;
  a.password = password;
  a.rememberPassword = remember;
  // Zero is below the smallest head index, so a match has to raise it for the tests to see 1.
  a.headIndex = 0;
  return a;
}

TEST(LoginDlgLogic, TypedTextMatchesAccountFieldOrIndexText) {
  // The second record carries pw2 although its flag is 0. An empty password in the match therefore
  // shows that it was held back, not that there was none.
  const std::vector<SavedAccount> saved = {Saved(10001, L"alice", L"10001", L"pw1", 1),
                                           Saved(10002, L"", L"10002", L"pw2", 0)};
  const auto byName = MatchSavedAccount(saved, L"alice");
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->loginName, L"alice");
  EXPECT_EQ(byName->account, L"10001");
  EXPECT_EQ(byName->password, L"pw1");
  EXPECT_TRUE(byName->remember);
  EXPECT_EQ(byName->headIndex, 1);  // raised to at least 1

  // An account without an account field is found by its index text; a
  // record that does not remember its password shows none.
  const auto byIdx = MatchSavedAccount(saved, L"10002");
  ASSERT_TRUE(byIdx);
  EXPECT_EQ(byIdx->loginName, L"10002");
  EXPECT_TRUE(byIdx->password.empty());
  EXPECT_FALSE(byIdx->remember);

  EXPECT_FALSE(MatchSavedAccount(saved, L"ALICE"));  // exact comparison
  EXPECT_FALSE(MatchSavedAccount(saved, L""));
}

// The marks are "name=", the "&" that ends it, "pwd=" and the "&" that ends that. The first bad
// text has both values but lacks the last "&", so it is refused like the ones with a key missing.
TEST(LoginDlgLogic, RegistrationResultNeedsAllFourMarks) {
  const auto ok = ParseRegistrationResult(L"x=1&name=neo&pwd=matrix&y=2");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->first, L"neo");
  EXPECT_EQ(ok->second, L"matrix");
  for (const wchar_t* bad : {L"name=neo&pwd=matrix", L"pwd=matrix&", L"name=neo&", L""})
    EXPECT_FALSE(ParseRegistrationResult(bad)) << std::wstring(bad).size();
}

TEST(LoginDlgLogic, DropDownHeightAndScrollBar) {
  struct Case {
    int rows, height;
    bool scroll;
  };
  // The heights fit 48 a row plus 2: one row gives 50, three give 146. A fourth row adds no height
  // and brings the scroll bar instead, and an empty list is 0 high, not 2.
  for (const Case c :
       {Case{0, 0, false}, Case{1, 50, false}, Case{3, 146, false}, Case{4, 146, true}, Case{20, 146, true}}) {
    const DropDownSize s = DropDownSizeFor(c.rows);
    EXPECT_EQ(s.height, c.height) << c.rows;
    EXPECT_EQ(s.scrollBar, c.scroll) << c.rows;
  }
}

TEST(LoginDlgLogic, LayoutOfButtonsAndNetworkChoices) {
  const RECT withGuest = login_layout::LoginButtonRect(true);
  const RECT noGuest = login_layout::LoginButtonRect(false);
  EXPECT_EQ(withGuest.left, 86);
  EXPECT_EQ(noGuest.left, 200);
  // The points probe the edges: y 230 hits a choice while y 229 misses, and a miss gives -1
  // because 0 is a valid choice.
  EXPECT_EQ(login_layout::NetworkChoiceAt(75, 230), 0);
  EXPECT_EQ(login_layout::NetworkChoiceAt(140, 240), 1);
  EXPECT_EQ(login_layout::NetworkChoiceAt(309, 251), 3);
  EXPECT_EQ(login_layout::NetworkChoiceAt(131, 240), -1);  // between two choices
  EXPECT_EQ(login_layout::NetworkChoiceAt(100, 229), -1);
  EXPECT_TRUE(IsTickedState(2) && IsTickedState(3) && IsTickedState(5));
  EXPECT_FALSE(IsTickedState(0) || IsTickedState(1) || IsTickedState(4));
}

}  // namespace
