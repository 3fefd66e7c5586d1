/*
 * Lays out the audio page and turns clicks and slider moves into messages for other windows.
 * OnCreate builds the lists, sliders, button and hidden wizard, then fills the device lists;
 * DrawPage paints the labels and the two checks from masterOn and micOn. A click on a check flips
 * its flag, repaints it and posts the change to the parent. WindowProc takes the wizard's device
 * choice and offers other messages to the slider forwarding before the base class sees them.
 */
#include "settings/AudioPage.h"
#include "MediaDevices.h"

#include <platform/dc.h>

#include "Devices.h"
#include "FontCreator.h"
#include "settings/MixerPages.h"

namespace {

// The page's layout: the two device lists with their labels above them, the
// master and microphone checks with their sliders, the tip and the wizard.
constexpr CPoint kInputList(27, 38), kOutputList(27, 108);
constexpr CPoint kMasterCheck(27, 175), kMicCheck(27, 202);
// Each slider starts 28 right of its check's left edge, 8 clear of the 20 wide picture, and 5
// below the check's top.
constexpr CPoint kMasterSlider(55, 180), kMicSlider(55, 207);
constexpr CSize kSliderSize(138, 12);
constexpr CPoint kTip(27, 250), kWizardButton(27, 274);
constexpr int kCheckWidth = 20, kCheckHeight = 20;

}  // namespace

CSkinSlider* CAudioPage::Slider(UINT id) {
  if (id == kMasterId) return &m_master;
  if (id == kMicId) return &m_mic;
  return nullptr;
}

CRect CAudioPage::MasterCheckRect() const { return CRect(kMasterCheck, CSize(kCheckWidth, kCheckHeight)); }
CRect CAudioPage::MicCheckRect() const { return CRect(kMicCheck, CSize(kCheckWidth, kCheckHeight)); }

void CAudioPage::SetChecks(BOOL master, BOOL mic) {
  masterOn = master;
  micOn = mic;
  // Before the window exists the values are only stored; DrawPage reads them at the first paint.
  if (m_hWnd) Invalidate(FALSE);
}

int CAudioPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CSettingsPage::OnCreate(cs) == -1) return -1;
  SetKeyAreas({MasterCheckRect(), MicCheckRect()});
  const std::pair<CComBoxEx*, UINT> lists[] = {{&m_input, kInputId}, {&m_output, kOutputId}};
  for (const auto& [list, id] : lists) {
    list->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                 CRect(id == kInputId ? kInputList : kOutputList, CSize(300, 20)), this, id);
    list->SetArrowBitmap(L"controls/combox/default.bmp");
  }
  CreateSettingsSlider(m_master, this, CRect(kMasterSlider, kSliderSize), kMasterId);
  CreateSettingsSlider(m_mic, this, CRect(kMicSlider, kSliderSize), kMicId);
  m_wizardButton.Create(nullptr, L"语音测试向导", WS_CHILD | WS_VISIBLE, CRect(kWizardButton, CSize(100, 23)), this,
                        kWizardId);
  m_wizardButton.SetBitmap(L"Settings/btnWizard.bmp", 4);
  m_wizard.Create(this);
  m_wizard.ShowWindow(SW_HIDE);
  // The Tab key goes down the page: the two lists, the checks under them,
  // then the sliders beside the checks and the wizard.
  KeyAreasAfter(&m_output);
  LoadSkinPicture(m_checkSound, L"checkSound.bmp");
  LoadSkinPicture(m_checkMic, L"checkMic.bmp");
  FillDevices();
  return 0;
}

void CAudioPage::OnDestroy() {
  // The wizard was created as a child of this page, so it goes first, while the page's own window
  // still exists.
  if (m_wizard.GetSafeHwnd()) m_wizard.DestroyWindow();
  CSettingsPage::OnDestroy();
}

void CAudioPage::FillDevices() {
  // Video entries are skipped, so positions here count the audio entries only: with microphone,
  // camera, microphone, the second microphone stands at 1, not 2.
  for (const qnmedia::DeviceEntry& entry : lobbymedia::Api().enumerateDevices())
    if (!entry.video) m_input.AddString(CString(entry.name.c_str()));
  // The output list holds this one fixed entry; the enumerated devices go to the input list alone.
  m_output.AddString(L"默认声音输出设备");
  for (CComBoxEx* list : {&m_input, &m_output})
    if (list->GetCount() > 0) list->SetCurSel(0);
}

void CAudioPage::DrawPage(CDC& dc) {
  dc.SetTextColor(RGB(6, 32, 47));
  CFontCreator* fonts = CFontCreator::Instance();
  HGDIOBJ old = dc.SelectObject(fonts->Bold12());
  dc.TextOut(kInputList.x, kInputList.y - 28, L"请选择您的音频输入设备");
  dc.TextOut(kOutputList.x, kOutputList.y - 28, L"请选择您的音频输出设备");
  dc.TextOut(kMasterCheck.x, kMasterCheck.y - 25, L"音频输入/输出调节");
  dc.SelectObject(fonts->Normal12());
  dc.TextOut(kTip.x, kTip.y, L"提示：请对着麦克风说话，进行试听测试。");
  dc.SelectObject(old);
  // Each check is a strip of two halves: left when on, right when off.
  const struct {
    CBitmapEx* picture;
    CPoint at;
    BOOL on;
  } checks[] = {{&m_checkSound, kMasterCheck, masterOn}, {&m_checkMic, kMicCheck, micOn}};
  // A picture without width has not been loaded and is skipped. An off check copies the strip from
  // x = 20, one check width in.
  for (const auto& c : checks)
    if (c.picture->GetSize().cx > 0)
      c.picture->DrawTransparent(&dc, c.at.x, c.at.y, kCheckWidth, kCheckHeight, c.on ? 0 : kCheckWidth);
}

void CAudioPage::OnLButtonDown(UINT flags, CPoint point) {
  const struct {
    CRect rect;
    BOOL* state;
    int line;
  } checks[] = {{MasterCheckRect(), &masterOn, kSettingsLineMaster},
                {MicCheckRect(), &micOn, kSettingsLinePlaybackMic}};
  // The rectangles do not overlap: PtInRect leaves out the bottom edge, so the master check takes
  // y 175 to 194 and the microphone check starts at 202. One click flips at most one of them.
  for (const auto& c : checks)
    if (c.rect.PtInRect(point)) {
      *c.state = *c.state ? FALSE : TRUE;
      InvalidateRect(c.rect, FALSE);
      // The message carries "muted", the reverse of the check: switching a check off sends 1,
      // switching it on sends 0.
      if (CWnd* parent = GetParent()) parent->PostMessage(WM_SETTINGS_MUTE, c.line, *c.state ? 0 : 1);
    }
  CSettingsPage::OnLButtonDown(flags, point);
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
    // A position past the end leaves the selection alone: choice 1 for an output list of one entry
    // fails 1 < 1.
    if (static_cast<int>(lParam) < list.GetCount()) list.SetCurSel(static_cast<int>(lParam));
    return 0;
  }
  // This runs ahead of the base class, and a notice that was forwarded ends here.
  if (ForwardSliderNotice(*this, message, wParam, lParam)) return 0;
  return CSettingsPage::WindowProc(message, wParam, lParam);
}
