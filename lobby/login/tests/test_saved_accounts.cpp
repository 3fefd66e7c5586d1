/*
 * Checks the saved account list against real files: what a save writes byte by byte, what a load
 * accepts, and what is left in memory and on disk after a refusal or a failed write. Most tests
 * save through one store and load through a second one on the same path, so that the result comes
 * from the file and not from the first list. Others build or damage the bytes by hand to reach
 * states a save would not produce. The scramble table is shared by the whole process, so the
 * fixture resets it after each test.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

#include "TestFolder.h"
#include "login/SavedAccounts.h"

namespace {

// Index text and nickname are derived from the account, so a mix-up between text fields shows in a
// comparison. The nickname adds characters outside ASCII.
SavedAccount Account(std::int64_t id, const std::wstring& account, const std::wstring& password, int remember,
                     int head = 3) {
  SavedAccount a;
  a.userId = id;
  a.account = account;
  a.userIdx = L"idx-" + account;
  a.nickname = L"昵称" + account;
  a.password = password;
  a.headIndex = head;
  a.rememberPassword = remember;
  return a;
}

std::uint64_t Le(const std::string& bytes, size_t offset, size_t size) {
  std::uint64_t v = 0;
  // The cast to an unsigned byte comes first: a plain char of 0x80 or more could be negative and
  // would fill the higher bits when widened. Bytes 34 12 (hexadecimal) give 0x1234.
  for (size_t i = 0; i < size; ++i) v |= std::uint64_t(std::uint8_t(bytes[offset + i])) << (8 * i);
  return v;
}

std::u16string Units(const std::string& bytes, size_t offset, size_t maxUnits) {
  std::u16string out;
  for (size_t i = 0; i < maxUnits; ++i) {
    const char16_t u = char16_t(Le(bytes, offset + 2 * i, 2));
    // Stops at the NUL or at the field's end, so a field without a terminator comes back at full
    // length instead of running into the next one.
    if (!u) break;
    out.push_back(u);
  }
  return out;
}

// A file of the given records, encoded with the built-in table.
std::string FileOf(const std::vector<SavedAccount>& records) {
  std::string bytes(4 + records.size() * kSavedAccountSize, '\0');
  const std::uint32_t n = std::uint32_t(records.size());
  std::memcpy(bytes.data(), &n, 4);
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_TRUE(EncodeSavedAccount(records[i], BuiltInAccountScrambleTable(),
                                   reinterpret_cast<std::uint8_t*>(bytes.data()) + 4 + i * kSavedAccountSize));
  return bytes;
}

class SavedAccountsTest : public TestFolder {
 protected:
  void TearDown() override {
    // Done here and not at the end of a test, because a failed ASSERT leaves the test early and
    // its table would then apply to later tests.
    SetAccountScrambleTable(std::nullopt);
    TestFolder::TearDown();
  }
  std::filesystem::path File() const { return m_dir / "AllUsers"; }
  // Entries of the folder named after the file (the log folder may be there too).
  int AllUsersEntries() const {
    // Counts names that begin with AllUsers, so a temporary file named after the real one would
    // raise the count to 2.
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
      n += entry.path().filename().string().rfind("AllUsers", 0) == 0;
    return n;
  }
};

TEST_F(SavedAccountsTest, RoundTripKeepsOrderAndStoresPasswordsOnlyWhenRemembered) {
  SavedAccountStore store(Path("AllUsers"));
  // Remembered in this order: each new one goes first.
  ASSERT_TRUE(store.RememberAccount(Account(5000000000LL, L"alice", L"secret1", 1)));
  ASSERT_TRUE(store.RememberAccount(Account(7, L"bob", L"not-kept", 0)));
  // Id 0 makes the account text the identity, and head index 0 lets the checks below see it raised
  // to 1.
  ASSERT_TRUE(store.RememberAccount(Account(0, L"游客😀", L"pw", 1, 0)));

  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(AllUsersEntries(), 1) << "no temporary file is left";

  const std::string bytes = ReadBytes(File());
  ASSERT_EQ(bytes.size(), 4 + 3 * kSavedAccountSize);
  // bob's password field holds nothing but the scrambled zeros.
  std::uint8_t field[80];
  // The newest record is first in the file, so bob is the second: 4 for the count, 1120 for the
  // record before his, then 1032 to the password.
  std::memcpy(field, bytes.data() + 4 + kSavedAccountSize + 1032, 80);
  ScramblePasswordField(field, BuiltInAccountScrambleTable());
  EXPECT_EQ(std::count(field, field + 80, 0), 80);

  SavedAccountStore again(Path("AllUsers"));
  ASSERT_TRUE(again.LoadAccounts());
  ASSERT_EQ(again.Accounts().size(), 3u);
  EXPECT_EQ(again.Accounts()[0], Account(0, L"游客😀", L"pw", 1, 1));
  EXPECT_EQ(again.Accounts()[1], Account(7, L"bob", L"", 0));
  EXPECT_EQ(again.Accounts()[2], Account(5000000000LL, L"alice", L"secret1", 1));
  // Equality with the first store shows that remembering already drops bob's password and raises
  // the head index in memory, not just in the file.
  EXPECT_EQ(again.Accounts(), store.Accounts());

  // A 64-bit id is the login name of its saved account; other texts stay.
  EXPECT_EQ(again.GetLoginUserId(L"alice"), CString(L"5000000000"));
  EXPECT_EQ(again.GetLoginUserId(L"游客😀"), CString(L"游客😀"));
  EXPECT_EQ(again.GetLoginUserId(L"carol"), CString(L"carol"));

  // Removing and updating rewrite the file.
  ASSERT_TRUE(again.RemoveAccount(L"bob"));
  ASSERT_TRUE(again.UpdateSavedPassword(L"alice", L"secret2"));
  SavedAccountStore third(Path("AllUsers"));
  ASSERT_TRUE(third.LoadAccounts());
  ASSERT_EQ(third.Accounts().size(), 2u);
  // alice is still second: a new password does not move her to the front as remembering would.
  EXPECT_EQ(third.Accounts()[1].password, L"secret2");
}

TEST_F(SavedAccountsTest, ByteLayoutOfOneRecord) {
  SavedAccountStore store(Path("AllUsers"));
  // The negative id checks all eight bytes of the sign. The emoji is one wchar_t here but two
  // units in the file, so the account takes 3 units, or 6 bytes, before its NUL.
  ASSERT_TRUE(store.RememberAccount(Account(-2, L"a😀", L"pa", 1, 9)));
  const std::string b = ReadBytes(File());
  ASSERT_EQ(b.size(), 1124u);
  EXPECT_EQ(Le(b, 0, 4), 1u);
  EXPECT_EQ(std::int64_t(Le(b, 4, 8)), -2);
  EXPECT_EQ(Units(b, 4 + 8, 128), u"a😀");  // a surrogate pair: two units
  EXPECT_EQ(Units(b, 4 + 264, 128), u"idx-a😀");
  EXPECT_EQ(Units(b, 4 + 520, 256), u"昵称a😀");
  EXPECT_EQ(Le(b, 4 + 1112, 4), 9u);
  EXPECT_EQ(Le(b, 4 + 1116, 4), 1u);
  // Zero-filled after every terminator.
  for (size_t i = 4 + 8 + 2 * 3; i < 4 + 264; ++i) ASSERT_EQ(b[i], 0) << i;
  // The password field is scrambled, and the built-in table gives the bytes
  // that files already written carry: "pa" then zeros under the key stream.
  const std::uint8_t expected[6] = {'p' ^ 0x61, 0x0F, 'a' ^ 0x6A, 0x66, 0, 0};
  // Four bytes cover the two units of "pa", low byte first: 'p' is 0x70, and 0x70 ^ 0x61 gives
  // 0x11. The high bytes are 0, so the key bytes 0x0F and 0x66 appear unchanged.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::uint8_t(b[4 + 1032 + i]), expected[i]) << i;
  std::uint8_t field[80];
  std::memcpy(field, b.data() + 4 + 1032, 80);
  ScramblePasswordField(field, BuiltInAccountScrambleTable());
  EXPECT_EQ(field[0], 'p');
  EXPECT_EQ(field[2], 'a');
  EXPECT_EQ(std::count(field + 4, field + 80, 0), 76);
}

TEST_F(SavedAccountsTest, DamagedOrOddFilesLoseNothingInMemory) {
  const SavedAccount kept = Account(1, L"kept", L"k", 1);
  // Two records make 4 + 2 * 1120 = 2244 bytes. The cases below cut, extend or patch this text.
  const std::string good = FileOf({Account(2, L"x", L"", 0), Account(3, L"y", L"", 0)});
  std::string noTerminator = good;
  for (size_t i = 0; i < 256; ++i) noTerminator[4 + 8 + i] = 'A';  // first record's account runs over its field
  std::string wrongCount = good;
  // The lowest byte of the count. Three records would need 3364 bytes, so count and length
  // disagree.
  wrongCount[0] = 3;

  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nothing: no file
    bool loaded;
    std::vector<std::wstring> accounts;  // after loading into a list holding `kept`
  } cases[] = {
      {"missing file", std::nullopt, false, {L"kept"}},
      {"shorter than one record", good.substr(0, 1119), false, {L"kept"}},
      {"only the count", std::string("\0\0\0\0", 4), false, {L"kept"}},
      {"count does not match", wrongCount, true, {}},
      {"length not a whole record", good.substr(0, good.size() - 1), true, {}},
      {"length not a whole record, count adjusted", good + std::string(5, '\0'), true, {}},
      {"a record without terminator is skipped", noTerminator, true, {L"y"}},
      {"good", good, true, {L"x", L"y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedAccountStore store(Path("AllUsers"));
    // Puts `kept` in memory before the file is swapped underneath. A load that returns false must
    // leave it there; one that returns true must have replaced it, even by an empty list.
    ASSERT_TRUE(store.RememberAccount(kept));
    if (c.bytes)
      WriteBytes(File(), *c.bytes);
    else
      std::filesystem::remove(File());
    EXPECT_EQ(store.LoadAccounts(), c.loaded);
    std::vector<std::wstring> names;
    for (const SavedAccount& a : store.Accounts()) names.push_back(a.account);
    EXPECT_EQ(names, c.accounts);
  }
}

TEST_F(SavedAccountsTest, LoadingMergesByIdAndIdZeroByAccount) {
  SavedAccount forgotten = Account(9, L"nine-old", L"zzz", 0);
  std::string bytes = FileOf({Account(9, L"nine", L"a", 1), Account(0, L"g1", L"", 0), Account(0, L"g2", L"", 0),
                              Account(0, L"g1", L"b", 1, -4), forgotten, Account(4, L"four", L"", 0)});
  // A record written by an older client with its password kept although not
  // remembered: it still loads with an empty password.
  std::uint8_t* second = reinterpret_cast<std::uint8_t*>(bytes.data()) + 4 + 4 * kSavedAccountSize;
  std::uint8_t field[80] = {'z', 0, 'z', 0};
  ScramblePasswordField(field, BuiltInAccountScrambleTable());
  std::memcpy(second + 1032, field, 80);
  WriteBytes(File(), bytes);

  SavedAccountStore store(Path("AllUsers"));
  ASSERT_TRUE(store.LoadAccounts());
  std::vector<std::wstring> names;
  for (const SavedAccount& a : store.Accounts()) names.push_back(a.account);
  // The later record wins and keeps its own place: the first "nine" and the first "g1" disappear,
  // and the survivors stand where the last ones were. "g1" and "g2" share id 0 yet both stay,
  // because id 0 is compared by account text.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"g2", L"g1", L"nine-old", L"four"}));
  EXPECT_EQ(store.Accounts()[1].password, L"b");
  EXPECT_EQ(store.Accounts()[1].headIndex, 1);
  EXPECT_EQ(store.Accounts()[2].password, L"");

  // Remembering merges the same way: an id-0 record replaces only its own account.
  ASSERT_TRUE(store.RememberAccount(Account(0, L"g2", L"", 0)));
  // Id 4 matches although the text changed, so "four" is replaced and not joined by a second
  // record.
  ASSERT_TRUE(store.RememberAccount(Account(4, L"four-renamed", L"", 0)));
  names.clear();
  for (const SavedAccount& a : store.Accounts()) names.push_back(a.account);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"four-renamed", L"g2", L"g1", L"nine-old"}));
}

TEST_F(SavedAccountsTest, ValuesThatDoNotFitAreRefusedNotCut) {
  SavedAccountStore store(Path("AllUsers"));
  ASSERT_TRUE(store.RememberAccount(Account(1, L"one", L"p", 1)));
  const std::string before = ReadBytes(File());

  // Each text is exactly as long as its field allows, with the terminator in the last unit. The
  // load at the end of the test proves that nothing is lost at that length.
  SavedAccount fits = Account(2, std::wstring(127, L'a'), std::wstring(39, L'p'), 1);
  fits.nickname = std::wstring(255, L'n');
  fits.userIdx = std::wstring(127, L'i');
  EXPECT_TRUE(SavedAccountFits(fits));

  // One step beyond the limits. 126 letters and an emoji are 127 wchar_t but 128 units, so a check
  // that counts wchar_t would let them through. The explicit length 3 keeps the inner NUL in the
  // string.
  struct Case {
    const char* name;
    SavedAccount record;
  } cases[] = {
      {"account of 128", Account(2, std::wstring(128, L'a'), L"", 0)},
      {"account of 126 and a pair", Account(2, std::wstring(126, L'a') + L"😀", L"", 0)},
      {"password of 40", Account(2, L"two", std::wstring(40, L'p'), 1)},
      {"NUL inside", Account(2, std::wstring(L"t\0o", 3), L"", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(store.RememberAccount(c.record));
    EXPECT_EQ(store.Accounts().size(), 1u);
    EXPECT_EQ(ReadBytes(File()), before);
  }
  // The refusal has to come before the record is changed, or the memory would hold a password the
  // file does not.
  EXPECT_FALSE(store.UpdateSavedPassword(L"one", std::wstring(40, L'p')));
  EXPECT_EQ(store.Accounts()[0].password, L"p");
  EXPECT_EQ(ReadBytes(File()), before);

  ASSERT_TRUE(store.RememberAccount(fits));
  SavedAccountStore again(Path("AllUsers"));
  ASSERT_TRUE(again.LoadAccounts());
  EXPECT_EQ(again.Accounts()[0], fits);
}

TEST_F(SavedAccountsTest, FailedWriteKeepsTheOldFile) {
  SavedAccountStore store(Path("AllUsers"));
  ASSERT_TRUE(store.RememberAccount(Account(1, L"one", L"p", 1)));
  const std::string before = ReadBytes(File());

  // The file system refuses files above 2000 bytes: the second record makes
  // the file 2244 bytes long.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it turns
  // into a failed write that the store can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Lowers the soft limit alone; the hard limit stays, so the old value can be set again without
  // special rights. One record (1124 bytes) still fits, two do not.
  small.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = store.RememberAccount(Account(2, L"two", L"q", 1));
  // Restored before the checks, so the limit and the ignored signal affect nothing but the save.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_EQ(AllUsersEntries(), 1) << "no temporary file is left";

  // A folder in the file's place: the save fails and nothing is left behind.
  std::filesystem::remove(File());
  // A file cannot be renamed over a directory, so this save fails at its last step, after the
  // temporary file is written. The inner folder shows that the old contents were not cleared away.
  std::filesystem::create_directories(File() / "inside");
  EXPECT_FALSE(store.SaveAccounts());
  EXPECT_TRUE(std::filesystem::is_directory(File() / "inside"));
}

TEST_F(SavedAccountsTest, ScrambleTableIsASetting) {
  EXPECT_FALSE(ParseAccountScrambleTable(L"00"));
  // The right length with one character that is not a hexadecimal digit, where the text before it
  // is just too short.
  EXPECT_FALSE(ParseAccountScrambleTable(std::wstring(127, L'0') + L"g"));
  auto zero = ParseAccountScrambleTable(std::wstring(128, L'0'));
  ASSERT_TRUE(zero);
  auto field = std::array<std::uint8_t, 80>{};
  ScramblePasswordField(field.data(), *zero);
  ScramblePasswordField(field.data(), *zero);
  EXPECT_EQ(std::count(field.begin(), field.end(), 0), 80) << "the operation is its own inverse";

  SavedAccountStore store(Path("AllUsers"));
  ASSERT_TRUE(store.RememberAccount(Account(1, L"one", L"secret", 1)));
  // Set after the save, so the file carries one table's scrambling and is read with another. The
  // record still loads because the table touches the password field alone.
  SetAccountScrambleTable(zero);
  SavedAccountStore other(Path("AllUsers"));
  ASSERT_TRUE(other.LoadAccounts());
  ASSERT_EQ(other.Accounts().size(), 1u);
  EXPECT_NE(other.Accounts()[0].password, L"secret");
  SetAccountScrambleTable(std::nullopt);
  // The failed reading did not rewrite the file, so loading again with the first table brings the
  // password back.
  ASSERT_TRUE(other.LoadAccounts());
  EXPECT_EQ(other.Accounts()[0].password, L"secret");
}

}  // namespace
