/*
 * Drives UpdateTriggers with login answers, version answers and updater reports, and compares what
 * it asks of its host. RecordingUpdateHost turns each request into a line of text, so one list
 * shows both the content and the order of the calls. The version tests also put a curversion value
 * in the package's registry key, because the decision compares that record with the fetched XML.
 * Tests clear the list between steps but keep the same UpdateTriggers object where its memory of
 * earlier reports matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/RegisterKey.h"
#include "lobby/UpdateTriggers.h"
#include "login/tests/TestFolder.h"
#include "util/Folders.h"

namespace {

// Records what the triggers ask of the lobby.
class RecordingUpdateHost : public IUpdateTriggerHost {
 public:
  // The version addresses are derived from this one by exchanging its last part: setup.xml becomes
  // resdata.xml or renew.xml.
  CString address = L"http://127.0.0.1:7180/update/setup.xml";
  // The reply AskInstallNow gives; false stands for Cancel.
  bool answer = false;
  std::vector<std::wstring> calls;

  CString UpdateAddress() override { return address; }
  void StartVersionFetch(const CString& url, UINT message) override {
    calls.push_back(L"fetch " + std::wstring(url.GetString()) + L" " + std::to_wstring(message));
  }
  void StartPackageUpdate(const wchar_t* package, int kind) override {
    calls.push_back(L"update " + std::wstring(package) + L" " + std::to_wstring(kind));
  }
  void ApplyPackage(const wchar_t* package) override { calls.push_back(L"check " + std::wstring(package)); }
  void AnnounceResourceUpdate(LPARAM which) override { calls.push_back(L"announce " + std::to_wstring(which)); }
  void StartVersionRecord(const wchar_t* package) override { calls.push_back(L"record " + std::wstring(package)); }
  void MarkUpgradeAtNextStart() override { calls.push_back(L"upgrade.ini"); }
  bool AskInstallNow() override {
    calls.push_back(L"ask");
    return answer;
  }
  void RepaintUpdateArea() override { calls.push_back(L"repaint"); }
  void ReportRefusedPackage(int kind) override { calls.push_back(L"refused " + std::to_wstring(kind)); }
};

using UpdateTriggersTest = TestFolder;

void SetInstalledPackage(const wchar_t* package, const wchar_t* version) {
  CRegisterKey key;
  // A failed ASSERT leaves this helper only, and the calling test goes on.
  ASSERT_EQ(key.Create(PackageKeyPath(L"local", package)), 0);
  key.WriteString(L"curversion", version);
}

}  // namespace

TEST_F(UpdateTriggersTest, ALoginAnswerAsksForTheClientAndFetchesTheOtherVersions) {
  RecordingUpdateHost host;
  UpdateTriggers triggers(host);
  triggers.OnLoginAnswered();
  EXPECT_EQ(host.calls,
            (std::vector<std::wstring>{L"update setup 0", L"fetch http://127.0.0.1:7180/update/resdata.xml 2237",
                                       L"fetch http://127.0.0.1:7180/update/renew.xml 2238"}));
  host.calls.clear();
  // Without an address nothing is requested, not even the client update.
  host.address = L"";
  triggers.OnLoginAnswered();
  EXPECT_TRUE(host.calls.empty());
  // An address without a slash has no last part to exchange and comes back unchanged.
  EXPECT_EQ(PackageVersionUrl(L"noslash", L"renew"), CString(L"noslash"));
}

TEST_F(UpdateTriggersTest, VersionComparison) {
  struct Case {
    const wchar_t* installed;  // null: no value
    std::string xml;
    bool needed;
  };
  // The installed and the offered version are compared as texts without regard to case, and a
  // difference in either direction means an update. A failed fetch offers an empty text: it
  // differs from "2" but equals a missing record.
  const Case cases[] = {
      {L"2.0.A", "<version ver=\"2.0.a\"/>", false},  // case only
      {L"2", "<version ver=\"3\"/>", true},
      {L"2", "", true},      // a failed fetch against a known version
      {nullptr, "", false},  // ... and against none
      {nullptr, "<version ver=\"1\"/>", true},
      {L"2", "<broken", true},  // unparsable: offered is empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    CRegisterKey key;
    ASSERT_EQ(key.Create(PackageKeyPath(L"local", L"resdata")), 0);
    // The cases share one key, so the value of the case before must go; otherwise the null cases
    // would find an installed version.
    key.DeleteValue(L"curversion");
    if (c.installed) key.WriteString(L"curversion", c.installed);
    key.Close();
    EXPECT_EQ(IsPackageUpdateNeeded(L"local", L"resdata", c.xml), c.needed);
  }
  RecordingUpdateHost host;
  UpdateTriggers triggers(host);
  // Must name the same site as SetInstalledPackage, or the triggers would look under another key
  // and miss version 5.
  triggers.SetSiteId(L"local");
  SetInstalledPackage(L"renew", L"5");
  triggers.OnVersionAnswer(2, true, "<version ver=\"5\"/>");
  triggers.OnVersionAnswer(2, false, "<version ver=\"6\"/>");  // not done: nothing
  EXPECT_TRUE(host.calls.empty());
  // Version 6 against the installed 5, this time from a finished fetch, starts the update of kind
  // 2.
  triggers.OnVersionAnswer(2, true, "<version ver=\"6\"/>");
  EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"update renew 2"}));
}

TEST_F(UpdateTriggersTest, ReportsOfTheUpdater) {
  RecordingUpdateHost host;
  UpdateTriggers triggers(host);
  // Status 101 for a resource package runs three steps in order: apply, announce, record. The
  // number announced is one below the kind, so resdata (1) gives 0 and renew (2) gives 1.
  triggers.OnUpdateCheck(1, 101);
  triggers.OnUpdateCheck(2, 101);
  EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"check resdata", L"announce 0", L"record resdata", L"check renew",
                                                   L"announce 1", L"record renew"}));
  host.calls.clear();
  // The client's update: asked once per run; Cancel leaves it for the next start.
  triggers.OnUpdateCheck(0, 101);
  // The mark for the next start is set before the question, so it already stands when the answer
  // is Cancel.
  EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"upgrade.ini", L"ask"}));
  host.calls.clear();
  host.answer = true;
  // The answer is now yes, yet this object has asked before and neither asks again nor applies
  // setup. The three reports together leave just two repaints.
  triggers.OnUpdateCheck(0, 101);
  triggers.OnUpdateCheck(0, 1);
  triggers.OnUpdateCheck(0, -1);
  EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"repaint", L"repaint"}));
  host.calls.clear();
  // The memory of having asked belongs to the UpdateTriggers object, not to the host, so a new one
  // asks again. With yes as the answer the setup package is applied at once.
  UpdateTriggers fresh(host);
  fresh.OnUpdateCheck(0, 101);
  EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"upgrade.ini", L"ask", L"check setup"}));
  host.calls.clear();
  // A package that failed its signature check is reported, nothing applied.
  fresh.OnUpdateCheck(1, kUpdateStatusRefused);
  // This second refusal adds no entry to the list.
  fresh.OnUpdateCheck(2, kUpdateStatusRefused);
  EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"refused 1"}));
}

TEST_F(UpdateTriggersTest, RecordInstalledVersion) {
  const CString folder = GetAppDataFolder(L"Norrel/qnupdate/local/", true);
  const std::filesystem::path dir(std::wstring(folder.GetString()));
  // The version file and its archive lie side by side. Recording takes 7 from the XML into the
  // registry and then removes both files.
  WriteBytes(dir / "resdata.xml", "<version ver=\"7\"/>");
  WriteBytes(dir / "resdata.7z", "7z");
  RecordInstalledVersion(L"local", L"resdata");
  CRegisterKey key;
  ASSERT_EQ(key.Create(PackageKeyPath(L"local", L"resdata")), 0);
  CString version;
  key.ReadString(L"curversion", version);
  EXPECT_EQ(version, CString(L"7"));
  EXPECT_FALSE(std::filesystem::exists(dir / "resdata.xml"));
  EXPECT_FALSE(std::filesystem::exists(dir / "resdata.7z"));
  // A version file without a version keeps the old record and the file.
  WriteBytes(dir / "resdata.xml", "<version/>");
  RecordInstalledVersion(L"local", L"resdata");
  key.ReadString(L"curversion", version);
  EXPECT_EQ(version, CString(L"7"));
  EXPECT_TRUE(std::filesystem::exists(dir / "resdata.xml"));
}
