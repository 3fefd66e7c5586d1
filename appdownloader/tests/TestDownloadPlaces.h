// The places of a download thread under a test's own folder: work, apps and
// installation folders, the server's "/download/" as the download base, a
// fresh signing key pair in "keys/" (p.pem private, k.pem the installation's
// public key) and plenty of free space; and the downloads a site publishes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "AppDownloadThread.h"
#include "PackageSignature.h"
#include "TestHttpServer.h"
#include "util/TextUtil.h"

inline AppDownloadPlaces MakeTestDownloadPlaces(const std::filesystem::path& dir, TestHttpServer& server) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "keys");
  EXPECT_TRUE(GenerateSigningKeys((dir / "keys/p.pem").string(), (dir / "keys/k.pem").string()));
  AppDownloadPlaces places;
  places.workFolder = (dir / "work").wstring() + L"/";
  places.appsFolder = (dir / "apps").wstring() + L"/";
  places.installRoot = (dir / "root").wstring() + L"/";
  const std::string base = server.Url("/download/");
  places.downloadBase = std::wstring(base.begin(), base.end());
  places.publicKey = (dir / "keys/k.pem").string();
  places.diskFree = [](const char*) -> std::uint64_t { return 1ull << 40; };
  return places;
}

inline std::filesystem::path TestDownloadFolder(const char* kind) {
  return std::filesystem::temp_directory_path() /
         (std::string("morvia-") + kind + "-" + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// A download as a site publishes it: the file at `path` on the server, its
// signature of what it is (signedName, signedVersion, its size and digest,
// by the test's key) beside it, and the descriptor "<descriptor>.xml" in the
// same folder offering `offered` with the served file's MD5, size and
// SHA-256. tamper: the file is changed after it was signed (the descriptor,
// from the same server, describes the changed file).
struct TestDownload {
  std::string path;
  std::string content;
  std::string signedName;
  std::string signedVersion;
  std::string descriptor;
  std::string offered;
  bool tamper = false;
};

inline void PublishDownload(TestHttpServer& server, const std::filesystem::path& dir, const TestDownload& d) {
  const std::filesystem::path local = dir / "published";
  const std::string sig = local.string() + ".sig";
  std::ofstream(local, std::ios::binary | std::ios::trunc) << d.content;
  UpdateManifest manifest{d.signedName, d.signedVersion, 0, {}};
  ASSERT_TRUE(DescribeFile(local.string(), &manifest.size, &manifest.sha256));
  ASSERT_TRUE(SignManifest(manifest, (dir / "keys/p.pem").string(), sig));
  std::ifstream in(sig, std::ios::binary);
  server.Set(d.path + ".sig", {std::string((std::istreambuf_iterator<char>(in)), {})});
  const std::string served = d.tamper ? d.content + "\ntouch \"$d/tampered-setup-ran\"\n" : d.content;
  std::ofstream(local, std::ios::binary | std::ios::trunc) << served;
  std::uint64_t size = 0;
  std::string sha256;
  ASSERT_TRUE(DescribeFile(local.string(), &size, &sha256));
  const std::wstring md5 = Md5File(local.wstring());
  server.Set(d.path, {served});
  const std::string folder = d.path.substr(0, d.path.rfind('/') + 1);
  const std::string file = d.path.substr(folder.size());
  server.Set(folder + d.descriptor + ".xml",
             {"<version ver=\"" + d.offered + "\" md5=\"" + std::string(md5.begin(), md5.end()) + "\" setup=\"" + file +
              "\" size=\"" + std::to_string(size) + "\" sha256=\"" + sha256 + "\"/>"});
}
