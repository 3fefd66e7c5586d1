// The component creation filter: where its black list comes from, and that
// creation by class id refuses exactly the listed classes.
#include <gtest/gtest.h>

#include <platform/com.h>
#include <platform/registry.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../common/ScratchDir.h"
#include "crash/ComFilter.h"

namespace {

namespace fs = std::filesystem;

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. A bad text is reported and the test goes on.
CLSID Id(const wchar_t* text) {
  CLSID id{};
  EXPECT_EQ(CLSIDFromString(text, &id), S_OK) << "bad test id";
  return id;
}

constexpr const wchar_t* kListed = L"{11111111-2222-3333-4444-555555555555}";
constexpr const wchar_t* kOther = L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
constexpr const wchar_t* kHook = L"{CAFEBABE-0000-1111-2222-333344445555}";

class ComFilterTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // The settings store lives under this test's own home.
    setenv("MORVIA_HOME", m_dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    unsetenv("MORVIA_REGISTRY_FILE");
    // Search hooks feed the black list, so entries left in the store would add ids to a test that
    // expects none.
    RegDeleteTreeW(HKEY_CURRENT_USER, ComFilter::kSearchHooksKey);
  }
  void TearDown() override {
    // Done before the base class tears down, in the reverse order of SetUp.
    RegDeleteTreeW(HKEY_CURRENT_USER, ComFilter::kSearchHooksKey);
    ScratchDirTest::TearDown();
  }

  // Binary mode keeps "\r\n" and odd bytes just as the case gives them. The temporary stream
  // closes at the end of its statement, so the file is complete before anyone reads it.
  CString WriteList(const std::string& text) {
    const fs::path file = m_dir / "special" / "iecomblack.txt";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return CString(file.wstring().c_str());
  }

  // The class id is the name of the registry value; its data is an empty string. The size is in
  // bytes and includes the terminator.
  void AddSearchHook(const wchar_t* name) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, ComFilter::kSearchHooksKey, &key), ERROR_SUCCESS);
    const wchar_t value[] = L"";
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof(value));
    RegCloseKey(key);
  }

  // Looks the id up through ComFilter::Key, the same form the list stores, so the letter case of
  // the text does not matter.
  static bool Has(const ComFilter::ClsidBlacklist& list, const wchar_t* text) {
    return list.count(ComFilter::Key(Id(text))) != 0;
  }
};

struct ListCase {
  const char* name;
  const char* file;     // nullptr: no file
  const wchar_t* hook;  // a search hook value name, or nullptr
  // Must name each id the list should hold, because the test also compares sizes; allowed is only
  // a sample of ids that must be absent.
  std::vector<const wchar_t*> blocked;
  std::vector<const wchar_t*> allowed;
};

TEST_F(ComFilterTest, TheBlackListComesFromTheFileTheSearchHooksAndTheBuiltInEntry) {
  // An existing file replaces the built-in entry, even when it is empty; without a file that entry
  // is used. Search hooks are added in both situations. Blanks around an id are ignored, but any
  // other text on the line makes it invalid.
  const std::vector<ListCase> cases = {
      {"comment, empty line and an id between blanks",
       "# {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\n\n   {11111111-2222-3333-4444-555555555555} \t\r\n",
       nullptr,
       {kListed},
       {kOther, ComFilter::kBuiltInEntry}},
      {"lower-case digits and a line that is no id",
       "{11111111-2222-3333-4444-555555555555}\nnot an id\n{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}",
       nullptr,
       {kListed, kOther},
       {ComFilter::kBuiltInEntry}},
      {"ids without braces, with text after them or with non-ASCII text are skipped",
       "11111111-2222-3333-4444-555555555555\n{11111111-2222-3333-4444-555555555555}x\n{AAAAAAAA-BBBB-CCCC-DDDD-"
       "EEEEEEEEEEEÉ}\n",
       nullptr,
       {},
       {kListed, kOther, ComFilter::kBuiltInEntry}},
      {"an empty file blocks nothing from the file", "", nullptr, {}, {ComFilter::kBuiltInEntry, kListed}},
      {"no file: the built-in entry", nullptr, nullptr, {ComFilter::kBuiltInEntry}, {kListed}},
      {"a search hook is added to the file's ids",
       "{11111111-2222-3333-4444-555555555555}\n",
       kHook,
       {kListed, kHook},
       {ComFilter::kBuiltInEntry}},
      {"a search hook is added to the built-in entry", nullptr, kHook, {ComFilter::kBuiltInEntry, kHook}, {kListed}},
      {"a search hook name that is no id is skipped", nullptr, L"SearchHelper", {ComFilter::kBuiltInEntry}, {kHook}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the hooks and the file of the previous case are cleared
    // first. Otherwise a "no file" case would still find one.
    RegDeleteTreeW(HKEY_CURRENT_USER, ComFilter::kSearchHooksKey);
    fs::remove_all(m_dir / "special");
    const CString file = c.file ? WriteList(c.file) : CString((m_dir / "special" / "iecomblack.txt").wstring().c_str());
    if (c.hook) AddSearchHook(c.hook);
    const ComFilter::ClsidBlacklist list = ComFilter::BuildBlacklist(file);
    for (const wchar_t* id : c.blocked) EXPECT_TRUE(Has(list, id)) << platform::GuidToString(Id(id)).size();
    for (const wchar_t* id : c.allowed) EXPECT_FALSE(Has(list, id));
    // Catches extra ids that neither column mentions.
    EXPECT_EQ(list.size(), c.blocked.size());
  }
}

TEST_F(ComFilterTest, ALongLineIsReadInPiecesAndLosesNothingAfterIt) {
  // Far longer than an id line. The pieces it is read in must yield no ids, and the line after it
  // must still be recognised from its start.
  const std::string longLine(20000, 'x');
  const ComFilter::ClsidBlacklist list =
      ComFilter::BuildBlacklist(WriteList(longLine + "\n{11111111-2222-3333-4444-555555555555}\n"));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(Has(list, kListed));
}

// A class that counts the objects it made.
class CountingFactory : public IClassFactory {
 public:
  // Hands out the factory itself as the made object, without taking a reference, so the test can
  // compare the result with other.get(). The shared pointers in the test keep it alive.
  HRESULT CreateInstance(void* outer, REFIID, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    ++made;
    *out = this;
    return S_OK;
  }
  int made = 0;
};

TEST_F(ComFilterTest, InstalledFilterRefusesListedClassesAtTheOnePlaceComponentsAreMade) {
  // No configuration in this process: the list is the built-in entry and the hooks.
  AddSearchHook(kHook);
  // The test holds its own pointers to the factories so that it can read their counters after the
  // calls.
  auto builtIn = std::make_shared<CountingFactory>();
  auto hook = std::make_shared<CountingFactory>();
  auto other = std::make_shared<CountingFactory>();
  CoRegisterComponentClass(Id(ComFilter::kBuiltInEntry), builtIn);
  CoRegisterComponentClass(Id(kHook), hook);
  CoRegisterComponentClass(Id(kOther), other);
  ComFilter::Install();

  // Starts as a non-null dummy, so the null check below shows that a refused call clears the
  // output.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(Id(ComFilter::kBuiltInEntry), nullptr, CLSCTX_ALL, IID{}, &object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoGetClassObject(Id(kHook), CLSCTX_ALL, nullptr, IID{}, &object), E_FAIL);
  // The refusal comes before the factory is asked; no object was made and thrown away.
  EXPECT_EQ(builtIn->made + hook->made, 0);

  EXPECT_EQ(CoCreateInstance(Id(kOther), nullptr, CLSCTX_ALL, IID{}, &object), S_OK);
  EXPECT_EQ(object, other.get());
  EXPECT_EQ(other->made, 1);
  // This class is neither blocked nor registered. It gets the ordinary "not registered" error,
  // which keeps it distinct from the filter's E_FAIL.
  EXPECT_EQ(CoCreateInstance(Id(kListed), nullptr, CLSCTX_ALL, IID{}, &object), REGDB_E_CLASSNOTREG);

  // The filter applies to the whole process and would affect later tests. With it gone the same
  // class id succeeds, which shows that the filter alone had refused it.
  platform::SetComponentCreationFilter(nullptr);
  EXPECT_EQ(CoCreateInstance(Id(ComFilter::kBuiltInEntry), nullptr, CLSCTX_ALL, IID{}, &object), S_OK);
  for (const wchar_t* id : {ComFilter::kBuiltInEntry, kHook, kOther}) CoRevokeComponentClass(Id(id));
}

TEST(ClassIdText, ParsesOnlyTheBracedRegistryForm) {
  CLSID id{};
  ASSERT_EQ(CLSIDFromString(L"{6428262C-2233-407D-A7BE-3E08D6E0D96B}", &id), S_OK);
  EXPECT_EQ(id.Data1, 0x6428262Cu);
  EXPECT_EQ(id.Data2, 0x2233);
  EXPECT_EQ(id.Data3, 0x407D);
  // Data4 holds the last two groups byte by byte: A7 opens "A7BE" and 6B closes "3E08D6E0D96B".
  EXPECT_EQ(id.Data4[0], 0xA7);
  EXPECT_EQ(id.Data4[7], 0x6B);
  EXPECT_EQ(platform::GuidToString(id), L"{6428262C-2233-407D-A7BE-3E08D6E0D96B}");
  // Empty, one digit short, no braces, a blank in place of a dash, and G as a digit. The id still
  // holds the parsed value when the loop starts, so the comparison with GUID{} shows that failure
  // resets it.
  for (const wchar_t* bad : {L"", L"{6428262C-2233-407D-A7BE-3E08D6E0D96}", L"6428262C-2233-407D-A7BE-3E08D6E0D96B",
                             L"{6428262C 2233-407D-A7BE-3E08D6E0D96B}", L"{6428262G-2233-407D-A7BE-3E08D6E0D96B}"}) {
    EXPECT_EQ(CLSIDFromString(bad, &id), CO_E_CLASSSTRING);
    EXPECT_EQ(id, GUID{});
  }
  EXPECT_EQ(CLSIDFromString(nullptr, &id), CO_E_CLASSSTRING);
}

}  // namespace
