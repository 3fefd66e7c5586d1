// Profile files, the registry store, folders, modules and named locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <platform/codepage.h>
#include <platform/module.h>
#include <platform/profile.h>
#include <platform/registry.h>
#include <platform/shell.h>
#include <platform/sync.h>

namespace {

// Owns a fresh folder under /tmp for one test and removes it with all its contents at the end of
// the scope. It must not be copied, as each copy's destructor would remove the same folder.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/platform-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string path(const std::string& name = "") const { return name.empty() ? path_ : path_ + "/" + name; }
  std::wstring wpath(const std::string& name = "") const { return platform::FromUtf8(path(name)); }

 private:
  std::string path_;
};

// Binary mode keeps CR and LF as given. The temporary stream is closed at the end of the
// statement, so the bytes are in the file when the call returns.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::wstring Get(LPCWSTR sec, LPCWSTR key, LPCWSTR def, const std::wstring& file, DWORD size = 256,
                 DWORD* ret = nullptr) {
  // One cell more than the call is told about, all filled with '#'. The result is cut by the
  // returned length and not at the first NUL, so a length that is wrong shows up in the
  // comparison.
  std::vector<wchar_t> buf(size + 1, L'#');
  DWORD n = GetPrivateProfileStringW(sec, key, def, buf.data(), size, file.c_str());
  if (ret) *ret = n;
  return std::wstring(buf.data(), n);
}

}  // namespace

TEST(Profile, ReadsLikeWindows) {
  TempDir dir;
  WriteBytes(dir.path("a.ini"),
             "; comment\r\n"
             "stray line before any section\r\n"
             "[Main]\r\n"
             "  Name = \"quoted value\"  \r\n"
             "Count=42\r\n"
             "Neg=-3\r\n"
             "Hex=0x1F\r\n"
             "Text=abc\r\n"
             "NoEquals\r\n"
             "[main]\r\n"
             "name=second section is ignored\r\n"
             "[Other]\r\n"
             "k='single'\r\n");
  std::wstring f = dir.wpath("a.ini");
  // Backslashes in the path are accepted.
  std::wstring fb = f;
  for (auto& c : fb)
    if (c == L'/') c = L'\\';
  // Section and key match in any letter case, the blanks around the value and one pair of quotes
  // are dropped, and the first of the two sections named alike wins.
  EXPECT_EQ(Get(L"MAIN", L"name", L"d", fb), L"quoted value");
  EXPECT_EQ(Get(L"Other", L"K", L"d", f), L"single");
  // The default loses its trailing blanks as well, and a null default counts as an empty string.
  EXPECT_EQ(Get(L"Main", L"missing", L"def  ", f), L"def");
  EXPECT_EQ(Get(L"Nope", L"x", nullptr, f), L"");
  EXPECT_EQ(Get(L"Main", L"Name", L"d", dir.wpath("missing.ini")), L"d");

  EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Count", 7, f.c_str()), 42u);
  // The function returns an unsigned number, so the cast is needed to see -3 again.
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"Main", L"Neg", 7, f.c_str())), -3);
  EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Hex", 7, f.c_str()), 31u);
  // A value that is there but is no number gives 0; the default of 7 is for a missing key alone.
  EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Text", 7, f.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Missing", 7, f.c_str()), 7u);

  // Truncation to the caller's buffer, always NUL-terminated.
  DWORD n = 0;
  std::vector<wchar_t> buf(8, L'#');
  // Six cells hold five characters and the NUL, so "quoted value" becomes "quote" and the call
  // returns 5. The '#' in cell 6 shows that nothing was written past the size given.
  n = GetPrivateProfileStringW(L"Main", L"Name", L"", buf.data(), 6, f.c_str());
  EXPECT_EQ(n, 5u);
  EXPECT_STREQ(buf.data(), L"quote");
  EXPECT_EQ(buf[6], L'#');

  // Lists: section names and keys, double-NUL ended; cut lists end in two NULs.
  std::vector<wchar_t> list(64, L'#');
  n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, list.data(), 64, f.c_str());
  // The list holds 5 + 5 + 6 = 16 characters with the NUL after each name. Both spellings of the
  // repeated section are listed, in file order, and the cell after them holds the second NUL.
  EXPECT_EQ(std::wstring(list.data(), n), std::wstring(L"Main\0main\0Other\0", 16));
  EXPECT_EQ(list[n], 0);
  n = GetPrivateProfileStringW(L"main", nullptr, nullptr, list.data(), 64, f.c_str());
  // 5 + 6 + 4 + 4 + 5 = 24 characters. The line without an equals sign is no key, and nothing
  // comes from the second section of that name.
  EXPECT_EQ(std::wstring(list.data(), n), std::wstring(L"Name\0Count\0Neg\0Hex\0Text\0", 24));
  EXPECT_EQ(list[n], 0);
  n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, list.data(), 7, f.c_str());
  // A cut list returns the size less two, 7 - 2 = 5: "Main" and its NUL fill cells 0 to 4, and
  // cells 5 and 6 hold the two closing NULs.
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(list[5], 0);
  EXPECT_EQ(list[6], 0);
}

TEST(Profile, WritesAndDeletesKeepingTheRest) {
  TempDir dir;
  std::wstring f = dir.wpath("w.ini");
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"a", L"1", f.c_str()));  // creates the file
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"b", L"2", f.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"T", L"c", L"3", f.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"A", L"one", f.c_str()));  // case-insensitive update
  // The update through "s" and "A" changed the value in place and kept the first spelling of both
  // names. A file made from nothing gets plain LF breaks.
  EXPECT_EQ(ReadBytes(dir.path("w.ini")), "[S]\na=one\nb=2\n[T]\nc=3\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"b", nullptr, f.c_str()));     // delete key
  ASSERT_TRUE(WritePrivateProfileStringW(L"T", nullptr, nullptr, f.c_str()));  // delete section
  // A null value took out one key; a null key took the section's header along with its keys.
  EXPECT_EQ(ReadBytes(dir.path("w.ini")), "[S]\na=one\n");
  // A value cannot smuggle in lines of its own.
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"x", L"v\r\n[Evil]\r\nk=1", f.c_str()));
  EXPECT_EQ(Get(L"Evil", L"k", L"none", f), L"none");
  // The folder must exist.
  EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"a", L"1", dir.wpath("no/such/dir.ini").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // An existing file keeps comments, odd lines, CRLF and a BOM.
  WriteBytes(dir.path("keep.ini"), "\xEF\xBB\xBF; note\r\n[A]\r\njunk line\r\nk=v\r\n\r\n[B]\r\nz=1\r\n");
  std::wstring k = dir.wpath("keep.ini");
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"n", L"中", k.c_str()));
  // The new key goes after the last entry of [A] and before the blank line that sets off [B]. It
  // takes the file's CRLF, and its value is stored as the UTF-8 bytes E4 B8 AD.
  EXPECT_EQ(ReadBytes(dir.path("keep.ini")),
            "\xEF\xBB\xBF; note\r\n[A]\r\njunk line\r\nk=v\r\nn=\xE4\xB8\xAD\r\n\r\n[B]\r\nz=1\r\n");
  // Mixed line breaks (a lone CR ends a line too) and no final break.
  WriteBytes(dir.path("mixed.ini"), "[A]\rk=v\r\n[B]\nz=1");
  std::wstring m = dir.wpath("mixed.ini");
  EXPECT_EQ(Get(L"A", L"k", L"", m), L"v");
  ASSERT_TRUE(WritePrivateProfileStringW(L" A ", L"n", L"1", m.c_str()));  // names are trimmed
  ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"y", L"2", m.c_str()));
  // Existing breaks stay as they are and the added ones are LF. The last line had no break, so one
  // is put before "y=2" to keep it apart from "z=1", and the file still ends without one.
  EXPECT_EQ(ReadBytes(dir.path("mixed.ini")), "[A]\rk=v\r\nn=1\n[B]\nz=1\ny=2");
}

TEST(Profile, ForeignEncodingsReadAndKept) {
  TempDir dir;
  // A file written in GBK: read as code page 936, and new text stays GBK.
  WriteBytes(dir.path("gbk.ini"), "[\xD6\xD0]\nname=\xCE\xC4\n");
  std::wstring g = dir.wpath("gbk.ini");
  // D6 D0 and CE C4 are 中 and 文 in GBK and are not valid UTF-8, so the file's encoding can be told
  // from its bytes.
  EXPECT_EQ(Get(L"中", L"name", L"", g), L"文");
  ASSERT_TRUE(WritePrivateProfileStringW(L"中", L"more", L"中", g.c_str()));
  EXPECT_EQ(ReadBytes(dir.path("gbk.ini")), "[\xD6\xD0]\nname=\xCE\xC4\nmore=\xD6\xD0\n");
  // A character GBK cannot hold turns the file into UTF-8 as a whole.
  ASSERT_TRUE(WritePrivateProfileStringW(L"中", L"emoji", L"😀", g.c_str()));
  // The older value must still read correctly, which shows that the existing lines were converted
  // too and not just the new one added in UTF-8.
  EXPECT_EQ(Get(L"中", L"name", L"", g), L"文");
  EXPECT_EQ(Get(L"中", L"emoji", L"", g), L"😀");

  // Bytes valid in neither: the lines are kept byte for byte.
  const std::string junk = "[S]\nbad=\xFF\xFE\x81\nok=1\n";
  WriteBytes(dir.path("junk.ini"), junk);
  std::wstring j = dir.wpath("junk.ini");
  EXPECT_EQ(Get(L"S", L"ok", L"", j), L"1");
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"new", L"中", j.c_str()));
  // The new line is stored as UTF-8 beside the bytes that could not be decoded, so a program's
  // unreadable data survives a change elsewhere in the file.
  EXPECT_EQ(ReadBytes(dir.path("junk.ini")), "[S]\nbad=\xFF\xFE\x81\nok=1\nnew=\xE4\xB8\xAD\n");
  EXPECT_EQ(Get(L"S", L"new", L"", j), L"中");

  // UTF-16 with a BOM.
  std::string u16 = "\xFF\xFE" + platform::Encode(CP_UTF16LE, L"[S]\r\nk=值\r\n");
  WriteBytes(dir.path("u16.ini"), u16);
  EXPECT_EQ(Get(L"S", L"k", L"", dir.wpath("u16.ini")), L"值");
}

// Gives each test a registry store in a folder of its own. The variable is set or cleared before
// the reload, so that the reload acts on the new path; TearDown runs while the folder still
// exists, as dir_ is destroyed after it.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "reg" folder is not made here, so a test that writes through the registry also relies on
    // the store to make it.
    setenv("MORVIA_REGISTRY_FILE", dir_.path("reg/registry.ini").c_str(), 1);
    platform::ReloadRegistry();
  }
  void TearDown() override {
    unsetenv("MORVIA_REGISTRY_FILE");
    platform::ReloadRegistry();
  }
  // A key under HKEY_CURRENT_USER, made for the test (null, and a failure,
  // when it cannot be).
  HKEY MadeKey(const wchar_t* path) {
    HKEY k = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one. Callers test the key for null and close it.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    return k;
  }
  TempDir dir_;
};

TEST_F(RegistryTest, ValuesSurviveARestart) {
  // A child process writes; this process reads the file it left behind.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // A failed assertion in the child would not reach the parent's test result, so the child gathers
  // its errors and reports through its exit code.
  if (pid == 0) {
    platform::ReloadRegistry();
    HKEY k = nullptr;
    DWORD disp = 0;
    int rc = RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\morvia\\1001", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             &disp);
    const wchar_t* text = L"10.0.0.1:80;中";
    DWORD count = 7;
    // Success is 0, so or-ing the results leaves rc at 0 only if all calls succeeded. Sizes are in
    // bytes and include the closing NUL.
    rc |= RegSetValueExW(k, L"loginaddr", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                         static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    rc |= RegSetValueExW(k, L"count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof(count));
    // Quotes and a line break in the name and a backslash in the data would upset a text file if
    // stored as they are, so this checks that they are escaped and restored.
    rc |= RegSetValueExW(k, L"odd \"name\"\n", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x\\y"), 4 * sizeof(wchar_t));
    RegCloseKey(k);
    // Leaves without exit handlers, without flushing output buffers copied from the parent, and
    // without the fixture's destructor, which would remove the folder the parent is about to read.
    // A new key is also required, to show that the store began without it.
    _exit(rc == 0 && disp == REG_CREATED_NEW_KEY ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  HKEY k = nullptr;
  // Opened in other letters than it was created with. The parent asks for no reload after the
  // child has ended, so the open itself must find what the child wrote.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\MORVIA\\1001", 0, KEY_READ, &k), ERROR_SUCCESS);
  wchar_t buf[64];
  DWORD type = 0, size = sizeof(buf);
  ASSERT_EQ(RegQueryValueExW(k, L"LOGINADDR", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(buf, L"10.0.0.1:80;中");
  EXPECT_EQ(size, (wcslen(buf) + 1) * sizeof(wchar_t));
  DWORD count = 0;
  size = sizeof(count);
  ASSERT_EQ(RegQueryValueExW(k, L"count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(count, 7u);
  size = sizeof(buf);
  ASSERT_EQ(RegQueryValueExW(k, L"odd \"name\"\n", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, L"x\\y");

  // Size semantics: query the size, too small a buffer, missing value.
  size = 0;
  // A null buffer asks for the size alone: 13 characters and the NUL make 14.
  EXPECT_EQ(RegQueryValueExW(k, L"loginaddr", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 14 * sizeof(wchar_t));
  wchar_t small[4] = {L'k', 0, 0, 0};
  size = sizeof(small);
  // With too small a buffer the call copies nothing, as the 'k' shows, and still reports the size
  // needed, so a caller can allocate and try again.
  EXPECT_EQ(RegQueryValueExW(k, L"loginaddr", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            static_cast<LSTATUS>(ERROR_MORE_DATA));
  EXPECT_EQ(small[0], L'k');
  EXPECT_EQ(size, 14 * sizeof(wchar_t));
  EXPECT_EQ(RegQueryValueExW(k, L"nothing", nullptr, nullptr, nullptr, &size),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));

  // Delete a value, then keys: a key with sub-keys needs the tree delete.
  EXPECT_EQ(RegDeleteValueW(k, L"count"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(k, L"count"), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
  // A handle closed twice is reported as an error and must not disturb the store.
  EXPECT_EQ(RegCloseKey(k), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\morvia"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\morvia"), ERROR_SUCCESS);
  // Reloading makes the next lookups depend on the file, so the deletion must have been written
  // and not just made in memory.
  platform::ReloadRegistry();
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\morvia\\1001", 0, KEY_READ, &k),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  HKEY sw = nullptr;
  // The tree delete took "morvia" and what lay under it, but not its parent.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE", 0, KEY_READ, &sw), ERROR_SUCCESS);
  RegCloseKey(sw);
}

// Writing a value as it already is leaves the file alone; a changed value
// is written. Each write is a new file renamed over the old one, so a file
// held open since before a write has lost its last name after it.
TEST_F(RegistryTest, AnUnchangedValueIsNotWrittenAgain) {
  HKEY k = MadeKey(L"SOFTWARE\\morvia\\same");
  ASSERT_NE(k, nullptr);
  const std::string file = dir_.path("reg/registry.ini");
  auto set = [&](const wchar_t* name, DWORD type, const void* data, DWORD size) {
    return RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
  };
  // Whether the call succeeded and replaced the file.
  auto written = [&](auto&& call) {
    // The descriptor is opened before the call and keeps the old file alive after its name is
    // gone. A link count of 0 afterwards means that another file was renamed over it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = call() == ERROR_SUCCESS;
    struct stat st {};
    const bool replaced = ::fstat(fd, &st) == 0 && st.st_nlink == 0;
    ::close(fd);
    return ok && replaced;
  };
  const DWORD one = 1, two = 2;
  // These first writes give the later calls something to be equal to or differ from.
  ASSERT_EQ(set(L"n", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
  ASSERT_EQ(set(L"t", REG_SZ, L"abc", 4 * sizeof(wchar_t)), ERROR_SUCCESS);
  EXPECT_FALSE(written([&] { return set(L"n", REG_DWORD, &one, sizeof one); })) << "same number";
  EXPECT_FALSE(written([&] { return set(L"t", REG_SZ, L"abc", 4 * sizeof(wchar_t)); })) << "same text";
  EXPECT_TRUE(written([&] { return set(L"n", REG_DWORD, &two, sizeof two); })) << "changed data";
  // The bytes are the same and only the type differs, which counts as a change.
  EXPECT_TRUE(written([&] { return set(L"t", REG_EXPAND_SZ, L"abc", 4 * sizeof(wchar_t)); })) << "changed type";
  // The data equals what "n" already holds, so a new spelling of the name is enough for a write.
  EXPECT_TRUE(written([&] { return set(L"N", REG_DWORD, &two, sizeof two); })) << "name in other letters";
  platform::ReloadRegistry();
  DWORD n = 0, size = sizeof n, type = 0;
  // The key was opened before the reload and must go on working after it.
  ASSERT_EQ(RegQueryValueExW(k, L"n", nullptr, &type, reinterpret_cast<BYTE*>(&n), &size), ERROR_SUCCESS);
  EXPECT_EQ(n, 2u);
  RegCloseKey(k);
}

// A run of changes in a batch is one write of the file, at the batch's end;
// the process reads its own changes meanwhile, and they are all in the file
// afterwards.
TEST_F(RegistryTest, ABatchWritesItsChangesOnceAtItsEnd) {
  HKEY k = MadeKey(L"SOFTWARE\\morvia\\batch");
  ASSERT_NE(k, nullptr);
  const std::string file = dir_.path("reg/registry.ini");
  // A write puts a new file in place while the old one still exists, so the two inode numbers
  // differ and a changed number means a write. 0 stands for no file.
  auto inode = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t before = inode();
  const DWORD one = 1;
  HKEY sub = nullptr;
  {
    platform::RegistryWriteBatch batch;
    ASSERT_EQ(RegSetValueExW(k, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, L"t", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"), 4 * sizeof(wchar_t)),
              ERROR_SUCCESS);
    // Making a key is held back like setting a value, so the check below covers both kinds of
    // change.
    ASSERT_EQ(RegCreateKeyExW(k, L"child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(inode(), before) << "written before the batch ended";
    DWORD n = 0, size = sizeof n;
    EXPECT_EQ(RegQueryValueExW(k, L"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size), ERROR_SUCCESS);
    EXPECT_EQ(n, 1u);
    // Committed by hand inside the scope, so that the result can be tested and the file looked at
    // before the batch is destroyed.
    EXPECT_TRUE(batch.Commit());
    EXPECT_NE(inode(), before);
  }
  // From here on the text and the child key have to come from the file, not from what the batch
  // left in memory.
  platform::ReloadRegistry();
  wchar_t text[8] = {};
  DWORD size = sizeof text;
  EXPECT_EQ(RegQueryValueExW(k, L"t", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, L"abc");
  HKEY reopened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\morvia\\batch\\child", 0, KEY_READ, &reopened), ERROR_SUCCESS);
  RegCloseKey(reopened);
  RegCloseKey(sub);
  RegCloseKey(k);
}

// The value is looked for from three sides while the background write may still be running: by
// another process through the file, by this process at once, and again after a further change.
TEST_F(RegistryTest, ABatchWrittenInTheBackgroundIsSeenByEveryReader) {
  HKEY k = MadeKey(L"SOFTWARE\\morvia\\later");
  ASSERT_NE(k, nullptr);
  const std::string file = dir_.path("reg/registry.ini");
  const DWORD two = 2;
  {
    platform::RegistryWriteBatch batch;
    ASSERT_EQ(RegSetValueExW(k, L"count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two),
              ERROR_SUCCESS);
    // Returns without promising that the file is written. The readers below must see the value all
    // the same.
    batch.CommitInBackground();
  }
  // Another process takes the store's lock and finds the value in the file.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child goes round the registry functions and reads the file itself. A shared lock waits
    // for a writer that holds an exclusive one, so the background write must have the lock by the
    // time CommitInBackground returns, or the child could read the old file.
    const int fd = ::open((file + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_SH) != 0) _exit(2);
    // A number is stored as eight hex digits, so 2 is 00000002. Exit code 1 means the value was
    // missing and 2 that the lock could not be had.
    _exit(ReadBytes(file).find("\"count\"=dword:00000002") != std::string::npos ? 0 : 1);
  }
  // This process reads it at once.
  DWORD n = 0, size = sizeof n;
  EXPECT_EQ(RegQueryValueExW(k, L"count", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size), ERROR_SUCCESS);
  EXPECT_EQ(n, 2u);
  // A change waits for the write; both are in the store afterwards.
  ASSERT_EQ(RegSetValueExW(k, L"more", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two), ERROR_SUCCESS);
  int status = 0;
  // Collected after the change above, so the child may read before or after that second write;
  // "count" has to be in the file either way.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process did not find the value";
  RegCloseKey(k);
  platform::ReloadRegistry();
  // Opened afresh after the reload, so both values are read back from the store's file.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\morvia\\later", 0, KEY_READ, &k), ERROR_SUCCESS);
  for (const wchar_t* name : {L"count", L"more"}) {
    n = 0;
    size = sizeof n;
    EXPECT_EQ(RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size), ERROR_SUCCESS) << name;
    EXPECT_EQ(n, 2u) << name;
  }
  RegCloseKey(k);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Threads of this process and a second process write into one key at the
  // same time; every value must be in the store afterwards.
  auto writeMany = [](const wchar_t* prefix, int count) {
    // Each writer opens the shared key for itself and reports by its result, since it also runs in
    // the child, where assertions would be lost.
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      return false;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
      // The prefix keeps the names of the writers apart, so no value replaces another and the
      // total can be counted.
      std::wstring name = prefix + std::to_wstring(i);
      DWORD v = static_cast<DWORD>(i);
      ok = ok && RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS;
    }
    RegCloseKey(k);
    return ok;
  };
  // The fork comes before the threads start. A child gets a copy of the calling thread alone, and
  // a lock held by another thread at that moment would stay locked in it for good.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::ReloadRegistry();
    _exit(writeMany(L"child", 20) ? 0 : 1);
  }
  std::vector<std::thread> threads;
  std::atomic<bool> ok{true};
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      if (!writeMany((L"t" + std::to_wstring(t) + L"-").c_str(), 20)) ok = false;
    });
  for (auto& t : threads) t.join();
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The count below must come from the file, which holds the child's values as well as those of
  // this process.
  platform::ReloadRegistry();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\shared", 0, KEY_READ, &k), ERROR_SUCCESS);
  int values = 0;
  for (DWORD i = 0;; ++i) {
    wchar_t name[64];
    // The size goes in as the room in characters and comes back as the name's length, so it has to
    // be set again in each round.
    DWORD size = 64;
    if (RegEnumValueW(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ++values;
  }
  RegCloseKey(k);
  // Three threads and one child with 20 values each make 80. Fewer would mean that one writer had
  // stored a copy of the file lacking another's changes.
  EXPECT_EQ(values, 80);
}

TEST_F(RegistryTest, DamagedStoreIsKeptAside) {
  // The damaged file is written directly and not through the store, so its folder has to be made
  // first.
  platform::MakeFolders(dir_.wpath("reg"));
  // A key header and a value in the store's own format, then a line that is neither. In the file
  // the backslash of the key's path is doubled.
  const std::string damaged = "[\"HKCU\\\\A\"]\n\"good\"=dword:00000001\nthis is not a value\n";
  WriteBytes(dir_.path("reg/registry.ini"), damaged);
  platform::ReloadRegistry();
  HKEY k = nullptr;
  // The damage must not cost the readable part: the key and its good value are still served.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"A", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD v = 0, size = sizeof(v);
  EXPECT_EQ(RegQueryValueExW(k, L"good", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(RegSetValueExW(k, L"more", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  RegCloseKey(k);
  // By now the store has been changed, so the damaged file must be found beside it, byte for byte,
  // for someone to recover what could not be read.
  EXPECT_EQ(ReadBytes(dir_.path("reg/registry.ini.bad")), damaged);
}

TEST(Shell, FoldersFollowTheEnvironment) {
  TempDir dir;
  setenv("MORVIA_HOME", dir.path().c_str(), 1);
  wchar_t path[MAX_PATH];
  // The create flag makes the folder if it is missing, which is why the directory test below can
  // hold in an empty home. The second function is passed FALSE and is checked for its path alone.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::wstring(path), dir.wpath("Documents"));
  EXPECT_TRUE(PathIsDirectoryW(path));
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
  EXPECT_EQ(std::wstring(path), dir.wpath("config"));
  unsetenv("MORVIA_HOME");

  // The program's own path, and truncation like Windows.
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_NE(std::wstring(exe).find(L"test_platform_base"), std::wstring::npos);
  wchar_t cut[5];
  // With room for 5 characters the call returns 5, the whole size, and stores 4 characters and a
  // NUL. The result and the error together tell a cut path from one that fits.
  EXPECT_EQ(GetModuleFileNameW(nullptr, cut, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(wcslen(cut), 4u);
  // The installation folder is here the one the running program lies in, given without a slash at
  // its end.
  EXPECT_EQ(platform::InstallFolder() + L"/" + PathFindFileNameW(exe), std::wstring(exe));
}

TEST(Shell, FileFunctions) {
  TempDir dir;
  std::wstring base = dir.wpath();
  // Backslashes and slashes are mixed on purpose throughout this test, as the functions have to
  // accept both.
  std::wstring sub = base + L"\\sub";
  EXPECT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A missing parent folder gives "path not found", while a missing last part, as in the attribute
  // query below, gives "file not found".
  EXPECT_FALSE(CreateDirectoryW((base + L"\\x\\y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(sub.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW((base + L"/none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  WriteBytes(dir.path("sub/a.log"), "A");
  WriteBytes(dir.path("sub/b.txt"), "B");
  // TRUE forbids overwriting, so the same call succeeds once and then fails. Copying and moving
  // onto an existing file report different error codes.
  EXPECT_TRUE(CopyFileW((sub + L"\\a.log").c_str(), (sub + L"\\c.log").c_str(), TRUE));
  EXPECT_FALSE(CopyFileW((sub + L"\\a.log").c_str(), (sub + L"\\c.log").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(MoveFileW((sub + L"\\a.log").c_str(), (sub + L"\\c.log").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileW((sub + L"\\a.log").c_str(), (sub + L"\\d.log").c_str()));

  std::vector<std::wstring> found;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((sub + L"\\*.log").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // FindFirstFileW has already filled in the first match, so it is stored before the next one is
  // asked for; a plain while loop would lose it.
  do found.push_back(fd.cFileName);
  while (FindNextFileW(h, &fd));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  // A folder is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::wstring>{L"c.log", L"d.log"}));

  // A folder that still holds files is refused, so the files are deleted one by one before the
  // second attempt.
  EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  for (auto name : {L"b.txt", L"c.log", L"d.log"}) EXPECT_TRUE(DeleteFileW((sub + L"/" + name).c_str()));
  EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
  EXPECT_FALSE(PathFileExistsW(sub.c_str()));

  wchar_t p[MAX_PATH] = L"/a/b";
  // Works in the caller's buffer. The leading backslash of the added part becomes the one
  // separator, so "/a/b" and "\c.txt" give "/a/b/c.txt".
  EXPECT_TRUE(PathAppendW(p, L"\\c.txt"));
  EXPECT_STREQ(p, L"/a/b/c.txt");
  EXPECT_STREQ(PathFindExtensionW(p), L".txt");
  EXPECT_TRUE(PathRemoveFileSpecW(p));
  EXPECT_STREQ(p, L"/a/b");
  // As on Windows, "*.*" also takes a name without a dot. Letter case does not matter, and "?"
  // stands for exactly one character, so "a?c" does not match "abbc".
  EXPECT_TRUE(platform::MatchWildcard(L"*.*", L"noext"));
  EXPECT_TRUE(platform::MatchWildcard(L"lobby*.LOG", L"lobby20260305.log"));
  EXPECT_FALSE(platform::MatchWildcard(L"a?c", L"abbc"));
}

namespace {
// The probe module by name from the installation folder, loaded ahead first
// when `ahead` (twice: once is enough).
HMODULE LoadProbe(bool ahead) {
  // The variable points at the probe's folder for the length of the load and is cleared before
  // returning, so that later tests do not search there.
  setenv("MORVIA_INSTALL_DIR", PROBE_MODULE_DIR, 1);
  if (ahead)
    for (int i = 0; i < 2; ++i) platform::LoadLibraryAhead(L"platformprobe.dll");
  HMODULE m = LoadLibraryW(L"platformprobe.dll");
  unsetenv("MORVIA_INSTALL_DIR");
  return m;
}
int ProbeAnswerOf(HMODULE m) {
  auto answer = platform::GetProc<int (*)()>(m, "ProbeAnswer");
  // A missing entry gives -1, which fails the comparison with 42 instead of calling through a null
  // pointer.
  return answer ? answer() : -1;
}
}  // namespace

TEST(Module, LoadsByWindowsName) {
  // The ".dll" ending is dropped in any letter case, and "lib" and ".so" are put around the name's
  // last part; a folder in front is kept with a slash. A name that is already in the Linux form
  // passes unchanged.
  EXPECT_EQ(platform::ModuleFileName(L"orvexa.dll"), L"liborvexa.so");
  EXPECT_EQ(platform::ModuleFileName(L"plug\\Drovel.DLL"), L"plug/libDrovel.so");
  EXPECT_EQ(platform::ModuleFileName(L"libx.so.1"), L"libx.so.1");
  EXPECT_EQ(platform::ModuleFileName(L"lobby"), L"liblobby.so");

  // The probe module is found in the installation folder.
  HMODULE m = LoadProbe(false);
  ASSERT_NE(m, nullptr) << platform::LastModuleError();
  EXPECT_EQ(ProbeAnswerOf(m), 42);
  // A missing entry is an error of its own and leaves the module loaded, as the calls below go on
  // using it.
  EXPECT_EQ(GetProcAddress(m, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(m, path, MAX_PATH), 0u);
  EXPECT_NE(std::wstring(path).find(L"libplatformprobe.so"), std::wstring::npos);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(LoadLibraryW(L"no-such-module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Module, ALoadAheadIsTakenByTheLoadOfItsName) {
  HMODULE m = LoadProbe(true);
  ASSERT_NE(m, nullptr) << platform::LastModuleError();
  EXPECT_EQ(ProbeAnswerOf(m), 42);
  // The worker's reference was given back: one FreeLibrary unloads it.
  EXPECT_TRUE(FreeLibrary(m));
  // Asks for the module by its full path without loading it, so null shows that no reference is
  // left.
  EXPECT_EQ(GetModuleHandleW(PROBE_MODULE_DIR L"/libplatformprobe.so"), nullptr);

  // A module that cannot be loaded ahead fails its own load with its error.
  platform::LoadLibraryAhead(L"no-such-module.dll");
  // The load ahead returns nothing to test, so its failure has to come out here, with the same
  // error as a plain load.
  EXPECT_EQ(LoadLibraryW(L"no-such-module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(platform::LastModuleError().empty());
}

TEST(NamedMutex, HeldByAnotherProcess) {
  TempDir dir;
  setenv("MORVIA_RUNTIME_DIR", dir.path().c_str(), 1);
  const wchar_t* name = L"Global\\morvia-single-instance-测试";
  // Two pipes put the processes in step: through toParent the child says that it has the mutex,
  // through toChild the parent tells it to go.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // TRUE asks for ownership at creation. The child answers 'y' only if it got a handle and was
    // the first to create the name.
    HANDLE h = CreateMutexW(nullptr, TRUE, name);
    char c = (h && GetLastError() == ERROR_SUCCESS) ? 'y' : 'n';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);  // hold until told to go
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has answered, so the parent cannot open the name before the child owns
  // it.
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // FALSE asks for no ownership. The call still succeeds for a name in use, and the last error
  // alone tells that another instance exists.
  HANDLE h = CreateMutexW(nullptr, FALSE, name);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);  // the child owns it
  // A second open inside this process shares the object.
  HANDLE again = CreateMutexW(nullptr, FALSE, name);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Closing the second handle must leave the first usable, since the waits below go on with it.
  EXPECT_TRUE(CloseHandle(again));
  c = 'g';
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  int status = 0;
  // The child ends without ReleaseMutex, so its lock has to vanish with the process. The wait that
  // follows expects WAIT_OBJECT_0, where Windows would report WAIT_ABANDONED for an owner that
  // died.
  waitpid(pid, &status, 0);
  // The dead owner's lock is gone: now it is ours, recursively.
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  // The owner may take the mutex again without blocking. Two waits need two releases, so the third
  // release fails with ERROR_NOT_OWNER.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_FALSE(ReleaseMutex(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  // Closed everywhere: a new create is the first again.
  HANDLE fresh = CreateMutexW(nullptr, FALSE, name);
  // The calls above left an error behind, so a first creation must reset the last error to
  // success; a single-instance check depends on it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(fresh);
  unsetenv("MORVIA_RUNTIME_DIR");
}

TEST(Event, AutoAndManualReset) {
  // Auto-reset and set from the start: the first wait succeeds and uses up the signal, so the
  // second times out at once.
  HANDLE autoEv = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Set from another thread while this one may already be waiting. A manual-reset event stays set
  // after a wait, so the second wait, with no time allowed, succeeds too.
  std::thread t([&] { SetEvent(manual); });
  EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  // The thread uses the handle by reference, so it has to end before the handle is closed.
  t.join();
  CloseHandle(autoEv);
  CloseHandle(manual);
  // A wait on a closed handle must fail at once instead of blocking or reporting a signal.
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
}
