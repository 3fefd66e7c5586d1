// The places of a download thread under a test's own folder: work, apps and
// installation folders, the server's "/download/" as the download base, a
// fresh signing key pair in "keys/" (p.pem private, k.pem the installation's
// public key) and plenty of free space.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "AppDownloadThread.h"
#include "PackageSignature.h"
#include "TestHttpServer.h"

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
