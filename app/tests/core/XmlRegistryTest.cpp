/*
 * Tests the XML wrapper, the in-place text conversion and the registry key class against real
 * files and the test process's own settings store. The XML fixture also redirects the process-wide
 * logger, because failed loads are checked through the error lines they write. A recurring subject
 * is encoding: narrow strings in memory are in the ANSI code page, while saved files are UTF-8.
 * Failures must leave the caller's values alone.
 */
#include <gtest/gtest.h>

#include <platform/codepage.h>
#include <platform/registry.h>

#include "TestHome.h"
#include "core/RegisterKey.h"
#include "core/XmlFile.h"
#include "uiskin/Logger.h"

namespace {

class XmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder("xml");
    Logger::Instance().CloseFiles();
    Logger::Instance().SetFolder(Wide(folder_ + "/log"));
    Logger::Instance().SetEcho(false);
  }
  void TearDown() override {
    Logger::Instance().CloseFiles();
    Logger::Instance().SetFolder(L"");
    Logger::Instance().SetEcho(true);
  }
  std::string LogText() const { return ReadFileText(Utf8(Logger::Instance().CurrentFilePath())); }
  std::string folder_;
};

TEST_F(XmlFileTest, PathsResolveFromTheDocumentAndBelowTheRoot) {
  CXmlFile xml;
  // In a path each name counts only once a "/" follows it. So "a/b/" reaches b, "a/b" stops at a,
  // and "a" finds nothing, whereas the empty path is the document itself.
  ASSERT_TRUE(xml.Load("<a><b x=\"1\">text</b></a>", CXmlFile::kLoadText));
  TiXmlNode* a = xml.GetNode("a/");
  TiXmlNode* b = xml.GetNode("a/b/");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(CXmlFile::ElementName(b), L"b");
  EXPECT_EQ(xml.GetNode("b/"), b);   // found below the root element
  EXPECT_EQ(xml.GetNode("a/b"), a);  // nothing after the last "/" counts
  EXPECT_EQ(xml.GetNode("a"), nullptr);
  EXPECT_EQ(xml.GetNode("a/c/"), nullptr);
  EXPECT_EQ(xml.GetNode("c/b/"), nullptr);
  EXPECT_EQ(xml.GetNode(""), xml.GetDocument());
  EXPECT_EQ(xml.GetNode(L"a/b/"), b);
  EXPECT_EQ(xml.GetText(b), "text");
  EXPECT_EQ(xml.GetAttribute(b, "x"), "1");
  EXPECT_EQ(xml.GetAttribute(b, "y"), "");
  // A null node or an empty attribute name gives an empty text, the same as a missing attribute,
  // so callers cannot tell these cases apart.
  EXPECT_EQ(xml.GetAttribute(nullptr, "x"), "");
  EXPECT_EQ(xml.GetAttribute(b, ""), "");
}

TEST_F(XmlFileTest, WrittenChineseReadsBackAndIsStoredAsUtf8) {
  const std::string path = folder_ + "/seal.xml";
  // The narrow methods take and return ANSI text, so the Chinese value is converted first; the
  // wide overloads need no such step.
  const std::string ansiValue = platform::ToAnsi(L"印章一号");
  {
    CXmlFile xml;
    // Loading empty text creates the empty document that AddElement needs. A null parent puts the
    // element at the top.
    ASSERT_TRUE(xml.Load("", CXmlFile::kLoadText));
    TiXmlElement* seals = xml.AddElement("Seals", nullptr);
    TiXmlElement* seal = xml.AddElement("seal", seals);
    xml.SetAttribute("name", ansiValue.c_str(), seal);
    xml.SetAttribute(L"title", L"皇冠", seal);
    xml.SetAttribute("", "ignored", seal);
    xml.SetAttribute("name", ansiValue.c_str(), seal);  // replaces, does not add
    ASSERT_TRUE(xml.Save(Wide(path).c_str()));
  }
  const std::string saved = ReadFileText(path);
  // The literals in this source are UTF-8, so finding them in the raw bytes proves how the file
  // was stored.
  EXPECT_NE(saved.find("name=\"印章一号\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("title=\"皇冠\""), std::string::npos) << saved;

  CXmlFile xml;
  ASSERT_TRUE(xml.Load(path.c_str(), CXmlFile::kLoadFile));
  TiXmlNode* seal = xml.GetNode("Seals/seal/");
  ASSERT_NE(seal, nullptr);
  EXPECT_EQ(xml.GetAttribute(seal, "name"), ansiValue);
  EXPECT_EQ(xml.GetAttribute(seal, L"title"), L"皇冠");
  EXPECT_EQ(CXmlFile::FirstChildElement(xml.GetNode("Seals/"), L"seal"), seal);
  EXPECT_EQ(CXmlFile::NextSiblingElement(seal), nullptr);
}

TEST_F(XmlFileTest, MissingOrMalformedFilesFailWithALoggedError) {
  CXmlFile xml;
  EXPECT_FALSE(xml.Load((folder_ + "/nothere.xml").c_str(), CXmlFile::kLoadFile));
  // After a failed load there are no nodes to find, and the lookup returns null.
  EXPECT_EQ(xml.GetNode("version/"), nullptr);
  EXPECT_NE(LogText().find("nothere.xml cannot be opened"), std::string::npos);

  const std::string broken = folder_ + "/ver.xml";
  WriteFileText(broken, "<version loglevel=\"64\"><unclosed></version>");
  EXPECT_FALSE(xml.Load(broken.c_str(), CXmlFile::kLoadFile));
  EXPECT_NE(LogText().find("ver.xml does not parse"), std::string::npos) << LogText();

  EXPECT_FALSE(xml.Load("", CXmlFile::kLoadFile));
  // 3 is neither load mode, so the call is refused whatever the text.
  EXPECT_FALSE(xml.Load("x", 3));

  // Text that is no XML still gives a usable (empty) document.
  EXPECT_TRUE(xml.Load("not xml at all <", CXmlFile::kLoadText));
  EXPECT_EQ(xml.GetNode("a/"), nullptr);
  ASSERT_TRUE(xml.Load(static_cast<const char*>(nullptr), CXmlFile::kLoadText));
  ASSERT_NE(xml.GetDocument(), nullptr);
  EXPECT_EQ(CXmlFile::FirstChildElement(xml.GetDocument()), nullptr);
  // Close() drops the document itself. Unlike after loading null text, AddElement now has nothing
  // to add to and returns null.
  xml.Close();
  EXPECT_EQ(xml.GetNode("a/"), nullptr);
  EXPECT_EQ(xml.AddElement("a", nullptr), nullptr);
}

TEST_F(XmlFileTest, InputCutInsideACharacterIsReadSafely) {
  // Text and files that end inside a multi-byte character must neither read
  // past their end (checked under the sanitizers) nor be taken for whole.
  CXmlFile xml;
  // F4 starts a four-byte UTF-8 character, yet the terminator follows at once. A reader that
  // trusts the lead byte would run past the end.
  EXPECT_TRUE(xml.Load("<a>x\xF4", CXmlFile::kLoadText));
  const std::string cut = folder_ + "/cut.xml";
  // E4 B8 are the first two bytes of a three-byte character, followed by lead bytes with no
  // continuation up to the end of the file.
  WriteFileText(cut, std::string("<?xml version=\"1.0\"?>\r\n<a b=\"\xE4\xB8") + std::string(93, '\xF4'));
  EXPECT_FALSE(xml.Load(cut.c_str(), CXmlFile::kLoadFile));

  // Windows line ends still read as one line break.
  const std::string crlf = folder_ + "/crlf.xml";
  WriteFileText(crlf, "<a>\r\n<b>1\r\n2</b></a>");
  ASSERT_TRUE(xml.Load(crlf.c_str(), CXmlFile::kLoadFile));
  ASSERT_NE(xml.GetNode("a/b/"), nullptr);
}

TEST(InPlaceConversion, AnsiAndUtf8RoundTripWithinTheBuffer) {
  const std::string ansi = platform::ToAnsi(L"礼物");
  char buffer[16] = {};
  memcpy(buffer, ansi.c_str(), ansi.size() + 1);
  ASSERT_TRUE(AnsiToUtf8InPlace(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "礼物");
  ASSERT_TRUE(Utf8ToAnsiInPlace(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), ansi);
  // Two characters take 4 bytes in ANSI plus the terminator, exactly filling the 5 here. UTF-8
  // needs 3 + 3 + 1 = 7, so the conversion must refuse and leave the buffer as it was.
  char small[5] = {};
  memcpy(small, ansi.c_str(), ansi.size() + 1);
  EXPECT_FALSE(AnsiToUtf8InPlace(small, sizeof small));  // 7 bytes would not fit
  EXPECT_EQ(std::string(small), ansi);
}

TEST(RegisterKeyTest, ValuesSurviveReopenAndRestart) {
  const wchar_t* path = L"SOFTWARE\\morvia\\regtest";
  // Removes a key left by an earlier run, so the missing-value checks start from nothing.
  RegDeleteTreeW(HKEY_CURRENT_USER, path);
  {
    CRegisterKey key;
    ASSERT_EQ(key.Create(path), 0);
    EXPECT_EQ(key.m_strPath, path);
    ASSERT_EQ(key.WriteString(L"partnername", L"伙伴"), 0);
    ASSERT_EQ(key.WriteString(L"empty", L""), 0);
  }
  // Stands in for a restart. The block above has ended, so the first key object is gone and the
  // values must come from the store.
  platform::ReloadRegistry();
  CRegisterKey key;
  ASSERT_EQ(key.Create(path), 0);
  // A marker text: an empty stored value must overwrite it, while failed reads further down must
  // not.
  CString value = L"unchanged";
  ASSERT_EQ(key.ReadString(L"partnername", value), 0);
  EXPECT_EQ(value, L"伙伴");
  ASSERT_EQ(key.ReadString(L"empty", value), 0);
  EXPECT_TRUE(value.IsEmpty());

  value = L"unchanged";
  EXPECT_EQ(key.ReadString(L"missing", value), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(value, L"unchanged");
  // 300 characters are too long for ReadString and give ERROR_MORE_DATA with no partial text,
  // although writing them succeeds. 255 characters still come back whole.
  ASSERT_EQ(key.WriteString(L"long", std::wstring(300, L'x').c_str()), 0);
  EXPECT_EQ(key.ReadString(L"long", value), static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(value, L"unchanged");
  ASSERT_EQ(key.WriteString(L"edge", std::wstring(255, L'y').c_str()), 0);
  ASSERT_EQ(key.ReadString(L"edge", value), 0);
  EXPECT_EQ(value.GetLength(), 255);

  ASSERT_EQ(key.DeleteValue(L"partnername"), 0);
  EXPECT_EQ(key.ReadString(L"partnername", value), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  key.Close();
  // The value still exists, but after Close() the error concerns the handle, not the value.
  EXPECT_EQ(key.ReadString(L"edge", value), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

}  // namespace
