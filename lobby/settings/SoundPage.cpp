/*
 * Builds and paints a settings page from one layout table, so the sliders, the source list and the
 * drawn texts take their places from the same entries. A click on the boost switch flips a flag,
 * repaints the switch and posts the new state to the parent; a changed recording source is posted
 * likewise. Slider notices are offered to a forwarder in WindowProc before the base class sees
 * them. The flags behind the line checks are only read here, when the page is painted.
 */
#include "settings/SoundPage.h"

#include <platform/dc.h>

#include "FontCreator.h"
#include "settings/MixerPages.h"

namespace {

// Entries of zero size only anchor a heading, and a null text marks the place of a slider or of
// the list.
struct Entry {
  int x, y, width, height;
  const wchar_t* text;
};

// The page's layout: headings, line labels with their check pictures, the
// sliders, the boost switch and the recording source list.
constexpr Entry kLayout[15] = {
    {27, 18, 0, 0, L"请根据您的需要进行选择："},
    {27, 85, 0, 0, L"播放源控制"},
    {27, 108, 40, 20, L"总音量"},
    {94, 113, 138, 12, nullptr},
    {27, 136, 40, 20, L"伴  奏"},
    {94, 141, 138, 12, nullptr},
    {27, 164, 40, 20, L"麦克风"},
    {94, 169, 138, 12, nullptr},
    {242, 163, 44, 22, L"加强"},
    {27, 213, 0, 0, L"录音源控制"},
    {27, 236, 40, 20, L"混声器"},
    {94, 241, 138, 12, nullptr},
    {27, 264, 40, 20, L"麦克风"},
    {94, 269, 138, 12, nullptr},
    {27, 40, 300, 150, nullptr},
};
constexpr int kBoostEntry = 8;
// Sliders 4101..4105 and the entries they sit at.
constexpr int kSliderEntry[5] = {3, 5, 7, 11, 13};

CRect EntryRect(int i) { return CRect(CPoint(kLayout[i].x, kLayout[i].y), CSize(kLayout[i].width, kLayout[i].height)); }

}  // namespace

// The distance from kMasterId is the array index: 4103 gives m_sliders[2]. The range is tested
// first because the subtraction is unsigned, and an id below 4101 would wrap to a huge index.
CSkinSlider* CSoundPage::Slider(UINT id) {
  if (id < kMasterId || id > kRecordMicId) return nullptr;
  return &m_sliders[id - kMasterId];
}

int CSoundPage::GetRecordSourceSel() const {
  return const_cast<CComBoxEx&>(m_sources).GetSafeHwnd() ? m_sources.GetCurSel() : -1;
}

// The entry is 44 pixels wide; the left 22 hold the picture and take the click, and the caption
// starts right after them.
CRect CSoundPage::BoostRect() const {
  const Entry& e = kLayout[kBoostEntry];
  return CRect(CPoint(e.x, e.y), CSize(e.width / 2, e.height));
}

int CSoundPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CSettingsPage::OnCreate(cs) == -1) return -1;
  SetKeyAreas({BoostRect()});  // the line checks are shown only
  // Slider i gets the id 4101 + i, the mapping that Slider() reverses.
  for (int i = 0; i < 5; ++i)
    CreateSettingsSlider(m_sliders[i], this, EntryRect(kSliderEntry[i]), kMasterId + static_cast<UINT>(i));
  // The entry's height is the dropped list's; the closed box is one row high.
  m_sources.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                   CRect(CPoint(kLayout[14].x, kLayout[14].y), CSize(kLayout[14].width, 20)), this,
                   kRecordSourceListId);
  m_sources.SetArrowBitmap(L"controls/combox/default.bmp");
  LoadSkinPicture(m_checkSound, L"checkSound.bmp");
  LoadSkinPicture(m_checkMusic, L"checkMusic.bmp");
  LoadSkinPicture(m_checkMic, L"checkMic.bmp");
  LoadSkinPicture(m_checkBoost, L"checkMulti.bmp");
  return 0;
}

void CSoundPage::DrawPage(CDC& dc) {
  dc.SetTextColor(RGB(6, 32, 47));
  CFontCreator* fonts = CFontCreator::Instance();
  HGDIOBJ old = dc.SelectObject(fonts->Bold12());
  for (int i : {0, 1, 9}) dc.TextOut(kLayout[i].x, kLayout[i].y, kLayout[i].text);
  dc.SelectObject(fonts->Normal12());
  for (int i : {2, 4, 6, 10, 12}) dc.TextOut(kLayout[i].x, kLayout[i].y + 4, kLayout[i].text);
  const Entry& b = kLayout[kBoostEntry];
  dc.TextOut(b.x + b.width / 2, b.y + 5, b.text);
  dc.SelectObject(old);
  // The line checks: left half on, right half off (shown only).
  const struct {
    int entry;
    CBitmapEx* picture;
    BOOL on;
  } checks[] = {{2, &m_checkSound, masterOn}, {4, &m_checkMusic, musicOn}, {6, &m_checkMic, micOn}};
  for (const auto& c : checks) {
    // A picture holds its two states side by side, so half its width is one state and the source
    // offset picks which. A width of 0 draws nothing.
    const int half = c.picture->GetSize().cx / 2;
    if (half > 0)
      c.picture->DrawTransparent(&dc, kLayout[c.entry].x + 40, kLayout[c.entry].y, half, kLayout[c.entry].height,
                                 c.on ? 0 : half);
  }
  // The boost switch: right half on, left half off.
  const int half = m_checkBoost.GetSize().cx / 2;
  if (half > 0) m_checkBoost.DrawTransparent(&dc, b.x, b.y, half, b.height, boost ? half : 0);
}

void CSoundPage::OnLButtonDown(UINT flags, CPoint point) {
  if (BoostRect().PtInRect(point)) {
    boost = boost ? FALSE : TRUE;
    InvalidateRect(BoostRect(), FALSE);
    if (CWnd* parent = GetParent()) parent->PostMessage(WM_SETTINGS_BOOST, 0, boost);
  }
  CSettingsPage::OnLButtonDown(flags, point);
}

BOOL CSoundPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kRecordSourceListId && HIWORD(wParam) == CBN_SELCHANGE) {
    const int position = m_sources.GetCurSel();
    // Choosing the same position again is not reported. m_sourceChoice starts at -1, so a first
    // choice of position 0 is still posted.
    if (position != m_sourceChoice) {
      m_sourceChoice = position;
      if (CWnd* parent = GetParent()) parent->PostMessage(WM_SETTINGS_RECORDSOURCE, 1, position);
    }
    return TRUE;
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

LRESULT CSoundPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A notice the forwarder takes ends here and never reaches the base class.
  if (ForwardSliderNotice(*this, message, wParam, lParam)) return 0;
  return CSettingsPage::WindowProc(message, wParam, lParam);
}
