/*
 * Shows a pop-up with two ranking tabs, one drawn from lists held in memory and one fetched over
 * HTTP. A click on the second tab head starts a detached worker if the last request is old enough;
 * the worker posts its answer to the window, WindowProc takes it over, and TakeAnswer parses it
 * into the list that OnPaint draws. The worker touches no member of the window object, so the
 * lists need no lock.
 */
#include "RankPopup.h"

#include <json/json.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "uiskin/Logger.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"

#include <BitmapPool.h>
#include <FontCreator.h>
#include <GifImage.h>
#include <members/MemberBmpMgr.h>
#include <platform/image.h>
#include <platform/codepage.h>

namespace admin {

namespace {

constexpr int kRankWidth = 377;
constexpr int kRankHeight = 445;

// The steady clock does not jump when the system time is changed, so differences between two
// readings stay usable.
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Unreadable JSON, a root that is no object, a Code other than 10000 and a Data that is no array
// all give an empty list, so the caller cannot tell a refusal from a ranking without entries.
std::vector<HostRankItem> ParseHostRankAnswer(const std::string& body) {
  std::vector<HostRankItem> list;
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  std::istringstream in(body);
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return list;
  const Json::Value& code = root["Code"];
  const Json::Value& data = root["Data"];
  if (!code.isIntegral() || code.asInt64() != 10000 || !data.isArray()) return list;
  for (const Json::Value& e : data) {
    HostRankItem item;
    if (e.isObject()) {
      // A missing key reads as a null value, which fails the type test and leaves the field at its
      // default; the same holds for the three fields below.
      if (e["idx"].isIntegral()) item.userId = static_cast<std::int32_t>(e["idx"].asInt64());
      if (e["nickname"].isString()) item.nickname = platform::FromUtf8(e["nickname"].asString());
      if (e["score"].isIntegral()) item.score = static_cast<std::int32_t>(e["score"].asInt64());
      if (e["level"].isIntegral()) item.level = static_cast<std::int32_t>(e["level"].asInt64());
    }
    // Added even when the entry was no object, because the position in the list is the rank:
    // dropping one would move all later hosts up.
    list.push_back(std::move(item));
  }
  return list;
}

CString HostRankUrl(const CString& siteValue, int roomId) {
  if (siteValue.IsEmpty()) return CString();
  CString url;
  // The room number is put straight on the end, so the site value must already finish where the
  // number belongs.
  url.Format(L"%s%d", siteValue.GetString(), roomId);
  return url;
}

// A lastMs of 0 means no request yet. Otherwise a full minute must have passed: after a request at
// 1000, 60999 is too early and 61000 is due.
bool HostRankRequestDue(std::uint64_t lastMs, std::uint64_t nowMs) { return lastMs == 0 || nowMs - lastMs > 59999; }

CRoomRankWnd::CRoomRankWnd() = default;

CRoomRankWnd::~CRoomRankWnd() {
  // Destroyed here, while the object is still a CRoomRankWnd, so messages sent during the
  // destruction still reach this class's overrides.
  if (m_hWnd) DestroyWindow();
}

CSize CRoomRankWnd::InitialSize() const { return CSize(kRankWidth, kRankHeight); }

BOOL CRoomRankWnd::CreatePopup(CWnd* owner) {
  // Made centred on the owner's window at its size; the room places it
  // beside the button that shows it.
  if (!Create(2007, owner)) return FALSE;
  SetWindowText(L"排行榜");
  return TRUE;
}

bool CRoomRankWnd::HostRankDue() const { return HostRankRequestDue(m_lastRequestMs, NowMs()); }

void CRoomRankWnd::RequestHostRank() {
  // Stamped at the start rather than on the answer, so quick repeated clicks do not start several
  // workers and a failed request also waits out its minute.
  m_lastRequestMs = NowMs();
  const HWND window = GetSafeHwnd();
  const std::string url = WideToAnsi(std::wstring(m_url.GetString()));
  // The worker owns what it needs; its answer reaches the window as a
  // posted message (dropped with the window when it is gone).
  std::thread([window, url] {
    auto answer = std::make_unique<HostRankAnswer>();
    // An empty address skips the fetch but still posts an answer, which TakeAnswer counts.
    if (!url.empty()) {
      HttpTimeouts timeouts;
      timeouts.connectMs = 5000;
      timeouts.totalMs = 10000;
      const HttpResult result = HttpFetch(url, timeouts);
      // A body that was cut short is refused even with status 200.
      answer->ok = result.status >= 200 && result.status < 300 && result.complete;
      answer->body = result.body;
    }
    if (window) platform::PostMessageOwned(window, kWmHostRankAnswer, 0, std::move(answer));
  }).detach();
}

void CRoomRankWnd::TakeAnswer(const HostRankAnswer& answer) {
  ++m_answers;
  if (!answer.ok) return;
  LOGGER_INFO("charm_json_value=%s\n", answer.body.c_str());
  if (answer.body.empty()) return;
  // A body that does not parse clears the hosts, whereas a failed or empty answer has returned
  // above and leaves the former list in place.
  m_hosts = ParseHostRankAnswer(answer.body);
  if (!m_hosts.empty() && GetSafeHwnd()) Invalidate(FALSE);
}

void CRoomRankWnd::ClickAt(CPoint point) {
  // Only the 40 pixel strip of tab heads reacts. They meet at x 187: 186 chooses the first tab,
  // 187 the second.
  if (point.y < 0 || point.y >= 40) return;
  if (point.x < 187) {
    m_tab = 0;
  } else {
    m_tab = 1;
    // The tab changes at once and shows the hosts already held; a new answer replaces them when it
    // arrives.
    if (HostRankDue()) RequestHostRank();
  }
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CRoomRankWnd::OnLButtonDown(UINT flags, CPoint point) {
  ClickAt(point);
  CDialog::OnLButtonDown(flags, point);
}

LRESULT CRoomRankWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWmHostRankAnswer) {
    // Takes back ownership of the posted answer, which is freed when this statement ends; a null
    // payload is ignored.
    if (auto answer = platform::TakePayload<HostRankAnswer>(lParam)) TakeAnswer(*answer);
    return 0;
  }
  // Hidden rather than destroyed, so the lists and the time of the last request survive until it
  // is shown again. The message still goes on to the base class.
  if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ShowWindow(SW_HIDE);
  return CDialog::WindowProc(message, wParam, lParam);
}

void CRoomRankWnd::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  // The tab's picture (its two tab heads with the chosen one marked, and the
  // list's heading) in its own size.
  platform::Graphics g(dc);
  const std::unique_ptr<platform::Picture> face = platform::Picture::FromFile(
      GetSkinFolder() + (m_tab == 0 ? L"roomrank/ricker_rank.png" : L"roomrank/charm_rank.png"));
  if (face) g.DrawImage(face.get(), 0, 0, static_cast<int>(face->GetWidth()), static_cast<int>(face->GetHeight()));
  HGDIOBJ old = dc.SelectObject(CFontCreator::Instance()->Normal12());
  dc.SetBkMode(TRANSPARENT);
  if (!face) {
    // Without the skin's picture: the two tab heads, the chosen one darker.
    const CRect tabs[2] = {CRect(0, 0, 187, 40), CRect(187, 0, rc.right, 40)};
    const wchar_t* captions[2] = {L"富豪榜", L"主持日榜"};
    for (int i = 0; i < 2; ++i) {
      dc.FillSolidRect(&tabs[i], i == m_tab ? RGB(215, 69, 59) : RGB(240, 224, 222));
      dc.SetTextColor(i == m_tab ? RGB(255, 255, 255) : RGB(90, 60, 60));
      CRect t = tabs[i];
      dc.DrawText(captions[i], &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  // Until the tab's lists have come (the room's rank message, the web
  // service's answer) the pop-up says so rather than showing a bare face.
  if (Loading()) {
    dc.SetTextColor(RGB(120, 120, 120));
    CRect wait(0, 40, rc.right, rc.bottom);
    dc.DrawText(L"正在加载，请稍候…", &wait, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // The level's icon (head.xml's animated picture, else its still one).
  auto levelIcon = [&](int levelCode, int y) {
    // The animated picture is tried first; an empty path or a failed GetGifImage falls through to
    // the still one, and a level without either leaves the space blank.
    const HeadInfo* head = CMemberBmpMgr::Instance()->GetHeadByLevel(levelCode);
    if (!head) return;
    if (!head->gif.IsEmpty())
      if (CGifImage* gif = CMemberBmpMgr::Instance()->GetGifImage(head->gif)) {
        const SIZE size = gif->GetSize();
        // A size that is not positive falls back to 16, so a picture of width 0 is drawn from x 50
        // to 66.
        const RECT box{50, y, 50 + (size.cx > 0 ? size.cx : 16), y + (size.cy > 0 ? size.cy : 16)};
        gif->DrawFrame(dc.GetSafeHdc(), &box);
        // Each image obtained from GetGifImage is given back before the early return.
        CMemberBmpMgr::Instance()->ReleaseGifImage(gif);
        return;
      }
    if (!head->picture.IsEmpty())
      if (const std::unique_ptr<platform::Picture> still = platform::Picture::FromFile(head->picture))
        g.DrawImage(still.get(), 50, y, static_cast<int>(still->GetWidth()), static_cast<int>(still->GetHeight()));
  };
  auto row = [&](int index, const std::wstring& name, long long value) {
    // Uses the same RankRowTop as the icon calls below, which keeps icon and text of a rank on one
    // line.
    const int y = RankRowTop(index);
    CString number;
    number.Format(L"%d", index + 1);
    dc.SetTextColor(RGB(150, 150, 150));
    dc.TextOut(20, y + 2, number.GetString(), number.GetLength());
    dc.SetTextColor(RGB(0, 0, 0));
    CRect nameRect(70, y, 220, y + 20);
    dc.DrawText(name.c_str(), &nameRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    CString text;
    text.Format(L"%lld", value);
    dc.SetTextColor(RGB(215, 69, 59));
    CRect valueRect(268, y, 368, y + 20);
    dc.DrawText(text, &valueRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  };
  if (m_tab == 0) {
    for (const RankList& list : m_rich) {
      if (list.kind != 0) continue;
      for (size_t i = 0; i < list.items.size(); ++i) {
        const RankItem& item = list.items[i];
        // Skipped without renumbering: if the second of three entries has id 0, ranks 1 and 3 are
        // drawn with a gap between them.
        if (item.userId == 0) continue;
        levelIcon(item.level, RankRowTop(static_cast<int>(i)));
        // A user without a name is shown by his id.
        row(static_cast<int>(i), item.name.empty() ? std::to_wstring(item.userId) : item.name, item.value);
      }
    }
  } else {
    for (size_t i = 0; i < m_hosts.size(); ++i) {
      const HostRankItem& item = m_hosts[i];
      if (item.userId == 0) continue;
      levelIcon(item.level, RankRowTop(static_cast<int>(i)));
      row(static_cast<int>(i), item.nickname.empty() ? std::to_wstring(item.userId) : item.nickname, item.score);
    }
  }
  // The earlier font goes back before the paint context ends; the shared one from CFontCreator is
  // not deleted here.
  dc.SelectObject(old);
}

}  // namespace admin
