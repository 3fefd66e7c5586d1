// The base of the skinned dialogs. It counts the modal skinned dialogs that
// are running (the main frame ignores its tray icon while any is open).
#pragma once

#include <platform/window.h>

class CSkinDlg : public CDialog {
 public:
  CSkinDlg() = default;
  explicit CSkinDlg(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

  INT_PTR DoModal() override;

  // Modal skinned dialogs running now (UI thread only).
  static int GetModalCount() { return s_nModalCount; }

 protected:
  // Runs the modal loop with the count raised for exactly its duration.
  INT_PTR RunCountedModal();
  // Starts moving the window with the mouse, as a press on a caption does.
  static void BeginCaptionDrag(HWND hwnd);

 private:
  static int s_nModalCount;
};
