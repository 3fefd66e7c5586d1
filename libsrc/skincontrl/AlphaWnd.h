// Three small pop-up windows: CAlphaWnd, a layered pop-up drawn with
// per-pixel alpha from a picture file (the guide and logo overlays derive
// from it and draw over the picture in OnDrawLayer); CBalloonTipCtrl, a
// yellow balloon showing one line at a point for five seconds or until the
// user clicks or types; CMyTip, a tip for a set of tool windows shown after
// a short delay and hidden two seconds later. Shapes in TipLogic.h.
#pragma once

#include <map>
#include <memory>

#include <platform/image.h>
#include <platform/window.h>

// Loads a picture file; logs "open file failed,path=%s" and answers false
// (out null) when it does not load.
bool LoadGdiplusImage(const CString& path, std::unique_ptr<platform::Picture>* out);

class CAlphaWnd : public CWnd {
 public:
  CAlphaWnd();
  ~CAlphaWnd() override;

  // cx / cy -1: the picture's own size.
  BOOL Create(CWnd* parent, const CString& imagePath, const CString& text, int cx, int cy, const RECT& rect);
  // Draws the picture (read again from its file) into a 32-bit buffer,
  // lets OnDrawLayer add to it, and shows it as the window's content.
  void UpdateLayered();

  std::unique_ptr<platform::Picture> m_pImage;
  int m_nWidth = 0;
  int m_nHeight = 0;
  CString m_strText;
  BYTE m_nAlpha = 255;
  CString m_strImagePath;

 protected:
  virtual void OnDrawLayer(CDC* buffer, HBITMAP bufferBitmap);
  void OnPaint() override;
  void OnDestroy() override;
};

class CBalloonTipCtrl : public CWnd {
 public:
  CBalloonTipCtrl();
  ~CBalloonTipCtrl() override;

  BOOL Create(CWnd* owner);
  void ShowTip(POINT point, const CString& text);
  // Hides the balloon on clicks, key presses and wheel turns; TRUE for
  // every message while the balloon has a window.
  BOOL RelayEvent(MSG* msg);
  BOOL PreTranslateMessage(MSG* msg) override;

  const CString& GetText() const { return m_strText; }
  int GetTipWidth() const { return m_nWidth; }

  HWND m_hOwner = nullptr;
  CString m_strText;
  CBrush m_brFrame;
  int m_nWidth = -1;
  POINT m_ptTip{0, 0};
  CRgn m_rgnFrame;

 protected:
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
};

class CMyTip : public CWnd {
 public:
  CMyTip();
  ~CMyTip() override;

  // The tip's pop-up window, owned by the owner's window.
  BOOL Create(CWnd* owner);
  void AddTool(CWnd* tool, const CString& text);
  void ShowTip(CWnd* tool, const POINT* point);

  const CString& GetCurrentText() const { return m_strCurrent; }
  size_t ToolCount() const { return m_tools.size(); }

  CString m_strClass;
  UINT m_nHideDelay = 2000;
  UINT m_nInitialDelay = 500;
  POINT m_ptAnchor{0, 0};
  CString m_strCurrent;
  CFont m_font;
  UINT_PTR m_nTimer101 = 0;
  UINT_PTR m_nTimer100 = 0;
  std::map<HWND, CString> m_tools;

 protected:
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  SIZE MeasureText(CDC* dc);
};
