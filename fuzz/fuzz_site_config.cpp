// The site files of an installation (partner.ini, app.ini, skin.conf) are
// edited by partners and by hand: any bytes in them must load into the
// configuration with the documented limits and defaults, never a fault.
#include <filesystem>
#include <string>

#include <platform/registry.h>

#include "CoreSupport.h"
#include "core/AppConfig.h"

namespace {

bool IsWebColour(const CString& text) {
  if (text.GetLength() != 7 || text[0] != L'#') return false;
  for (int i = 1; i < 7; ++i)
    if (!std::iswxdigit(static_cast<wint_t>(text[i]))) return false;
  return true;
}

// The installation's resource folder, pointed into the temporary folder.
const std::string& ResourceFolder() {
  static const std::string folder = [] {
    const std::string made = fuzz::TempFolder() + "/resources/";
    std::filesystem::create_directories(made);
    CAppConfig::SetResourceFolderOverride(CString(std::wstring(made.begin(), made.end())));
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TrimLog();
  fuzz::Input input(data, size);
  const uint8_t mode = input.Byte();
  // Each file is a part of the input; a file whose bit is clear is missing.
  const char* const kFiles[] = {"app.ini", "partner.ini", "skin.conf"};
  for (int i = 0; i < 3; ++i) {
    const std::string path = ResourceFolder() + kFiles[i];
    const std::string_view part = input.Part();
    if (mode & (1 << i))
      fuzz::WriteFile(path, part);
    else
      std::filesystem::remove(path);
  }
  // A fresh registry store each run, so that no value of a run before
  // (the domain above all) stands in for the files'.
  std::filesystem::remove(fuzz::TempFolder() + "/registry.ini");
  platform::ReloadRegistry();

  CAppConfig config;
  g_pAppConfig = &config;
  const int result = config.Load();
  FUZZ_CHECK(result == 0 || result == -1);
  FUZZ_CHECK((result == 0) == (!config.m_strSiteId.IsEmpty() && !config.m_strPlat.IsEmpty()));
  // Fixed buffers of the site values cut them to size.
  FUZZ_CHECK(config.m_strSiteId.GetLength() <= 31);
  FUZZ_CHECK(config.m_strPlat.GetLength() <= 31);
  FUZZ_CHECK(config.m_strSiteName.GetLength() <= 31);
  FUZZ_CHECK(config.m_strLoginAddr.GetLength() <= 254);
  for (COLORREF c : {config.m_clrLobbyBack, config.m_clrLobbyTreeBack, config.m_clrLobbyTreeRed, config.m_clrRoomBack,
                     config.m_clrRoomBorder, config.m_clrHtmlBack, config.m_clrHtmlScrollBar})
    FUZZ_CHECK(c <= 0xFFFFFF);
  // A load stopped by a missing site id or platform ends the start-up before
  // the page colours are read; a completed one always has both.
  if (result == 0) FUZZ_CHECK(IsWebColour(config.m_strHtmlBack) && IsWebColour(config.m_strHtmlScrollBar));

  // What the rest of the client asks of a loaded configuration.
  CString out;
  config.FindResource(out, L"gift", L"1a.gif", true);
  config.GetHeadResource(out, L"2.gif", true);
  config.GetHeadImageUrl(3);
  config.GetValue(L"login");
  for (HostRole role : {HostRole::MainSite, HostRole::RoomHost, HostRole::NewsHost, HostRole::ServiceHost})
    HostForRole(role, config.m_strDomain);
  for (int id : {10003, 10010, 10011, 10012, 10013, 10014, 10021, 10370, 10557}) GetAppString(id);
  GetVersionText();
  GetFaceImageHtml(L"1");
  GetPromptIconHtml();
  config.LoadSkinColors();
  g_pAppConfig = nullptr;
  return 0;
}
