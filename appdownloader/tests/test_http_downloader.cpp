#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "HttpDownloader.h"
#include "TestHttpServer.h"

namespace fs = std::filesystem;

namespace {

std::string Body(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

std::string ReadDownloaded(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("morvia-dl-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(downloader.EnsureHandle());
  }
  void TearDown() override {
    downloader.Cleanup();
    fs::remove_all(dir);
  }
  fs::path dir;
  HttpDownloader downloader;
  TestHttpServer server;
};

TEST_F(DownloaderTest, ACutTransferResumesFromTheFileSizeAndAppendsTheRest) {
  const std::string body = Body(200000);
  server.Set("/pkg.7z", {body, 200, true, true, 70000, 1});
  const std::string path = (dir / "pkg.7z").string();
  long status = 0;
  // The first transfer is cut: a failure that keeps what arrived.
  EXPECT_FALSE(downloader.DownloadFile(server.Url("/pkg.7z").c_str(), path.c_str(), &status));
  EXPECT_EQ(fs::file_size(path), 70000u);
  // The next one asks for the rest and appends it.
  EXPECT_TRUE(downloader.DownloadFile(server.Url("/pkg.7z").c_str(), path.c_str(), &status));
  EXPECT_EQ(status, 206);
  EXPECT_EQ(downloader.ResumeOffset(), 70000);
  EXPECT_EQ(ReadDownloaded(path), body);
  const auto ranges = server.Ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "");
  EXPECT_EQ(ranges[1], "70000-");
}

TEST_F(DownloaderTest, ProgressCountsWhatTheFileHolds) {
  const std::string body = Body(100000);
  const std::string path = (dir / "part").string();
  std::ofstream(path, std::ios::binary) << body.substr(0, 40000);
  server.Set("/f", {body});
  static std::uint32_t last = 0;
  last = 0;
  downloader.SetProgressHook({[](std::uint32_t bytes, std::uint32_t, std::uint32_t, void*) { last = bytes; }, &last});
  long status = 0;
  EXPECT_TRUE(downloader.DownloadFile(server.Url("/f").c_str(), path.c_str(), &status));
  EXPECT_EQ(last, 100000u);
  EXPECT_EQ(ReadDownloaded(path), body);
}

// The success rule: CURLE_OK, a length above 0 and a status below 400.
TEST_F(DownloaderTest, SuccessRule) {
  struct Case {
    const char* name;
    TestResource resource;
    std::string existing;
    bool ok;
    long status;  // -1: not written
  };
  const std::string body = Body(1000);
  const Case cases[] = {
      {"plain 200", {body}, "", true, 200},
      {"no length", {body, 200, false}, "", false, 200},
      {"404 with a length", {"missing", 404}, "", false, 404},
      {"500", {"error", 500}, "", false, 500},
      {"empty 200", {"", 200}, "", false, 200},
      {"file already whole: 416", {body}, body, false, 416},
      {"connection cut", {body, 200, true, true, 10, 1}, "", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "file").string();
    fs::remove(path);
    if (!c.existing.empty()) std::ofstream(path, std::ios::binary) << c.existing;
    server.Set("/r", c.resource);
    long status = -1;
    EXPECT_EQ(downloader.DownloadFile(server.Url("/r").c_str(), path.c_str(), &status), c.ok);
    EXPECT_EQ(status, c.status);
  }
}

TEST_F(DownloaderTest, AServerThatIgnoresTheRangeLeavesOnlyTheWholeResource) {
  const std::string body = Body(5000);
  const std::string path = (dir / "f").string();
  std::ofstream(path, std::ios::binary) << body.substr(0, 1234);
  server.Set("/f", {body, 200, true, false});
  long status = 0;
  EXPECT_FALSE(downloader.DownloadFile(server.Url("/f").c_str(), path.c_str(), &status));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_TRUE(downloader.DownloadFile(server.Url("/f").c_str(), path.c_str(), &status));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(ReadDownloaded(path), body);
}

TEST_F(DownloaderTest, RefusesWithoutPathOrHandleAndGetKeepsAnErrorPage) {
  long status = 7;
  EXPECT_FALSE(downloader.DownloadFile(server.Url("/x").c_str(), "", &status));
  EXPECT_FALSE(downloader.DownloadFile(server.Url("/x").c_str(), nullptr, &status));
  EXPECT_EQ(status, 7);
  EXPECT_FALSE(
      downloader.DownloadFile(server.Url("/x").c_str(), (dir / "no" / "such" / "f").string().c_str(), &status));
  // A GET judges nothing: a 404 page is a successful transfer.
  EXPECT_TRUE(downloader.Get(server.Url("/nothing").c_str()));
  EXPECT_EQ(downloader.GetResponseCode(), 404);
  EXPECT_EQ(downloader.GetText(), "not found");
  HttpDownloader none;
  EXPECT_FALSE(none.Get(server.Url("/x").c_str()));
  EXPECT_FALSE(none.DownloadFile(server.Url("/x").c_str(), (dir / "f").string().c_str(), &status));
  EXPECT_EQ(none.GetResponseCode(), 0);
}

// An error answer's body never lands in the file: a 404 page is not kept as
// the file (a version file, say).
TEST_F(DownloaderTest, AnErrorPageIsNeverWrittenIntoTheFile) {
  server.Set("/error", {"<html>server error</html>", 500});
  for (const char* resource : {"/missing", "/error"}) {
    SCOPED_TRACE(resource);
    const std::string path = (dir / "f").string();
    fs::remove(path);
    long status = 0;
    EXPECT_FALSE(downloader.DownloadFile(server.Url(resource).c_str(), path.c_str(), &status));
    EXPECT_GE(status, 400);
    EXPECT_EQ(ReadDownloaded(path), "");
  }
}

// The size cap and the stall limit: a resource larger than allowed fails
// before the file holds more than the cap, and a server that trickles its
// body a byte at a time is given up once it stalls.
TEST_F(DownloaderTest, ATooLargeOrTricklingDownloadFails) {
  const std::string path = (dir / "f").string();
  long status = 0;
  server.Set("/big", {Body(50000)});
  downloader.SetSizeLimit(10000);
  EXPECT_FALSE(downloader.DownloadFile(server.Url("/big").c_str(), path.c_str(), &status));
  EXPECT_LE(fs::file_size(path), 10000u);
  // Without a length the cap holds as well.
  fs::remove(path);
  server.Set("/big", {Body(50000), 200, false});
  EXPECT_FALSE(downloader.DownloadFile(server.Url("/big").c_str(), path.c_str(), &status));
  EXPECT_LE(fs::file_size(path), 10000u);

  // 10 bytes a second against a floor of 1000 for 1 s; the whole body would
  // take a minute.
  fs::remove(path);
  downloader.SetSizeLimit(HttpDownloader::kDefaultSizeLimit);
  downloader.SetStallLimit(1000, 1);
  TestResource trickle{Body(600)};
  trickle.trickleMs = 100;
  server.Set("/slow", trickle);
  EXPECT_FALSE(downloader.DownloadFile(server.Url("/slow").c_str(), path.c_str(), &status));
  EXPECT_EQ(downloader.LastResult(), CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(fs::file_size(path), 600u);
}
