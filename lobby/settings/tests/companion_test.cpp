// Virtual-camera companions: found only through the user's settings store,
// started directly (no shell) as the user's own process, once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <platform/registry.h>

#include <filesystem>
#include <string>

#include "settings/VCamCompanion.h"
#include "settings/tests/SettingsTestSupport.h"

namespace {

// Stores path as a string value under the current user's key, creating the key if it is absent. A
// failed ASSERT_EQ leaves only this helper; the calling test runs on.
void Register(const wchar_t* key, const wchar_t* value, const QString& path) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, key, &k), ERROR_SUCCESS);
  const std::wstring text = path.toStdWString();
  // The size is in bytes and counts the terminating zero: 10 characters give 11 * sizeof(wchar_t).
  RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

// Counts processes on the whole machine by the file name their /proc exe link points to. Entries
// that are no process, or whose link can't be read, set error and are passed over.
int Running(const std::string& name) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe.filename() == name) ++count;
  }
  return count;
}

TEST(VCamCompanion, KnownCamerasOnlyAndTheCompanionStartsOnce) {
  testsupport::EnsureQtApp("test_lobby_settings");
  QTemporaryDir home;
  qputenv("MORVIA_HOME", home.path().toUtf8());
  // The program in a folder with a space, named as the store names it but
  // without ".exe".
  const QString folder = home.filePath("my cams");
  QDir().mkpath(folder);
  const QString program = folder + "/OrbVirtualCamera";
  // A copy rather than a link, because the exe link names the real file and Running would not find
  // the companion's name.
  ASSERT_TRUE(QFile::copy(COMPANION_STUB_PATH, program));
  QFile(program).setPermissions(QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
  Register(L"SOFTWARE\\OrbVirtualCamera", L"MainRun", program + ".exe");
  // Registered, but no program file: never started.
  Register(L"SOFTWARE\\BlueLynx\\Lynx942t", L"ExePath", "relative/Lynx942t.exe");

  VCamCompanion companions;
  EXPECT_TRUE(companions.AddCompanion(L"OrbCap Capture"));
  EXPECT_FALSE(companions.AddCompanion(L"OrbCap Capture")) << "listed twice";
  EXPECT_FALSE(companions.AddCompanion(L"LynxCap Capture")) << "one space is another name";
  EXPECT_TRUE(companions.AddCompanion(L"LynxCap  Capture"));
  EXPECT_FALSE(companions.AddCompanion(L"virtual cam")) << "names compare exactly";
  EXPECT_FALSE(companions.AddCompanion(L"Tessel Capture")) << "not registered";
  EXPECT_FALSE(companions.AddCompanion(L""));
  EXPECT_FALSE(companions.AddCompanion(nullptr));
  // Of the eight calls above two were accepted; the size is asserted because the next line indexes
  // the list.
  ASSERT_EQ(companions.Records().size(), 2u);
  EXPECT_EQ(companions.Records()[0].program, CString(L"OrbVirtualCamera.exe"));

  EXPECT_FALSE(companions.LaunchForDevice(L"Tessel Capture"));
  EXPECT_FALSE(companions.LaunchForDevice(L"LynxCap  Capture")) << "a relative path was started";
  EXPECT_FALSE(companions.LaunchForDevice(L""));

  // Running matches by name alone, so a companion left from an earlier run would spoil the count
  // of 1 below.
  ASSERT_EQ(Running("OrbVirtualCamera"), 0);
  ASSERT_TRUE(companions.LaunchForDevice(L"OrbCap Capture"));
  ASSERT_TRUE(testsupport::PumpUntil([] { return VCamCompanion::IsRunning(L"OrbVirtualCamera.exe"); },
                                     std::chrono::seconds(3)));
  // True here means the companion runs, not that it was started now. The stub lives 4 seconds, so
  // this call must follow the wait closely.
  EXPECT_TRUE(companions.LaunchForDevice(L"OrbCap Capture"));
  EXPECT_EQ(Running("OrbVirtualCamera"), 1) << "the running companion was started again";
}

}  // namespace
