/*
 * Builds cache index files byte by byte in temporary folders and checks how the browser's start-up
 * code judges and repairs them, with no web engine running. A sound index is generated with a
 * matching length and checksum, then altered in one respect per case, so that each case reaches a
 * particular check. The repair test works on real folders and has to wait, because the deletion
 * runs on a detached thread. Helper-process detection is tested from plain argument arrays.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include <zlib.h>

#include "BrowserHost.h"

namespace {

// Where the web engine keeps its disk-cache index under the cache folder.
QString IndexPath(const QString& cache) { return cache + "/Cache/Cache_Data/index-dir/the-real-index"; }

void WriteIndex(const QString& cache, std::vector<unsigned char> bytes) {
  QDir().mkpath(QFileInfo(IndexPath(cache)).path());
  std::ofstream out(IndexPath(cache).toStdString(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the low byte first, the order the index check reads in; the vector must already reach at
// + bytes, as nothing here grows it.
void Put(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// An index as the engine writes it: payload length, CRC-32 of the payload,
// then the payload (magic, version 9, entry count, cache size, reason,
// 24 bytes per entry, last-modified time).
std::vector<unsigned char> Index(int entries, std::uint64_t magic = 0x656E74657220796Full) {
  // With 3 entries the payload is 32 + 72 + 8 = 112 bytes and the file 120; with none, 40 and 48.
  const std::size_t payload = 8 + 4 + 8 + 8 + 4 + 24 * std::size_t(entries) + 8;
  std::vector<unsigned char> b(8 + payload, 0);
  Put(b, 0, payload, 4);
  Put(b, 8, magic, 8);
  Put(b, 16, 9, 4);
  Put(b, 20, std::uint64_t(entries), 8);
  Put(b, 28, 2304, 8);
  Put(b, 36, 2, 4);
  for (int e = 0; e < entries; ++e) Put(b, 40 + 24 * std::size_t(e), 0x9d11f00d00000000ull + std::uint64_t(e), 8);
  // Comes last because the checksum covers the payload bytes written above. A wrong magic is
  // therefore checksummed too, and only the magic check can reject it.
  Put(b, 4, ::crc32(0, b.data() + 8, static_cast<uInt>(payload)), 4);
  return b;
}

// Flipping a bit guarantees a different byte, and the stored checksum is left as it was.
std::vector<unsigned char> Changed(std::vector<unsigned char> b, std::size_t at) {
  b[at] ^= 0x40;
  return b;
}

std::vector<unsigned char> Cut(std::vector<unsigned char> b, std::size_t size) {
  b.resize(size);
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
      {"sound", Index(3), true},
      {"sound, no entries", Index(0), true},
      {"empty file", {}, false},
      {"shorter than the header", Cut(Index(3), 20), false},
      {"cut off", Cut(Index(3), Index(3).size() - 8), false},
      {"longer than its length says",
       [] {
         // The file becomes 121 bytes while its prefix still accounts for 120.
         auto b = Index(3);
         b.push_back(0);
         return b;
       }(),
       false},
      {"wrong magic", Index(3, 0x1234), false},
      {"an entry changed", Changed(Index(3), 50), false},
      {"checksum changed", Changed(Index(3), 5), false},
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
  WriteIndex(cache, Index(2, 0x1));
  RepairBrowserCache(cache.toStdWString());
  EXPECT_FALSE(QDir(cache).exists());
  // Polls for about two seconds at most.
  for (int i = 0; i < 200 && QDir(cache + "_temp").exists(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(QDir(cache + "_temp").exists());

  // An earlier "_temp" folder blocks the rename: the cache stays where it is.
  WriteIndex(cache, Index(2, 0x1));
  QDir().mkpath(cache + "_temp");
  RepairBrowserCache(cache.toStdWString());
  EXPECT_TRUE(QDir(cache).exists());
}
