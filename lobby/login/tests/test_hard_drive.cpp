#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestFolder.h"
#include "login/HardDrive.h"
#include "uiskin/Logger.h"

namespace fs = std::filesystem;

namespace {

// IDENTIFY words holding text at word `first`: two characters a word, the
// first in the high byte.
void PutIdentifyText(WORD words[256], int first, const std::string& text, int wordCount) {
  std::string padded = text;
  padded.resize(2 * wordCount, ' ');
  for (int i = 0; i < wordCount; ++i)
    words[first + i] = static_cast<WORD>((static_cast<unsigned char>(padded[2 * i]) << 8) |
                                         static_cast<unsigned char>(padded[2 * i + 1]));
}

class HardDriveTest : public TestFolder {
 protected:
  void Put(const std::string& path, const std::string& bytes) {
    const fs::path full = m_dir / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
  }
  // loop0 and a removable stick come first by name and are not the disk.
  void MakeDisks() {
    Put("sys/block/loop0/removable", "0\n");
    Put("sys/block/sda/removable", "1\n");
    Put("sys/block/sdb/removable", "0\n");
    Put("dev/sdb", "");  // a plain file: the IDENTIFY call is refused
  }
  std::string Root() const { return m_dir.string(); }
};

TEST_F(HardDriveTest, IdentifyWordsAndTheFirstUsableSerialWins) {
  WORD words[256] = {};
  PutIdentifyText(words, 10, "  WD-WCC4N1234567", 10);
  PutIdentifyText(words, 27, "WDC WD10EZEX", 20);
  EXPECT_EQ(IdentifyWordsText(words, 10, 19), "  WD-WCC4N1234567");
  EXPECT_EQ(IdentifyWordsText(words, 27, 46), "WDC WD10EZEX");

  HardDrive drive(Root());
  // First and twentieth characters are blanks or punctuation: not stored.
  WORD bad[256] = {};
  PutIdentifyText(bad, 10, " -12345678901234567.", 10);
  PutIdentifyText(bad, 27, "FIRST MODEL", 20);
  drive.PrintIdeInfo(bad);
  EXPECT_EQ(drive.Serial(), "");
  EXPECT_EQ(drive.Model(), "FIRST MODEL");
  // The twentieth character alone makes it usable; the model stays the first.
  PutIdentifyText(words, 10, "  WD-WCC4N123456789X", 10);
  drive.PrintIdeInfo(words);
  EXPECT_EQ(drive.Serial(), "  WD-WCC4N123456789X");
  EXPECT_EQ(drive.Model(), "FIRST MODEL");
  PutIdentifyText(words, 10, "OTHER", 10);
  drive.PrintIdeInfo(words);
  EXPECT_EQ(drive.Serial(), "  WD-WCC4N123456789X");
}

TEST_F(HardDriveTest, DescriptorTexts) {
  const struct {
    const char* in;
    bool swap;
    const char* out;
  } cases[] = {
      {"2020202057202d44435759413432", true, "WD-WCAY24"},  // hexadecimal, pairs swapped, blanks trimmed
      {"5744", false, "WD"},
      {"574", true, ""},                              // odd: the last byte drops out with the "4"'s nibble pending
      {"S3Z1NB0K123456X ", true, "S3Z1NB0K123456X"},  // not hexadecimal: taken as it is
      {"1234", true, "1234"},                         // decodes into control bytes: not hexadecimal
      {"AB\x01"
       "CD",
       true, ""},  // a control character: nothing
      {"  ", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeDescriptorText(c.in, c.swap), c.out) << c.in;
}

TEST_F(HardDriveTest, FirstDiskAndTheOrderOfTheWays) {
  MakeDisks();
  EXPECT_EQ(FindFirstDisk(Root()), "sdb");
  EXPECT_EQ(FindFirstDisk(Root() + "/nothing"), "");

  {  // Only the persistent name: the three earlier ways fail.
    Put("dev/disk/by-id/.keep", "");
    fs::create_symlink("../../sdb", m_dir / "dev/disk/by-id/ata-Samsung_SSD_860_S3Z1NB0K123456X");
    fs::create_symlink("../../sdb1", m_dir / "dev/disk/by-id/ata-Samsung_SSD_860_S3Z1NB0K123456X-part1");
    HardDrive drive(Root());
    EXPECT_EQ(drive.ReadSerial(), L"S3Z1NB0K123456X");
    EXPECT_EQ(drive.Model(), "Samsung SSD 860");
  }
  {  // The device description answers, even with an empty serial: the
     // persistent name is then not asked and the serial stays empty.
    Put("sys/block/sdb/device/model", "Samsung SSD 860 \n");
    Put("sys/block/sdb/device/serial", "\n");
    HardDrive drive(Root());
    EXPECT_EQ(drive.ReadSerial(), L"");
    EXPECT_EQ(drive.Model(), "Samsung SSD 860");
  }
  {  // The unit serial number page comes before the description.
    Put("sys/block/sdb/device/vpd_pg80", std::string("\0\x80\0\x0c  ZA1B2C3D  ", 16));
    HardDrive drive(Root());
    EXPECT_EQ(drive.ReadSerial(), L"ZA1B2C3D");
    EXPECT_EQ(drive.Model(), "");
  }
}

TEST_F(HardDriveTest, QueryRunsOffTheCallerAndNeverLogsTheSerial) {
  MakeDisks();
  Put("sys/block/sdb/device/serial", "SECRETSERIAL42\n");
  Logger::Instance().SetFolder((m_dir / "log").wstring());
  Logger::Instance().m_mask = LOG_LEVEL_ALL;
  MachineSerialQuery query(Root());
  query.Start();
  EXPECT_EQ(query.Get(5000), L"SECRETSERIAL42");
  EXPECT_EQ(query.Get(0), L"SECRETSERIAL42");
  Logger::Instance().m_mask = kLogDefaultMask;
  const std::wstring logFile = Logger::Instance().CurrentFilePath();
  ASSERT_FALSE(logFile.empty());
  std::ifstream in(fs::path(logFile), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("testC"), std::string::npos);
  EXPECT_EQ(log.find("SECRETSERIAL42"), std::string::npos);
  Logger::Instance().SetFolder(L"");
}

}  // namespace
