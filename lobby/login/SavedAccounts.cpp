/*
 * Keeps the list of remembered accounts in memory and in a binary file: a 4-byte record count
 * followed by fixed-size records, numbers in little-endian order and texts in UTF-16. LoadAccounts
 * reads the file through DecodeSavedAccount, and the methods that change the list finish by
 * rewriting the whole file through EncodeSavedAccount. The password field is XORed with a key
 * stream built from a 64-byte table, so reading and writing need the same table. That table is the
 * only state shared between stores; it can be overridden at run time or by configuration.
 */
#include "login/SavedAccounts.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <platform/codepage.h>
#include <platform/fileio.h>
#include <platform/path.h>

#include "core/AppConfig.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Field offsets and sizes in bytes inside one record.
constexpr size_t kIdOffset = 0;
// Each text field ends where the next offset begins: 256 bytes for the account, 256 for the user
// index, 512 for the nickname. These offsets are the file format, so moving one makes existing
// files unreadable.
constexpr size_t kAccountOffset = 8;
constexpr size_t kUserIdxOffset = 264;
constexpr size_t kNicknameOffset = 520;
constexpr size_t kPasswordOffset = 1032;
constexpr size_t kPasswordBytes = 80;
constexpr size_t kHeadOffset = 1112;
constexpr size_t kRememberOffset = 1116;
constexpr size_t kCountBytes = 4;
// A file larger than this is not an account file (about 15000 records).
constexpr size_t kMaxFileBytes = 16u << 20;

// The table the client has always scrambled with.
constexpr AccountScrambleTable kBuiltInTable = {
    0x6B, 0x1F, 0xD2, 0x47, 0x93, 0x2C, 0xE8, 0x5A, 0x0D, 0xB6, 0x71, 0xC4, 0x38, 0x9E, 0x25, 0xFA,
    0x4E, 0x83, 0x17, 0xDB, 0x62, 0xA9, 0x3D, 0xF0, 0x8C, 0x15, 0x59, 0xE3, 0xAE, 0x06, 0x74, 0xCB,
    0x90, 0x2F, 0xB1, 0x68, 0xD7, 0x4A, 0x0B, 0x95, 0xE6, 0x33, 0x7C, 0xC1, 0x1A, 0x8F, 0x52, 0xBD,
    0x27, 0xF4, 0x69, 0xA0, 0x3B, 0xCE, 0x84, 0x11, 0x5F, 0xE9, 0x96, 0x02, 0x7D, 0xB8, 0x4C, 0xD5};

// Guards g_tableOverride, which is read and replaced only under this lock.
std::mutex g_tableLock;
std::optional<AccountScrambleTable> g_tableOverride;

int HexNibble(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Shifting byte by byte fixes the order whatever the machine's own is: 0x0102 in 2 bytes is
// written as 02 01. GetLe reverses it.
void PutLe(std::uint8_t* out, std::uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLe(const std::uint8_t* in, size_t bytes) {
  std::uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

// UTF-16 units of the text, or nothing when it holds a NUL or needs more
// than `chars` units.
std::optional<std::u16string> FieldUnits(const std::wstring& text, size_t chars) {
  // GetText stops at the first NUL, so a text containing one would come back shortened.
  if (text.find(L'\0') != std::wstring::npos) return std::nullopt;
  std::u16string units = platform::ToU16(text);
  // The limit counts UTF-16 units, so a character outside the basic plane uses two. A limit must
  // stay below the field's size in units, since GetText refuses a field that has no NUL left.
  if (units.size() > chars) return std::nullopt;
  return units;
}

void PutText(std::uint8_t* out, const std::u16string& units) {
  // No terminator is written; the caller has to clear the field beforehand.
  for (size_t i = 0; i < units.size(); ++i) PutLe(out + 2 * i, units[i], 2);
}

// The text of a field up to its NUL; nothing when the field has none.
std::optional<std::wstring> GetText(const std::uint8_t* in, size_t fieldBytes) {
  std::u16string units;
  // The bound i + 1 keeps both bytes of a unit inside the field.
  for (size_t i = 0; i + 1 < fieldBytes; i += 2) {
    const char16_t unit = static_cast<char16_t>(GetLe(in + i, 2));
    if (unit == 0) return platform::FromU16(units);
    units.push_back(unit);
  }
  return std::nullopt;
}

}  // namespace

// Runs the same FieldUnits test as EncodeSavedAccount, but names the first text that fails.
// `field` may be null and is left alone on success. The password is tested even when it is not to
// be remembered, so RememberAccount clears it first.
bool SavedAccountFits(const SavedAccount& record, std::wstring* field) {
  const struct {
    const std::wstring* text;
    size_t chars;
    const wchar_t* name;
  } fields[] = {{&record.account, kSavedAccountChars, L"account"},
                {&record.userIdx, kSavedUserIdxChars, L"user index"},
                {&record.nickname, kSavedNicknameChars, L"nickname"},
                {&record.password, kSavedPasswordChars, L"password"}};
  for (const auto& f : fields) {
    if (!FieldUnits(*f.text, f.chars)) {
      if (field) *field = f.name;
      return false;
    }
  }
  return true;
}

const AccountScrambleTable& BuiltInAccountScrambleTable() { return kBuiltInTable; }

std::optional<AccountScrambleTable> ParseAccountScrambleTable(const std::wstring& hex) {
  // Two digits for each of the 64 bytes, so exactly 128; separators or blanks are refused.
  if (hex.size() != 2 * std::tuple_size_v<AccountScrambleTable>) return std::nullopt;
  AccountScrambleTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    const int high = HexNibble(hex[2 * i]);
    const int low = HexNibble(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "A7" becomes 10 * 16 + 7 = 167.
    table[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return table;
}

// An empty optional removes the override, and the configured or built-in table applies again.
void SetAccountScrambleTable(const std::optional<AccountScrambleTable>& table) {
  std::lock_guard<std::mutex> guard(g_tableLock);
  g_tableOverride = table;
}

// The override comes first, then the configured table, then the built-in one. The table is
// returned by value, so a load or save works with one table throughout even if the override
// changes meanwhile.
AccountScrambleTable CurrentAccountScrambleTable() {
  {
    std::lock_guard<std::mutex> guard(g_tableLock);
    if (g_tableOverride) return *g_tableOverride;
  }
  if (g_pAppConfig) {
    const CString& text = g_pAppConfig->GetValue(L"accounttable");
    if (!text.IsEmpty()) {
      if (auto table = ParseAccountScrambleTable(std::wstring(text.GetString()))) return *table;
      LOGGER_ERROR(L"the site's account table is not 128 hexadecimal digits; the usual table applies");
    }
  }
  return kBuiltInTable;
}

// XOR undoes itself, so the same call scrambles and unscrambles. It covers all 80 bytes, the zeros
// behind the text included, and changes the field in place.
void ScramblePasswordField(std::uint8_t* field80, const AccountScrambleTable& table) {
  // Each position takes a table entry chosen by a stride coprime to 64 and
  // mixes in the position itself, so equal bytes never scramble alike.
  for (size_t i = 0; i < kPasswordBytes; ++i) {
    // Position 0 uses entry 7 mixed with 0x3B, position 1 entry 36 mixed with 0xD8. Position 64
    // comes back to entry 7, but mixed with 0x7B. The cast keeps just the low byte of the growing
    // product.
    const std::uint8_t key = static_cast<std::uint8_t>(table[(i * 29 + 7) % table.size()] ^ (i * 0x9D + 0x3B));
    field80[i] ^= key;
  }
}

// Fills one whole record at `out`, which must have room for kSavedAccountSize bytes. The texts are
// all checked before the first write, so a failure leaves `out` untouched.
bool EncodeSavedAccount(const SavedAccount& record, const AccountScrambleTable& table, std::uint8_t* out) {
  const auto account = FieldUnits(record.account, kSavedAccountChars);
  const auto userIdx = FieldUnits(record.userIdx, kSavedUserIdxChars);
  const auto nickname = FieldUnits(record.nickname, kSavedNicknameChars);
  // Without the remember flag an empty text is stored, whatever password the record still holds in
  // memory.
  const auto password = FieldUnits(record.rememberPassword ? record.password : std::wstring(), kSavedPasswordChars);
  if (!account || !userIdx || !nickname || !password) return false;
  // The zeros provide the terminators that PutText leaves out.
  std::memset(out, 0, kSavedAccountSize);
  PutLe(out + kIdOffset, static_cast<std::uint64_t>(record.userId), 8);
  PutText(out + kAccountOffset, *account);
  PutText(out + kUserIdxOffset, *userIdx);
  PutText(out + kNicknameOffset, *nickname);
  PutText(out + kPasswordOffset, *password);
  // Has to follow PutText, because it transforms the bytes already in the field.
  ScramblePasswordField(out + kPasswordOffset, table);
  PutLe(out + kHeadOffset, static_cast<std::uint32_t>(record.headIndex), 4);
  PutLe(out + kRememberOffset, static_cast<std::uint32_t>(record.rememberPassword), 4);
  return true;
}

// Expects a full record at `bytes`. An account, user index or nickname without a terminator
// rejects the whole record, while a bad password or head index does not.
std::optional<SavedAccount> DecodeSavedAccount(const std::uint8_t* bytes, const AccountScrambleTable& table) {
  SavedAccount record;
  record.userId = static_cast<std::int64_t>(GetLe(bytes + kIdOffset, 8));
  record.headIndex = static_cast<std::int32_t>(GetLe(bytes + kHeadOffset, 4));
  record.rememberPassword = static_cast<std::int32_t>(GetLe(bytes + kRememberOffset, 4));
  auto account = GetText(bytes + kAccountOffset, kUserIdxOffset - kAccountOffset);
  auto userIdx = GetText(bytes + kUserIdxOffset, kNicknameOffset - kUserIdxOffset);
  auto nickname = GetText(bytes + kNicknameOffset, kPasswordOffset - kNicknameOffset);
  if (!account || !userIdx || !nickname) return std::nullopt;
  record.account = std::move(*account);
  record.userIdx = std::move(*userIdx);
  record.nickname = std::move(*nickname);
  if (record.rememberPassword != 0) {
    std::uint8_t field[kPasswordBytes];
    // Unscrambling works on a copy, so the caller's buffer never holds the clear text; the copy is
    // zeroed once the text has been taken out.
    std::memcpy(field, bytes + kPasswordOffset, kPasswordBytes);
    ScramblePasswordField(field, table);
    auto password = GetText(field, kPasswordBytes);
    std::memset(field, 0, sizeof(field));
    // A field that does not unscramble into a text (another table, damage)
    // costs only the password, not the account.
    if (password) record.password = std::move(*password);
  }
  if (record.headIndex < 1) record.headIndex = 1;
  return record;
}

// Shows only whether a password is present, which keeps its text out of printed output.
void PrintTo(const SavedAccount& r, std::ostream* out) {
  *out << "{id " << r.userId << ", account \"" << platform::ToUtf8(r.account) << "\", idx \""
       << platform::ToUtf8(r.userIdx) << "\", nickname \"" << platform::ToUtf8(r.nickname) << "\", password "
       << (r.password.empty() ? "empty" : "set") << ", head " << r.headIndex << ", remember " << r.rememberPassword
       << "}";
}

// An id of 0 counts as unknown. If either side has an id, the ids alone decide, so ids 5 and 0
// differ even with equal account texts; the texts are compared only when both ids are 0.
bool IsSameSavedAccount(const SavedAccount& a, const SavedAccount& b) {
  if (a.userId != 0 || b.userId != 0) return a.userId == b.userId;
  return a.account == b.account;
}

SavedAccountStore::SavedAccountStore(CString path) : m_path(std::move(path)) {}

CString SavedAccountStore::DefaultPath() {
  return PathJoin(GetDocumentsFolder(GetAppString(10013), true), L"AllUsers");
}

// False means that no complete file of an acceptable size could be read, and the list in memory
// stays as it was. True means the list was replaced, possibly by an empty one when the count and
// the length disagree. The 4-byte file that SaveAccounts writes for an empty list is shorter than
// a record and so gives false.
bool SavedAccountStore::LoadAccounts() {
  const std::string native = platform::NativePath(std::wstring_view(m_path.GetString()));
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Requiring at least one record's length also keeps the subtraction of kCountBytes below from
  // wrapping around.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kSavedAccountSize) ||
      static_cast<size_t>(st.st_size) > kMaxFileBytes) {
    if (st.st_size > 0 && static_cast<size_t>(st.st_size) > kMaxFileBytes)
      LOGGER_ERROR(L"saved-account file %s is too large; it is not read", m_path.GetString());
    ::close(fd);
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // read may deliver less than asked, so it is repeated until the buffer is full. An interrupted
  // call is retried; an error or an early end leaves `got` short, and the load fails.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < bytes.size()) return false;

  m_accounts.clear();
  const size_t body = bytes.size() - kCountBytes;
  const size_t n = body / kSavedAccountSize;
  const std::uint64_t count = GetLe(bytes.data(), kCountBytes);
  // The count must equal the number of whole records behind it with no bytes left over: a count of
  // 2 needs 4 bytes plus exactly two records.
  if (count != n || body % kSavedAccountSize != 0 || n == 0) {
    LOGGER_ERROR(L"saved-account file %s: count %llu does not match its length %zu; no saved accounts",
                 m_path.GetString(), static_cast<unsigned long long>(count), bytes.size());
    return true;
  }
  const AccountScrambleTable table = CurrentAccountScrambleTable();
  for (size_t i = 0; i < n; ++i) {
    std::optional<SavedAccount> record = DecodeSavedAccount(bytes.data() + kCountBytes + i * kSavedAccountSize, table);
    if (!record) {
      LOGGER_ERROR(L"saved-account file %s: record %zu is damaged and skipped", m_path.GetString(), i);
      // A skipped record is not in the list, so the next SaveAccounts drops it from the file too.
      continue;
    }
    // Of two records for one account the later wins and takes the later place: A, B, A2 becomes B,
    // A2.
    std::erase_if(m_accounts, [&](const SavedAccount& have) { return IsSameSavedAccount(have, *record); });
    m_accounts.push_back(std::move(*record));
  }
  std::fill(bytes.begin(), bytes.end(), 0);
  return true;
}

// Encodes the whole list in memory before touching the file, so one record that does not fit
// leaves the file as it was. An empty list is written as a count of 0.
bool SavedAccountStore::SaveAccounts() {
  const AccountScrambleTable table = CurrentAccountScrambleTable();
  std::string buffer(kCountBytes + m_accounts.size() * kSavedAccountSize, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(buffer.data());
  PutLe(out, m_accounts.size(), kCountBytes);
  for (size_t i = 0; i < m_accounts.size(); ++i) {
    if (!EncodeSavedAccount(m_accounts[i], table, out + kCountBytes + i * kSavedAccountSize)) {
      LOGGER_ERROR(L"saved account %zu does not fit its record; %s is not written", i, m_path.GetString());
      return false;
    }
  }
  // Mode 0600 lets only the file's owner read and write it.
  const bool ok = platform::ReplaceFileContents(std::wstring_view(m_path.GetString()), buffer, 0600);
  std::fill(buffer.begin(), buffer.end(), '\0');
  if (!ok) LOGGER_LAST_ERROR(LOG_LEVEL_ERROR, L"saved-account file %s cannot be written", m_path.GetString());
  return ok;
}

bool SavedAccountStore::RememberAccount(SavedAccount record) {
  if (!record.rememberPassword) record.password.clear();
  if (record.headIndex < 1) record.headIndex = 1;  // as every reader raises it
  std::wstring field;
  // Checked before the list changes. A record that does not fit would otherwise stay in the list
  // and make every later SaveAccounts fail.
  if (!SavedAccountFits(record, &field)) {
    LOGGER_ERROR(L"the %s of the account to remember does not fit its field; it is not saved", field.c_str());
    return false;
  }
  std::erase_if(m_accounts, [&](const SavedAccount& have) { return IsSameSavedAccount(have, record); });
  // The latest account goes to the front, so the list runs from the most recently remembered to
  // the oldest.
  m_accounts.insert(m_accounts.begin(), std::move(record));
  return SaveAccounts();
}

// Compares the account field only, not the user index. False means either that no record matched
// or that saving failed; in the second case the record is already gone from memory.
bool SavedAccountStore::RemoveAccount(const std::wstring& account) {
  auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                         [&](const SavedAccount& have) { return have.account == account; });
  if (it == m_accounts.end()) return false;
  m_accounts.erase(it);
  return SaveAccounts();
}

bool SavedAccountStore::UpdateSavedPassword(const std::wstring& account, const std::wstring& password) {
  auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                         [&](const SavedAccount& have) { return have.account == account; });
  if (it == m_accounts.end()) return false;
  // Tested before the assignment for the same reason as in RememberAccount: the list must stay
  // encodable.
  if (!FieldUnits(password, kSavedPasswordChars)) {
    LOGGER_ERROR(L"the new password does not fit the saved-account field; it is not saved");
    return false;
  }
  // An account that is not remembered gets an empty password, and the file is still rewritten.
  it->password = it->rememberPassword ? password : std::wstring();
  return SaveAccounts();
}

// Turns a saved account's text into its numeric id: "ann" saved with id 1234 gives "1234". An
// unknown text, or an account whose id is 0, comes back as typed.
CString SavedAccountStore::GetLoginUserId(const std::wstring& typed) const {
  for (const SavedAccount& have : m_accounts) {
    if (have.account == typed && have.userId != 0) return CString(std::to_wstring(have.userId).c_str());
  }
  return CString(typed.c_str());
}
