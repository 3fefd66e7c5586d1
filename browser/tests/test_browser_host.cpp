#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include "BrowserHost.h"

namespace {

void WriteIndex(const QString& folder, std::vector<unsigned char> bytes) {
  QDir().mkpath(folder);
  std::ofstream out((folder + "/index").toStdString(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<unsigned char> Index(std::uint32_t magic, std::int32_t tableLength, std::size_t size) {
  std::vector<unsigned char> b(size, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    if (at + 4 > b.size()) return;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put(0, magic);
  put(28, static_cast<std::uint32_t>(tableLength));
  return b;
}

}  // namespace

TEST(BrowserHost, SubprocessOnlyWithTheEngineSwitch) {
  char prog[] = "morvia", other[] = "InstallFinished", type[] = "--type=renderer";
  char* plain[] = {prog, other};
  char* helper[] = {prog, type};
  EXPECT_EQ(ExecuteBrowserSubprocess(2, plain), -1);
  EXPECT_EQ(ExecuteBrowserSubprocess(2, helper), 0);
}

TEST(BrowserHost, CacheIndexCheck) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool intact;
  } cases[] = {
      {"empty file", {}, true},
      {"shorter than the header", Index(0xC103CAC3u, 65536, 100), false},
      {"wrong magic", Index(0x12345678u, 65536, 368 + 16), false},
      {"table length zero", Index(0xC103CAC3u, 0, 368 + 16), false},
      {"table length not a multiple of 65536", Index(0xC103CAC3u, 65537, 368 + 16), false},
      {"table shorter than the file", Index(0xC103CAC3u, 65536, 368 + 4 * 65536 + 4), false},
      {"sound", Index(0xC103CAC3u, 65536, 368 + 64), true},
  };
  for (auto& c : cases) {
    QTemporaryDir dir;
    WriteIndex(dir.path() + "/Cache", c.bytes);
    EXPECT_EQ(IsCacheIndexIntact((dir.path() + "/Cache").toStdWString()), c.intact) << c.what;
  }
  QTemporaryDir none;
  EXPECT_TRUE(IsCacheIndexIntact((none.path() + "/missing").toStdWString()));
}

TEST(BrowserHost, DamagedCacheIsMovedAsideAndDeleted) {
  QTemporaryDir dir;
  const QString cache = dir.path() + "/Cache";
  WriteIndex(cache, Index(0x1u, 0, 400));
  RepairBrowserCache(cache.toStdWString());
  EXPECT_FALSE(QDir(cache).exists());
  for (int i = 0; i < 200 && QDir(cache + "_temp").exists(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(QDir(cache + "_temp").exists());

  // An earlier "_temp" folder blocks the rename: the cache stays where it is.
  WriteIndex(cache, Index(0x1u, 0, 400));
  QDir().mkpath(cache + "_temp");
  RepairBrowserCache(cache.toStdWString());
  EXPECT_TRUE(QDir(cache).exists());
}
