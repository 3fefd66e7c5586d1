#include "settings/AudioPage.h"

#include "Devices.h"

int CAudioPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CSettingsPage::OnCreate(cs) == -1) return -1;
  const std::pair<CComBoxEx*, UINT> lists[] = {{&m_input, kInputId}, {&m_output, kOutputId}};
  int y = 40;
  for (const auto& [list, id] : lists) {
    list->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(CPoint(110, y), CSize(210, 20)), this,
                 id);
    list->SetArrowBitmap(L"controls/combox/default.bmp");
    y += 40;
  }
  m_wizardButton.Create(nullptr, L"语音测试向导", WS_CHILD | WS_VISIBLE, CRect(CPoint(110, 130), CSize(100, 23)), this,
                        kWizardId);
  m_wizardButton.SetBitmap(L"Settings/btnWizard.bmp", 4);
  m_wizard.Create(this);
  m_wizard.ShowWindow(SW_HIDE);
  FillDevices();
  return 0;
}

void CAudioPage::OnDestroy() {
  if (m_wizard.GetSafeHwnd()) m_wizard.DestroyWindow();
  CSettingsPage::OnDestroy();
}

void CAudioPage::FillDevices() {
  for (const qnmedia::DeviceEntry& entry : qnmedia::EnumerateDevices())
    if (!entry.video) m_input.AddString(CString(entry.name.c_str()));
  m_output.AddString(L"默认声音输出设备");
  for (CComBoxEx* list : {&m_input, &m_output})
    if (list->GetCount() > 0) list->SetCurSel(0);
}

void CAudioPage::DrawPage(CDC& dc) {
  dc.TextOut(24, 44, L"声音输入设备：");
  dc.TextOut(24, 84, L"声音输出设备：");
}

BOOL CAudioPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kWizardId) {
    m_wizard.Open();
    return TRUE;
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

LRESULT CAudioPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTINGS_DEVICE) {
    // The wizard's choice shows in this page's list of the same kind.
    CComBoxEx& list = wParam == 1 ? m_input : m_output;
    if (static_cast<int>(lParam) < list.GetCount()) list.SetCurSel(static_cast<int>(lParam));
    return 0;
  }
  return CSettingsPage::WindowProc(message, wParam, lParam);
}
