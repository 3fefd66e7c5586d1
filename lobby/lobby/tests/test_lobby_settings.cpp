#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <platform/profile.h>

#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "lobby/LobbySettings.h"
#include "login/tests/TestFolder.h"

namespace {

using LobbySettingsTest = TestFolder;

std::int64_t LocalTime(int year, int month, int day, int hour) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&t));
}

TEST_F(LobbySettingsTest, ConfigDatReadAndWrite) {
  const CString file = Path("config.dat");
  WriteBytes(m_dir / "config.dat",
             "[Proxy]\nname=\"  abc  \"\nbind=b1\n[Sysconfig]\nautologin=1\nopensound=7x\n[Media]\nsend=0\nrecv=0\n");
  SysConfig config;
  config.agentSetup = L"kept";
  LoadSaveConfig(kConfigLoad, config, file);
  EXPECT_EQ(config.agentName, CString(L"  abc  "));
  EXPECT_EQ(config.agentSetup, CString(L"kept"));  // absent: the setting keeps its value
  EXPECT_EQ(config.agentBind, CString(L"b1"));
  EXPECT_EQ(config.autoLogin, 1);
  EXPECT_EQ(config.startWithWindows, 0);
  EXPECT_EQ(config.openSound, 7);
  EXPECT_EQ(config.mediaSend, 1);
  EXPECT_EQ(config.mediaRecv, 1);
  EXPECT_EQ(std::wstring(config.GetValue(L"reg")), L"  abc  &setup=kept&bind=b1");
  EXPECT_EQ(std::wstring(config.GetValue(L"loginurl")), L"  abc  &setup=kept&bind=b1");

  // A name longer than 16 characters becomes the product's own.
  WritePrivateProfileStringW(L"Proxy", L"name", L"12345678901234567", file);
  LoadSaveConfig(kConfigLoad, config, file);
  EXPECT_EQ(config.agentName, CString(L"morvia"));

  config.autoLogin = 0;
  config.startWithWindows = 1;
  config.agentName = L"changed";
  LoadSaveConfig(kConfigSave, config, file);
  SysConfig again;
  LoadSaveConfig(kConfigLoad, again, file);
  EXPECT_EQ(again.autoLogin, 0);
  EXPECT_EQ(again.startWithWindows, 1);
  EXPECT_EQ(again.agentName, CString(L"morvia")) << "the [Proxy] keys are not written";
}

TEST_F(LobbySettingsTest, ManualMicAndAdvertisementDay) {
  const CString room = Path("room.dat");
  EXPECT_EQ(ReadManualMic(room), 0);
  WritePrivateProfileStringW(L"PriMic", L"manualmic", L"3", room);
  EXPECT_EQ(ReadManualMic(room), 3);

  const std::int64_t now = LocalTime(2024, 3, 10, 12);
  const struct {
    std::int64_t last;
    bool due;
  } cases[] = {
      {LocalTime(2024, 3, 10, 8), false},   // earlier today
      {LocalTime(2024, 3, 9, 20), true},    // yesterday
      {LocalTime(2025, 2, 20, 12), true},   // clock set back, but the month is smaller
      {LocalTime(2025, 4, 20, 12), false},  // clock set back, no part smaller
      {0, true},                            // never
  };
  for (const auto& c : cases) EXPECT_EQ(IsAdvertisementDue(c.last, now), c.due) << c.last;

  const CString ad = Path("ad.dat");
  int shown = 0;
  EXPECT_TRUE(CheckAdvertisement(ad, now, [&] { ++shown; }));
  EXPECT_FALSE(CheckAdvertisement(ad, now + 60, [&] { ++shown; }));
  EXPECT_EQ(shown, 1);
  wchar_t text[64] = {};
  GetPrivateProfileStringW(L"advertisement", L"LastAdTime", L"", text, 64, ad);
  EXPECT_EQ(std::wstring(text), std::to_wstring(now));
}

// The partner values are taken from the registry once and reported off the
// calling thread, three tries at most when the service does not accept.
TEST_F(LobbySettingsTest, PartnerValuesAreConsumedAndReportedThreeTimesAtMost) {
  {
    CRegisterKey key;
    ASSERT_EQ(key.Create(GetAppString(10021)), ERROR_SUCCESS);
    key.WriteString(L"partnername", L"p9");
    key.WriteString(L"setupname", L"s3");
  }
  auto requests = std::make_shared<std::atomic<int>>(0);
  auto urls = std::make_shared<std::vector<std::wstring>>();
  auto lock = std::make_shared<std::mutex>();
  PartnerReportIo io;
  io.httpGet = [requests, urls, lock](const CString& url) {
    std::lock_guard<std::mutex> guard(*lock);
    urls->push_back(url.GetString());
    ++*requests;
    return CString(L"0");  // not accepted
  };
  io.macAddress = [] { return CString(L"00-11-22-33-44-55"); };
  io.sleep = [](int) {};
  EXPECT_TRUE(ConsumePartnerValues(io));
  for (int i = 0; i < 500 && *requests < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(*requests, 3);
  {
    std::lock_guard<std::mutex> guard(*lock);
    ASSERT_FALSE(urls->empty());
    EXPECT_NE(urls->front().find(L"p9&mac_dz=00-11-22-33-44-55&setup=s3"), std::wstring::npos);
  }
  // Handed over once: the values are gone, the partner is in config.dat.
  CRegisterKey key;
  ASSERT_EQ(key.Create(GetAppString(10021)), ERROR_SUCCESS);
  CString left;
  EXPECT_NE(key.ReadString(L"partnername", left), ERROR_SUCCESS);
  wchar_t name[32] = {};
  GetPrivateProfileStringW(L"Proxy", L"name", L"", name, 32, SiteDataFolder() + L"config.dat");
  EXPECT_EQ(std::wstring(name), L"p9");
  EXPECT_FALSE(ConsumePartnerValues(io)) << "nothing is left to report";
}

}  // namespace
