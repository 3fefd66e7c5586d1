// The face windows: the grid page CFacePage, the tab strip of the picker
// (groups on top, face sets below), the face picker CToolFaceDlg with its
// pages, and the recently used faces pop-up CUsedFaceDlg. The catalogue,
// the pages and the recent list are the plain objects of Faces.h; these
// windows draw them and forward the clicks.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <BMPButton.h>
#include <PPToolTip.h>
#include <SkinList.h>
#include <platform/escape.h>
#include <platform/image.h>
#include <platform/window.h>
#include <wnd/RoomControls.h>

#include "ChatRoomContext.h"
#include "Faces.h"

namespace chat {

// Messages of the face windows (beside WM_ROOM_INSERTFACE).
constexpr UINT WM_FACE_CHOSEN = WM_USER + 102;   // page -> parent: wParam the page, lParam its chosen slot
constexpr UINT WM_FACE_LOAD = WM_USER + 191;     // the picker reads its catalogue
constexpr UINT WM_FACE_GROUP = WM_USER + 339;    // group strip chose an item (wParam its index)
constexpr UINT WM_FACE_SET = WM_USER + 340;      // set strip chose an item (wParam its index)
constexpr UINT kHideRecentFacesCommand = 32962;  // to the room: hide the pop-up named in lParam

// The grid of faces, 30-pixel cells.
class CFacePage : public CSkinList {
 public:
  CFacePage();
  ~CFacePage() override;
  // Appends a copy unless a face with the same path is on the page.
  void AddFace(const FaceItem& face);
  void SetFaces(const std::vector<FaceItem>& faces);
  void ClearFaces();
  const std::vector<FaceItem>& Faces() const { return m_faces; }
  int HoverIndex() const { return m_hover; }
  void ResetHover() { m_hover = -1; }
  const FaceItem& Chosen() const { return m_chosen; }
  // What a click at a client point does (the tests' and the mouse's path).
  bool ClickAt(CPoint point);

 protected:
  void DrawItem(CDC* dc, int index, RECT* itemRect) override;
  void DrawBackground(CDC* dc) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;

 private:
  std::vector<FaceItem> m_faces;
  std::vector<std::unique_ptr<platform::Picture>> m_pictures;  // loaded on first drawing
  std::vector<bool> m_tried;
  FaceItem m_chosen;
  int m_hover = -1;
  bool m_tracking = false;
  CPPToolTip m_tip;
};

// The set strip: the room's tab strip drawn with partitions between its
// items and an inset cell for each, the selected one filled.
class CSubTab : public CMainTab {
 protected:
  void DrawBackground(CDC* dc, RECT* rect) override;
  void DrawItem(CDC* dc, int index, int state) override;
};

class CUsedFaceDlg;

// Where the face windows find their files.
struct FaceFiles {
  // Folders searched for "face/face.xml", in order.
  std::vector<CString> catalogueFolders;
  // The picture path of a face's "pic".
  std::function<CString(const CString&)> resolve;
  // The installation's folders and picture lookup.
  static FaceFiles Installed();
};

// The face picker (template 2000): group strip, set strip, the grid and its
// page buttons. A chosen face goes to the target window when one is set,
// else to the room (WM_ROOM_INSERTFACE) and into the recent faces.
class CToolFaceDlg : public CDialog, public IFaceObserver {
 public:
  CToolFaceDlg();
  ~CToolFaceDlg() override;
  void SetRoom(IChatRoom* room) { m_room = room; }
  void SetTargetWindow(HWND target) { m_target = target; }
  void SetRecentFaces(CUsedFaceDlg* recent) { m_recent = recent; }
  // The window whose press opens the picker (the face button): a press on
  // it leaves the open picker alone.
  void SetOpener(HWND opener) { m_opener = opener; }
  // Hides the picker (Escape, a press outside it, another window active).
  void Dismiss();
  void SetFiles(FaceFiles files) { m_files = std::move(files); }
  void OnFacesChanged() override;
  void ShowFaceSet(const CString& name);
  bool IsLoaded() const { return m_catalogue.Loaded(); }
  bool m_bShown = false;

  const FaceCatalogue& Catalogue() const { return m_catalogue; }
  const FacePager& Pager() const { return m_pager; }
  CFacePage& Page() { return m_page; }
  CMainTab& GroupStrip() { return m_groups; }
  CSubTab& SetStrip() { return m_sets; }
  CBMPButton& PreviousButton() { return m_previous; }
  CBMPButton& NextButton() { return m_next; }

 protected:
  CSize InitialSize() const override { return CSize(395, 235); }
  DWORD DialogStyle() const override { return WS_POPUP; }
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnShowWindow(BOOL show, UINT status) override;
  void OnDestroy() override;

 private:
  void ChooseGroup(int index);
  void ShowPage();
  void UpdatePageButtons();
  void HandOn(const FaceItem& face);

  IChatRoom* m_room = nullptr;
  HWND m_target = nullptr;
  HWND m_opener = nullptr;
  // While shown: the picker holds Escape and closes when the user leaves it.
  std::unique_ptr<platform::PopupWatch> m_watch;
  CUsedFaceDlg* m_recent = nullptr;
  FaceFiles m_files;
  mutable std::mutex m_lock;  // the catalogue is read and replaced under it
  FaceCatalogue m_catalogue;
  FacePager m_pager;
  CString m_group = L"-1";
  CFacePage m_page;
  CMainTab m_groups;
  CSubTab m_sets;
  CBMPButton m_previous, m_next;
};

// The recently used faces (template 2000, 121 x 91 above the face button).
class CUsedFaceDlg : public CDialog {
 public:
  CUsedFaceDlg();
  void SetRoom(IChatRoom* room) { m_room = room; }
  // The file; empty: <documents>/morvia/<site id>/<own id>/used_face.xml.
  void SetPath(const CString& path) { m_path = path; }
  void SetResolver(std::function<CString(const CString&)> resolve) { m_resolve = std::move(resolve); }
  CString Path() const;
  void LoadRecentFaces();
  bool SaveRecentFaces();
  // A face chosen in the room toolbar's picker or here.
  void AddRecentFace(const FaceItem& face);
  const RecentFaces& Recent() const { return m_recent; }
  CFacePage& Page() { return m_page; }
  bool m_bShown = false;

 protected:
  CSize InitialSize() const override { return CSize(121, 91); }
  DWORD DialogStyle() const override { return WS_POPUP; }
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  IChatRoom* m_room = nullptr;
  CString m_path;
  std::function<CString(const CString&)> m_resolve;
  RecentFaces m_recent;
  CFacePage m_page;
  static constexpr UINT_PTR kPointerTimer = 1;
  static constexpr int kButtonStrip = 30;
  int m_pointerAway = 0;  // ticks the pointer has been off the pop-up and its button
  bool m_clicked = false;
};

// The room's answer to WM_ROOM_INSERTFACE: a VIP face needs the own user's
// second level 3 or above. The refusal line (type 13), or empty when the
// face may go into the input.
CString InsertFaceRefusal(const TUserData* own, const FaceItem& face);
inline constexpr const wchar_t* kVipFaceRefusal =
    L"<dt><font style=\"font-size:13px\">[系统提示]&nbsp;&nbsp; </font><font style=\"font-size:13px\" "
    L"color=\"#FF0000\" ><a href=?money=1&>您还不能发送会员表情，升级成VIP后才可以使用！</a></font></dt>";

}  // namespace chat
