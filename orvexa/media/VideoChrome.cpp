/*
 * Draws and sets up the parts of a video window through free functions that keep no state between
 * calls and work on the objects they are passed. Surfaces and bars are prepared hidden;
 * ShowBarMediaState later carries the outcome of ApplyMediaState onto a bar's buttons.
 */
#include "VideoChrome.h"

#include <core/AppConfig.h>

namespace media {

CString NameWithId(const CString& name, const CString& idText) {
  CString text;
  text.Format(L"%s(%s)", name.GetString(), idText.GetString());
  return text;
}

void DrawNameStrip(CDC& dc, const CString& text, const CRect& strip, COLORREF colour) {
  CRect box = strip;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(colour);
  dc.DrawText(text, &box, kNameStripFormat);
}

void DrawHalfSlicedPicture(platform::Graphics& g, const platform::Picture* bg, int W, int H) {
  if (!bg) return;
  const int w = static_cast<int>(bg->GetWidth()), h = static_cast<int>(bg->GetHeight());
  // A 100 by 60 picture over a 300 by 200 window gives unscaled corners of 50 by 30, edges
  // stretched over the remaining 200 or 140 pixels, and pixel (50, 30) filling the 200 by 140
  // centre.
  const int cw = w / 2, ch = h / 2;
  g.DrawImage(bg, 0, 0, cw, ch, 0, 0, cw, ch);
  g.DrawImage(bg, W - cw, 0, cw, ch, w - cw, 0, cw, ch);
  g.DrawImage(bg, 0, H - ch, cw, ch, 0, h - ch, cw, ch);
  g.DrawImage(bg, W - cw, H - ch, cw, ch, w - cw, h - ch, cw, ch);
  g.DrawImage(bg, cw, 0, W - 2 * cw, ch, cw, 0, 1, ch);
  g.DrawImage(bg, cw, H - ch, W - 2 * cw, ch, cw, h - ch, 1, ch);
  g.DrawImage(bg, 0, ch, cw, H - 2 * ch, 0, ch, cw, 1);
  g.DrawImage(bg, W - cw, ch, cw, H - 2 * ch, w - cw, ch, cw, 1);
  g.DrawImage(bg, cw, ch, W - 2 * cw, H - 2 * ch, cw, ch, 1, 1);
}

CString VideoPlaceholderPhoto(bool big) {
  CString photo;
  photo.Format(L"%s%s%s", MediaSkinPath(L"").GetString(), g_pAppConfig ? g_pAppConfig->m_strSiteId.GetString() : L"",
               big ? L"/videoPhoto_big.jpg" : L"/videoPhoto.jpg");
  return photo;
}

void PrepareVideoSurface(CVideoPhotoWnd& surface, HWND notify, bool bigPhoto) {
  surface.SetPlaceholder(VideoPlaceholderPhoto(bigPhoto));
  surface.SetNotifyWindow(notify);
  surface.ShowWindow(SW_HIDE);
}

void PrepareVideoBar(CVideoLayerWnd& bar, VideoWndInterface* owner) {
  bar.SetOwnerInterface(owner);
  bar.ShowWindow(SW_HIDE);
  const int tips[4] = {10516, 10517, 10518, 10519};
  // Button ids run from 1 to 4, which the bar's WM_COMMAND handling maps to pop-out, video, sound
  // and snapshot.
  for (int i = 0; i < 4; ++i) bar.SetButtonTip(i + 1, GetAppString(tips[i]));
}

void ShowBarMediaState(CVideoLayerWnd& bar, const MediaStateOutcome& outcome) {
  if (!bar.GetSafeHwnd()) return;
  bar.SetButtonImage(2, MediaSkinPath(outcome.videoPicture));
  bar.SetButtonImage(3, MediaSkinPath(outcome.soundPicture));
  // The tip is 0 when ClosedLook has just closed an open switch; the button then keeps its old
  // tip.
  if (outcome.videoTip) bar.SetButtonTip(2, GetAppString(outcome.videoTip));
  if (outcome.soundTip) bar.SetButtonTip(3, GetAppString(outcome.soundTip));
}

void ShowInFloat(CFloatVideoDlg& dialog, HWND lend, const CString& idText, const CString& name) {
  dialog.SetVideoSurface(lend);
  if (lend) dialog.AttachSurface();
  dialog.SetUser(idText, name);
  dialog.ShowWindow(SW_SHOW);
}

void StartCaptionDrag(CWnd& wnd) {
  CPoint cursor;
  ::GetCursorPos(&cursor);
  // WM_NCLBUTTONDOWN carries screen coordinates, so the cursor position goes in unconverted.
  wnd.PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

std::optional<LRESULT> HandleFrameMessage(UINT message, const std::function<void()>& layout,
                                          const std::function<void()>& paint) {
  switch (message) {
    case WM_SIZE:
      layout();
      return std::nullopt;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      // Answering 0 skips the default handling, so the callback itself has to validate the window,
      // as a CPaintDC does, or WM_PAINT keeps coming.
      paint();
      return 0;
    default:
      return std::nullopt;
  }
}

}  // namespace media
