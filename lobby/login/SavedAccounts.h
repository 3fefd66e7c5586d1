// The saved accounts of the login dialog: the file AllUsers in the site's
// per-user folder, a count followed by fixed-size records.
//
// File layout (little-endian): a 32-bit count, then count records of 1120
// bytes: user id (int64), account (128 UTF-16 units), user index text (128),
// nickname (256), password (40, scrambled), head index (int32), remember flag
// (int32). Every text ends in a NUL and the units after it are 0.
//
// The file is replaced whole on every save: written to a temporary file in
// the same folder (mode 0600) and renamed over the old one, so a failed write
// leaves the previous file as it was. A password is written only for records
// whose remember flag is set. A value that does not fit its field is
// refused, never cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <platform/cstring.h>

inline constexpr size_t kSavedAccountSize = 1120;
// Characters (UTF-16 units) each text field holds before its NUL.
inline constexpr size_t kSavedAccountChars = 127;
inline constexpr size_t kSavedUserIdxChars = 127;
inline constexpr size_t kSavedNicknameChars = 255;
inline constexpr size_t kSavedPasswordChars = 39;

struct SavedAccount {
  std::int64_t userId = 0;  // 0 when unknown
  std::wstring account;     // the text typed as login name
  std::wstring userIdx;     // the signed-in user's first text field
  std::wstring nickname;
  std::wstring password;  // in the clear in memory; empty unless remembered
  std::int32_t headIndex = 1;
  std::int32_t rememberPassword = 0;

  bool operator==(const SavedAccount&) const = default;
};
// For test failure messages; never prints the password.
void PrintTo(const SavedAccount& record, std::ostream* out);

// True when every text fits its field (and holds no NUL of its own);
// otherwise false with the name of the first field that does not.
bool SavedAccountFits(const SavedAccount& record, std::wstring* field = nullptr);

// The password scrambling table: 64 bytes. It is a setting: the value set
// here, else the site configuration's "accounttable" (128 hexadecimal
// digits), else the table the client has always used, so files written
// before still read.
using AccountScrambleTable = std::array<std::uint8_t, 64>;
const AccountScrambleTable& BuiltInAccountScrambleTable();
AccountScrambleTable CurrentAccountScrambleTable();
void SetAccountScrambleTable(const std::optional<AccountScrambleTable>& table);
// 128 hexadecimal digits to a table; nothing for any other text.
std::optional<AccountScrambleTable> ParseAccountScrambleTable(const std::wstring& hex);

// Scrambles or unscrambles (the same operation) the 80 bytes of a password
// field in place.
void ScramblePasswordField(std::uint8_t* field80, const AccountScrambleTable& table);

// One record to its 1120 bytes (false when it does not fit; out untouched);
// the password is written only when the remember flag is set.
bool EncodeSavedAccount(const SavedAccount& record, const AccountScrambleTable& table, std::uint8_t* out);
// 1120 bytes to a record; nothing when a text field has no NUL inside its
// field (a damaged record); a password field that does not unscramble into a
// text gives an empty password. The password is unscrambled only when the
// remember flag is set, and the head index raised to at least 1.
std::optional<SavedAccount> DecodeSavedAccount(const std::uint8_t* bytes, const AccountScrambleTable& table);

// Two records are the same account: equal non-zero ids, or both ids 0 and
// equal account texts.
bool IsSameSavedAccount(const SavedAccount& a, const SavedAccount& b);

class SavedAccountStore {
 public:
  // The store of the file at path.
  explicit SavedAccountStore(CString path);
  // AllUsers in the site's per-user folder (created when missing).
  static CString DefaultPath();

  // Reads the file into the list. A missing, short or unreadable file leaves
  // the list as it is (false); a count that does not match the length empties
  // it (true). Damaged records are skipped and logged; later records win
  // over earlier ones of the same account.
  bool LoadAccounts();
  // Writes the list; false (the old file untouched) when it cannot be.
  bool SaveAccounts();

  // Puts the record first, replacing the record of the same account, and
  // saves. The password is dropped unless remembered. False when a value
  // does not fit (nothing changes) or the save failed.
  bool RememberAccount(SavedAccount record);
  // Removes the first record with this account text and saves.
  bool RemoveAccount(const std::wstring& account);
  // Sets the password of the record with this account text (kept only when
  // the record remembers it) and saves. False when there is no such record,
  // the password does not fit or the save failed.
  bool UpdateSavedPassword(const std::wstring& account, const std::wstring& password);

  // The login name for a typed account: the saved id in decimal when the
  // text is a saved account with an id, else the text itself.
  CString GetLoginUserId(const std::wstring& typed) const;

  const std::vector<SavedAccount>& Accounts() const { return m_accounts; }
  const CString& Path() const { return m_path; }

 private:
  CString m_path;
  std::vector<SavedAccount> m_accounts;
};
