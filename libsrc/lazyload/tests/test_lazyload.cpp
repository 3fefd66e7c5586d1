// The forwarders open their library at the first call and pass every kind of
// argument through unchanged; the client's own modules, once loaded, have
// opened none of these libraries.
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool isOpen(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Runs in a process of its own: another test of this program may have opened
// the libraries already.
[[noreturn]] void loadModulesAndReport() {
  const char* out = std::getenv("MORVIA_OUT_DIR");
  if (!out) {
    std::fprintf(stderr, "MORVIA_OUT_DIR is not set\n");
    std::exit(2);
  }
  for (const char* module :
       {"libmorvia_core.so", "libqncom.so", "libmorvia_browser.so", "libskincontrl.so", "liblobby.so"}) {
    const std::string path = std::string(out) + "/" + module;
    if (!dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL)) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
      std::exit(2);
    }
  }
  int opened = 0;
  for (const char* soname : {"libcurl.so.4", "libpulse.so.0", "libarchive.so.13"}) {
    if (isOpen(soname)) {
      std::fprintf(stderr, "%s was opened with the modules\n", soname);
      opened = 1;
    }
  }
  std::exit(opened);
}

}  // namespace

TEST(LazyLoad, ModulesLoadWithoutHttpSoundOrArchiveLibraries) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadModulesAndReport(), testing::ExitedWithCode(0), "");
}

TEST(LazyLoad, CurlOpensAtFirstCallAndPassesEachArgumentKind) {
  const auto file = std::filesystem::temp_directory_path() / ("lazyload-" + std::to_string(getpid()) + ".txt");
  std::ofstream(file) << "0123456789";
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  EXPECT_TRUE(isOpen("libcurl.so.4"));
  std::string body;
  const std::string url = "file://" + file.string();
  // A string, a function, a pointer, a long and a file offset.
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(4)), CURLE_OK);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  EXPECT_EQ(body, "456789");
  curl_off_t downloaded = -1;
  EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &downloaded), CURLE_OK);
  EXPECT_EQ(downloaded, 6);
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
  curl_easy_cleanup(curl);
  std::filesystem::remove(file);
}

TEST(LazyLoad, SoundServerLibraryOpensAtFirstCall) {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(isOpen("libpulse.so.0"));
  EXPECT_NE(pa_threaded_mainloop_get_api(loop), nullptr);
  pa_threaded_mainloop_free(loop);
}
