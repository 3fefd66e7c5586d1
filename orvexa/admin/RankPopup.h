// The room's rank pop-up: a borderless 377 x 445 window with two tabs, the
// room's rich list (the lists the room server sends) and the hosts' daily
// scores, which it fetches as JSON from the site's "ZhuchiTopScoreDay"
// page on a worker thread. It hides itself when it loses activation; as a
// dialog, Escape hides it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <platform/cstring.h>
#include <platform/window.h>

namespace admin {

inline constexpr UINT kWmHostRankAnswer = WM_USER + 1202;

struct RankItem {
  std::int64_t userId = 0;
  std::wstring name;
  std::int64_t value = 0;
  int level = 0;
};
struct RankList {
  std::uint32_t number = 0;
  std::uint32_t kind = 0;  // only kind 0 is drawn
  std::vector<RankItem> items;
};
struct HostRankItem {
  std::int32_t userId = 0;
  std::wstring nickname;
  std::int32_t score = 0;
  std::int32_t level = 0;
};

// The host list of an answer: empty unless it is JSON with "Code" 10000 and
// a "Data" array; members of the wrong type read as 0 or empty.
std::vector<HostRankItem> ParseHostRankAnswer(const std::string& body);
// The request's address: the site value followed by the room id; empty
// without a value.
CString HostRankUrl(const CString& siteValue, int roomId);
// A new request is due when none was made or the last is older than 59999 ms.
bool HostRankRequestDue(std::uint64_t lastMs, std::uint64_t nowMs);
// The top of row i: 48 + 41 i.
inline int RankRowTop(int row) { return 48 + 41 * row; }

// The finished request, handed to the window by its worker.
struct HostRankAnswer {
  bool ok = false;
  std::string body;
};

class CRoomRankWnd : public CDialog {
 public:
  CRoomRankWnd();
  ~CRoomRankWnd() override;
  BOOL CreatePopup(CWnd* owner);
  void SetRankItems(const std::vector<RankList>& lists) { m_rich = lists; }
  const std::vector<RankList>& RankItems() const { return m_rich; }
  // The host list's address (site value + room id); set by the room.
  void SetHostRankUrl(const CString& url) { m_url = url; }
  // Starts the request on a worker; the answer comes as kWmHostRankAnswer.
  void RequestHostRank();
  std::uint64_t LastRequestMs() const { return m_lastRequestMs; }
  // No request yet, or the last one is more than a minute old.
  bool HostRankDue() const;
  int CurrentTab() const { return m_tab; }
  void ClickAt(CPoint point);
  const std::vector<HostRankItem>& HostList() const { return m_hosts; }
  // Answers handled so far (tests wait on it).
  int AnswersTaken() const { return m_answers; }
  // Whether the shown tab still waits for its lists (the room's rank
  // message for the rich list, the web answer for the hosts' list).
  bool Loading() const { return m_tab == 0 ? m_rich.empty() : m_answers == 0; }

 protected:
  CSize InitialSize() const override;
  DWORD DialogStyle() const override { return WS_POPUP; }
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void TakeAnswer(const HostRankAnswer& answer);
  std::vector<RankList> m_rich;
  std::vector<HostRankItem> m_hosts;
  CString m_url;
  int m_tab = 0;
  std::uint64_t m_lastRequestMs = 0;
  int m_answers = 0;
};

}  // namespace admin
