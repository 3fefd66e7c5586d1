/*
 * Checks the RC4 cipher against known vectors, then the encrypted file buffer built around it. The
 * file tests write ciphertext into a scratch folder with EncryptFile and read it back through
 * Load. The key phrase is process-wide state, so the test that changes it also puts it back.
 */
#include "tests/common/ScratchDir.h"

#include "util/EncryptedFileBuffer.h"
#include "util/Rc4.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Bytes are read as unsigned, since a negative char would index outside the digits. 0xbb gives c
  // >> 4 = 11 and c & 15 = 11, hence "bb".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Each call builds a new Rc4, so the key stream starts from its beginning. The text is taken by
// value because Apply changes it in place.
std::string Cipher(const std::string& key, std::string text) {
  Rc4 rc4(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  rc4.Apply(reinterpret_cast<uint8_t*>(text.data()), text.size());
  return text;
}

TEST(Rc4, PublishedVectors) {
  EXPECT_EQ(Hex(Cipher("Key", "Plaintext")), "bbf316e8d940af0ad3");
  EXPECT_EQ(Hex(Cipher("Wiki", "pedia")), "1021bf0420");
  EXPECT_EQ(Hex(Cipher("Secret", "Attack at dawn")), "4543cb48deea40ac797757fb1333");
  // The stream continues across calls.
  Rc4 split(reinterpret_cast<const uint8_t*>("Key"), 3);
  std::string text = "Plaintext";
  // Four bytes and then five must give the same result as nine at once, so the cipher has to keep
  // its position between calls.
  split.Apply(reinterpret_cast<uint8_t*>(text.data()), 4);
  split.Apply(reinterpret_cast<uint8_t*>(text.data()) + 4, 5);
  EXPECT_EQ(Hex(text), "bbf316e8d940af0ad3");
}

class EncryptedFileTest : public ScratchDirTest {
 protected:
  std::string Path(const char* name) const { return (m_dir / name).string(); }
  std::string Write(const char* name, const std::string& plain, const std::string& phrase) {
    const std::string path = Path(name);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(EncryptFile(plain, path.c_str(), phrase));
    return path;
  }
};

TEST_F(EncryptedFileTest, ShippedSampleReadsWithTheDefaultPhrase) {
  // Made with the phrase the shipped data files use; pins the key derivation.
  const std::string sample = (fs::path(MORVIA_TEST_SOURCE_DIR) / "data/sample.dat").string();
  EncryptedFileBuffer buffer;
  ASSERT_TRUE(buffer.Load(sample.c_str()));
  // The three escaped bytes are one Chinese character in UTF-8; the buffer hands them out
  // unconverted.
  EXPECT_STREQ(buffer.GetText(), "<colorword>\n<word text=\"\xE7\xBA\xA2\" color=\"#ff0000\"/>\n</colorword>\n");
}

TEST_F(EncryptedFileTest, RoundTripAndEdges) {
  const std::string phrase = DataFileKeyPhrase();
  EncryptedFileBuffer buffer;
  const std::string text = "<colorword>\r\n\t<w t=\"a\"/>\r\n</colorword>";
  ASSERT_TRUE(buffer.Load(Write("a.dat", text, phrase).c_str()));
  EXPECT_EQ(std::string(buffer.GetText()), text);

  // A zero byte ends the text.
  ASSERT_TRUE(buffer.Load(Write("zero.dat", std::string("head\0tail", 9), phrase).c_str()));
  EXPECT_STREQ(buffer.GetText(), "head");

  ASSERT_TRUE(buffer.Load(Write("empty.dat", "", phrase).c_str()));
  EXPECT_STREQ(buffer.GetText(), "");

  // The largest text that fits, and one byte more.
  const std::string full(kEncryptedFileBufferSize - 1, 'x');
  ASSERT_TRUE(buffer.Load(Write("full.dat", full, phrase).c_str()));
  EXPECT_EQ(buffer.GetLength(), full.size());
  EXPECT_FALSE(buffer.Load(Write("over.dat", full + "x", phrase).c_str()));
  EXPECT_FALSE(buffer.Load(Write("huge.dat", full + "xy", phrase).c_str()));
  EXPECT_EQ(buffer.GetLength(), full.size());  // keeps the last good text
}

TEST_F(EncryptedFileTest, BadFilesAreRefusedAndKeepTheOldText) {
  EncryptedFileBuffer buffer;
  const std::string phrase = DataFileKeyPhrase();
  const std::string text = "<colorword><word text=\"blue\" color=\"#0000ff\"/></colorword>";
  ASSERT_TRUE(buffer.Load(Write("good.dat", text, phrase).c_str()));

  // A wrong phrase must be detected by Load itself and not come out as garbled text.
  EXPECT_FALSE(buffer.Load(Write("wrong.dat", text, "another phrase").c_str()));
  EXPECT_FALSE(buffer.Load(Path("missing.dat").c_str()));
  EXPECT_FALSE(buffer.Load(""));
  EXPECT_FALSE(buffer.Load(nullptr));
  EXPECT_STREQ(buffer.GetText(), text.c_str());

  // A cut file deciphers to the start of its text: no crash, no stray bytes.
  const std::string cut = Write("cut.dat", text, phrase);
  // "<colorword>" is exactly 11 bytes. A stream cipher works byte by byte, so the first 11 bytes
  // decipher without the rest.
  fs::resize_file(cut, 11);
  ASSERT_TRUE(buffer.Load(cut.c_str()));
  EXPECT_STREQ(buffer.GetText(), "<colorword>");
}

TEST_F(EncryptedFileTest, PhraseIsASetting) {
  EncryptedFileBuffer buffer;
  const std::string path = Write("other.dat", "plain text", "site phrase");
  EXPECT_FALSE(buffer.Load(path.c_str()));
  SetDataFileKeyPhrase("site phrase");
  EXPECT_TRUE(buffer.Load(path.c_str()));
  // The environment variable wins over the phrase set just before. Once it is removed, clearing
  // the setting brings back the built-in phrase, which the other tests rely on.
  setenv("MORVIA_DATAFILE_KEY", "env phrase", 1);
  EXPECT_EQ(DataFileKeyPhrase(), "env phrase");
  unsetenv("MORVIA_DATAFILE_KEY");
  SetDataFileKeyPhrase({});
  EXPECT_EQ(DataFileKeyPhrase(), "-+=~;:,.?7391048265]");
}

}  // namespace
