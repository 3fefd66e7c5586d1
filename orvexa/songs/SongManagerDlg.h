// The song manager ("点歌单"): the members whose lists were fetched on the
// left, the chosen member's songs on the right (the own list with a
// "删除" link on its selected row, another member's list with a "点歌"
// link on every row), the add-song dialog of the own list and the
// song-request dialog with its blessing.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <BMPButton.h>
#include <PromptEdit.h>
#include <SkinList.h>
#include <wnd/BaseDlg.h>
#include <wnd/RoomControls.h>

#include "SongFeature.h"

namespace songs {

inline constexpr UINT WM_SONG_SHOWUSER = WM_USER + 100;  // wParam user id
// The own list's "删除" (the room's song list, its owner tag the user id).
inline constexpr UINT WM_SONG_REMOVE = WM_SONG_DELETE;  // wParam user id, lParam song id
inline constexpr UINT WM_SONG_REQUEST = WM_USER + 102;  // wParam user id, lParam song id
inline constexpr UINT kAddSongCommand = 1028;

// The three lists share their rows' look: 20 pixels, a pale blue selected
// row, black text from x 5, a link zone 50..25 pixels left of the right edge.
class CSongRowList : public CSkinList {
 public:
  CSongRowList();
  int Selection() const { return m_selection; }
  void Select(int index);
  // The link zone of a row (client coordinates).
  CRect LinkZone(int index);
  int Count() const { return m_nItemCount; }
  // A row's text and the colour of its link, as drawn.
  CString ShownText(int index) const { return RowText(index); }
  COLORREF LinkColour() const { return RGB(0, 0, 0); }

 protected:
  // The rows changed: the count, the scroll range and the picture follow.
  void RowsChanged(int count);
  void DrawItem(CDC* dc, int index, RECT* rect) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual CString RowText(int index) const = 0;
  // The link text of a row, empty for none.
  virtual CString RowLink(int index) const = 0;
  // A click (left or right) at a row; the list decides.
  virtual void OnRowClick(int index, bool left, bool inLink) = 0;
  int m_selection = -1;
};

class CUserList : public CSongRowList {
 public:
  void SetSingers(const std::vector<SingerItem>& singers);
  void SelectUser(std::int32_t userId);
  const std::vector<SingerItem>& Rows() const { return m_rows; }

 protected:
  CString RowText(int index) const override;
  CString RowLink(int) const override { return CString(); }  // the singers' rows carry no link
  void OnRowClick(int index, bool left, bool inLink) override;

 private:
  std::vector<SingerItem> m_rows;
};

// A list of one member's songs, each row numbered from 1.
class CSongTitleList : public CSongRowList {
 public:
  void SetSongs(std::int32_t userId, const std::vector<SongItem>& songs);
  const std::vector<SongItem>& Rows() const { return m_rows; }

 protected:
  CString RowText(int index) const override;
  std::int32_t m_userId = -1;
  std::vector<SongItem> m_rows;
};

// Another member's list: "点歌" on every row.
class CSingerSongList : public CSongTitleList {
 protected:
  CString RowText(int index) const override;
  CString RowLink(int) const override { return L"点歌"; }
  void OnRowClick(int index, bool left, bool inLink) override;
};

class CAddSongDlg : public CBaseDlg {
 public:
  explicit CAddSongDlg(CWnd* parent);
  void SetRoom(SongFeature* feature) { m_feature = feature; }
  CPromptEdit& NameBox() { return m_name; }
  // "确定": an empty name is refused with a message; otherwise the request
  // goes out and the dialog hides. True when it went out.
  bool Accept();
  const CString& LastName() const { return m_lastName; }
  // Enter (of either key) is "确定", once: the key is used up here, so the
  // dialog's default button does not take it as a second "确定".
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override { ShowWindow(SW_HIDE); }
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  SongFeature* m_feature = nullptr;
  CPromptEdit m_name;
  CBMPButton m_ok, m_cancel;
  CString m_lastName;
};

class CSendSongDlg : public CBaseDlg {
 public:
  explicit CSendSongDlg(CWnd* parent);
  void SetRoom(SongFeature* feature) { m_feature = feature; }
  void SetSong(const SingerItem& recipient, std::int32_t songId, const CString& songName);
  CPromptEdit& Blessing() { return m_blessing; }
  // "发送": the words prop goes to the recipient and the dialog hides.
  void Send();
  const SingerItem& Recipient() const { return m_recipient; }
  const CString& SongName() const { return m_song; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override { ShowWindow(SW_HIDE); }
  void OnSize(UINT type, int cx, int cy) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  SongFeature* m_feature = nullptr;
  CBMPButton m_send, m_cancel;
  CPromptEdit m_blessing;
  CString m_song;
  std::int32_t m_songId = 0;
  SingerItem m_recipient{L"", -1};
};

class CSongManagerDlg : public CBaseDlg, public ISongWindow {
 public:
  CSongManagerDlg(CWnd* parent, SongFeature& feature);
  ~CSongManagerDlg() override;

  // ISongWindow
  void ShowUserSongs(std::int32_t userId) override;
  void AppendOwnSong(const SongItem& song) override;
  void RemoveOwnSong(std::int32_t songId) override;
  void ShowManager() override;

  CUserList& Singers() { return m_users; }
  ::CMySongList& OwnSongs() { return m_own; }
  CSingerSongList& OtherSongs() { return m_other; }
  CBMPButton& AddButton() { return m_add; }
  CAddSongDlg& AddDialog() { return *m_addDlg; }
  CSendSongDlg& RequestDialog() { return *m_sendDlg; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnClose() override { ShowWindow(SW_HIDE); }
  void OnSize(UINT type, int cx, int cy) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  void OpenRequest(std::int32_t userId, std::int32_t songId);

  SongFeature& m_feature;
  CBMPButton m_add;
  CUserList m_users;
  ::CMySongList m_own;
  CSingerSongList m_other;
  std::unique_ptr<CAddSongDlg> m_addDlg;
  std::unique_ptr<CSendSongDlg> m_sendDlg;
};

}  // namespace songs
