// The base of the client's skinned pop-up dialogs: a borderless dialog with
// a drawn frame (a stretched background with a 33-pixel caption band), the
// site's small icon and the caption at the top left, a close button (and
// optionally a minimise button) at the top right, corners cut where the
// skin is magenta, and dragging by any point of its own surface. Derived
// dialogs add their controls and draw their static content in DrawContent.
#pragma once

#include "BMPButton.h"
#include "BitmapEx.h"
#include "SkinDlg.h"

// A piece of a skin layout; x of a right-aligned element is measured
// leftwards from the client area's right edge.
struct SkinElement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  wchar_t image[256] = {};
};

class CLobbyBaseDlg : public CSkinDlg {
 public:
  static constexpr UINT kCloseId = 2900;
  static constexpr UINT kMinimizeId = 2901;
  static constexpr int kCaptionBand = 33;
  static constexpr int kBottomBand = 13;
  static constexpr int kSideWidth = 4;

  explicit CLobbyBaseDlg(CWnd* parent = nullptr);
  ~CLobbyBaseDlg() override;

  BOOL LoadSkinLayout();
  void SetCaption(const CString& caption) { m_strCaption = caption; }
  const CString& GetCaption() const { return m_strCaption; }

  virtual void DrawContent(CDC*) {}
  virtual int CanClose() { return 1; }

  // 1: close button only; 2: close and minimise.
  int m_nButtonStyle = 1;
  COLORREF m_crCaption = 0;
  int m_bShowIcon = 1;

  const SkinElement& CloseElement() const { return m_elClose; }
  CBMPButton& CloseButton() { return m_btnClose; }
  CBMPButton& MinimizeButton() { return m_btnMin; }

  // The background size read at the first paint of any such dialog.
  static CSize BackgroundSize() { return s_bgSize; }

 protected:
  CSize InitialSize() const override { return CSize(474, 298); }  // 316 x 183 dialog units
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnCloseButton();
  void PlaceButtons();

  HICON m_hIcon = nullptr;
  CString m_strCaption;
  SkinElement m_elBackground;
  SkinElement m_elClose;
  SkinElement m_elMin;
  SkinElement m_elIcon;
  CBitmapEx m_bmpBackground;
  CBitmapEx m_bmpIcon;
  CBMPButton m_btnClose;
  CBMPButton m_btnMin;

 private:
  static CSize s_bgSize;
  static bool s_bgSizeRead;
};
