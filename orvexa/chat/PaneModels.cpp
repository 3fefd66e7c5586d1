/*
 * Feeds HTML lines to the panes of three views and keeps the pages from growing without end. An
 * append raises a line counter, and once the counter reaches its limit the pane is cleared, given
 * its head pieces again and counted from zero. A clear also drops the page's styles, so a head is
 * written after each one. Requests to the surrounding window go out through the post function
 * given to SetOwner. The models hold their panes by reference, so the panes must outlive them.
 */
#include "PaneModels.h"

#include <core/AppConfig.h>

#include "ChatMessages.h"
#include "ChatText.h"

namespace chat {

// Auto-scroll is asked for after the write, when the new line is already part of the page. A
// hidden line is written all the same but leaves the reader's position alone.
void WriteLine(IHtmlPane& pane, const CString& html, bool hidden) {
  pane.Write(html);
  if (pane.AutoScroll() && !hidden) pane.ScrollToBottom();
}

// The struct's built-in colours stand when there is no configuration. Otherwise each one goes to
// SafeColour along with the skin's text, because the head functions paste the result into markup
// unescaped.
PaneColours SkinPaneColours() {
  PaneColours c;
  if (g_pAppConfig) {
    c.back = SafeColour(g_pAppConfig->m_strHtmlBack, c.back);
    c.scroll = SafeColour(g_pAppConfig->m_strHtmlScrollBar, c.scroll);
  }
  return c;
}

// The background colour goes into a style attribute as it is, so it must be a plain colour value
// without quotes.
CString PaneHeadStyle(const PaneColours& colours) {
  return CString(L"<meta http-equiv=Content-Type content=text/html; charset=UTF-8/><body style=\"background-color:") +
         colours.back +
         L"\"><style type=text/css>body {font-family: 微软雅黑; margin:0;padding:5px}font{word-break:break-all; "
         L"table-layout:fixed}.STYLE1{word-wrap:break-word;}a.gry {color:#a7a7a7; "
         L"text-decoration:underline}a.gry:hover "
         L"{color:#a7a7a7; text-decoration:underline}a.blue {color:#0090FF}a.blue:hover{color:#0090FF}a.red "
         L"{color:#DE00FF}a.red:hover {color:#DE00FF}a.rgb {color:#0090FF}a.rgb:hover {color:#0090FF}a.rgb1 "
         L"{color:#0000FF}a.rgb1:hover {color:#0000FF}</style></body>";
}

CString PaneHeadScrollBar(const PaneColours& colours) {
  CString s;
  // The five placeholders are filled by position: face, highlight, dark shadow and track take the
  // scroll colour, and the last one takes the page background. A placeholder added or moved needs
  // the same change in the arguments.
  s.Format(
      L"<style type=\"text/css\">html{scrollbar-face-color:%s;scrollbar-highlight-color:%s;scrollbar-3dlight-color:"
      L"#9FCCEC;scrollbar-darkshadow-color:%s;scrollbar-Shadow-color:#9FCCEC;scrollbar-arrow-color:#3A75BF;"
      L"scrollbar-track-color:%s;}</style><body style=\"background-color: %s; OVERFLOW-X: hidden; OVERFLOW: "
      L"scroll\"></body>",
      colours.scroll.GetString(), colours.scroll.GetString(), colours.scroll.GetString(), colours.scroll.GetString(),
      colours.back.GetString());
  return s;
}

CString PaneHeadNoticeBox() {
  return L"<style type=\"text/css\">.notice_box{ font-family: \"微软雅黑\"; font-size: 14px; font-weight:normal;}"
         L".template{ clear: both; overflow: hidden; padding: 2px;}.avatar{ display: inline; float: left;}.not{ "
         L"line-height: 20px; margin-bottom: 3px;}.not30{ margin-left: 30px;}</style>";
}

CString ChatPageStyleSheet(const CString& skinFolder) {
  // Percent-encoded: quotes and parentheses of a folder name cannot end the
  // address.
  const CString base = FileUrl(skinFolder);
  // File names are joined directly to base, so it has to end with a slash for the image addresses
  // to work.
  CString s;
  // Heads: chat style, notice box.
  s += L"html{background:#fdf5ed}body{font-family:\"Microsoft YaHei\",\"WenQuanYi Micro "
       L"Hei\",sans-serif;margin:0;padding:5px}"
       L"font{word-break:break-all}.STYLE1{word-wrap:break-word}dt{margin:2px 0}"
       L"a.gry{color:#a7a7a7;text-decoration:underline}a.blue{color:#0090FF}a.red{color:#DE00FF}"
       L"a.rgb{color:#0090FF}a.rgb1{color:#0000FF}"
       L".notice_box{font-size:14px;font-weight:normal}.template{clear:both;overflow:hidden;padding:2px}"
       L".avatar{display:inline;float:left}.not{line-height:20px;margin-bottom:3px}.not30{margin-left:30px}"
       L"ul{list-style-type:none}li{margin-left:-40px;padding-left:40px;background:url(\"" +
       base + L"ChatRoomH/fangjian.png\") no-repeat}";
  // Winning and luck boxes.
  s += L".win{display:block;background:url(\"" + base +
       L"Winning.gif\") no-repeat;width:220px;height:82px;overflow:hidden;font-size:12px;line-height:1.3em;color:#333}"
       L".win span{color:#F30}.win h3{font-size:12px;display:inline;color:#da2eff}.win h4{display:inline;width:20px;"
       L"height:20px}.win h4 img{border:0}"
       L".box{font:12px \"Microsoft YaHei\",Arial,Helvetica,sans-serif;width:480px;height:50px}"
       L".box .bei{padding-left:30px;height:32px;line-height:32px}.box .b1{width:125px}.box .b2{width:75px}"
       L".box .b3{padding-left:21px}.box em{font-size:15px;font-weight:bold;font-style:normal}"
       L".box font{font-family:\"Times New Roman\";font-size:20px;color:#066fb4}";
  // Horn cards.
  s += L".ml10{margin-left:10px}.mr10{margin-right:10px}.mt10{margin-top:10px}.mb10{margin-bottom:10px}"
       L".f_z14{font-size:14px}.f_z16{font-size:16px}.f_z18{font-size:18px}.f_z24{font-size:24px}"
       L".one,.two{color:#464646;font-size:12px;margin:2px 0}.two{width:210px}.one{width:220px}"
       L".two [class^=content]{padding:7px 0 0 6px;line-height:21px}.one [class^=content]{padding:5px 0 0 6px;"
       L"line-height:19px}.name{color:#ff4fb3}.name a{color:#ff4fb3}.strong{font-weight:bold}.text{text-indent:10px}"
       L".big_laba{width:210px;min-height:40px}.meihong{color:#e4007f;margin:0}.cheng{color:#ff7800}"
       L".lightblue{color:#2eb5ff}.orange{color:#ff4e00}";
  return s;
}

// ---- public view ----

PublicViewModel::PublicViewModel(IHtmlPane& publicPane, IHtmlPane& giftPane, IHtmlPane& secondPane, PaneColours colours)
    : m_public(publicPane), m_gift(giftPane), m_second(secondPane), m_colours(std::move(colours)) {}

// The static lives outside the objects, so two models add to the same count and share its limit.
// The reference lets AppendGift reset it.
int& PublicViewModel::GiftCounter() {
  static int counter = 0;
  return counter;
}

// Without an owner the message is dropped, so the model also works alone.
void PublicViewModel::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_post) m_post(message, wParam, lParam);
}

void PublicViewModel::WriteHead(IHtmlPane& pane) {
  WriteLine(pane, PaneHeadStyle(m_colours), false);
  WriteLine(pane, PaneHeadScrollBar(m_colours), false);
}

void PublicViewModel::AppendPublic(const CString& html, int type, bool hidden) {
  if (m_public.HasWindow()) {
    if (++m_publicCount > 200) {
      m_public.Enable(false);
      ClearPanes(2);
      m_publicCount = 0;
      // The pane is not enabled again here. The owner gets its handle with this message and has
      // that step to do.
      Post(WM_ROOM_REENABLE, m_public.Handle(), 0);
    }
    WriteLine(m_public, html, hidden);
  }
  // The second pane takes only types 0, 2 and 11, and only while visible. Lines that pass while it
  // is out of sight are not added later.
  if (m_second.HasWindow() && m_second.IsVisible() && (type == 0 || type == 2 || type == 11)) {
    if (++m_secondCount > 100) {
      m_second.Enable(false);
      // Cleared by itself, because ClearPanes(1) would empty the gift pane too.
      m_second.Clear();
      WriteHead(m_second);
      m_secondCount = 0;
      Post(WM_ROOM_REENABLE, m_second.Handle(), 0);
    }
    WriteLine(m_second, html, hidden);
  }
}

// Without the split a gift line is dropped, not kept for later. The pane is enabled again right
// after the clear, with no message to the owner.
void PublicViewModel::AppendGift(const CString& html) {
  if (!m_split) return;
  int& counter = GiftCounter();
  if (++counter > 100) {
    m_gift.Enable(false);
    ClearPanes(1);
    m_gift.Enable(true);
    counter = 0;
  }
  WriteLine(m_gift, html, false);
}

// Both flags may be combined, as in ClearPanes(3). The heads must follow the clears, or they would
// be wiped with the old lines.
void PublicViewModel::ClearPanes(int flags) {
  if (flags & 2) m_public.Clear();
  if (flags & 1) {
    m_gift.Clear();
    m_second.Clear();
  }
  ResetPanes(flags);
}

// Writes heads without clearing, so calling it on a filled pane adds a second head below the
// lines.
void PublicViewModel::ResetPanes(int flags) {
  if (flags & 2) WriteHead(m_public);
  if (flags & 1) {
    WriteHead(m_gift);
    WriteHead(m_second);
  }
}

void PublicViewModel::SetAutoScroll(bool on) {
  m_public.SetAutoScroll(on);
  m_gift.SetAutoScroll(on);
  m_second.SetAutoScroll(on);
}

// Only the public pane follows this switch; the gift and second panes keep their setting.
void PublicViewModel::ToggleScroll() {
  m_scroll = !m_scroll;
  m_public.SetAutoScroll(m_scroll);
}

// The state flips before the post, so a handler that asks Split() gets the new value.
bool PublicViewModel::ToggleSplit(bool clear) {
  m_split = !m_split;
  if (clear) ClearPanes(3);
  Post(WM_ROOM_LUCKYSTRIP, 0, 0);
  return m_split;
}

void PublicViewModel::InitGiftZoom(int minimum, int maximum) {
  m_giftMin = minimum;
  m_giftMax = maximum;
  m_giftHeight = minimum;
  m_atMinimum = true;
}

// With limits 90 and 230 the step is 140, so the height goes 90, 230, 90. After the splitter was
// dragged to 120, growing gives 260, cut to 230. Dragged to 60, it reaches only 200, so
// m_atMinimum stays true and the next call grows again, to 230.
void PublicViewModel::Zoom() {
  if (!m_split) return;
  const int d = m_giftMax - m_giftMin;
  if (m_atMinimum) {
    m_giftHeight += d;
    if (m_giftHeight >= m_giftMax) {
      m_giftHeight = m_giftMax;
      m_atMinimum = false;
    }
  } else {
    m_giftHeight -= d;
    if (m_giftMin >= m_giftHeight) {
      m_giftHeight = m_giftMin;
      m_atMinimum = true;
    }
  }
  Post(WM_ROOM_LUCKYSTRIP, 0, 0);
}

// The height is not limited here; the next Zoom brings it back towards the limits.
void PublicViewModel::SplitterMoved(int delta) {
  if (m_split) m_giftHeight += delta;
}

// ---- secondary pane ----

SecondaryPaneModel::SecondaryPaneModel(IHtmlPane& fullView, IHtmlPane& privateView, PaneColours colours)
    : m_full(fullView), m_private(privateView), m_colours(std::move(colours)) {}

void SecondaryPaneModel::WriteHead(IHtmlPane& pane) {
  WriteLine(pane, PaneHeadStyle(m_colours), false);
  WriteLine(pane, PaneHeadScrollBar(m_colours), false);
  WriteLine(pane, PaneHeadNoticeBox(), false);
}

void SecondaryPaneModel::AppendHtml(const CString& html, int type, bool hidden) {
  // The value before incrementing decides; the line that caused the reset is
  // not counted.
  if (m_count++ > 200) ClearViews(1);
  WriteLine(m_full, html, hidden);
  if (type == 1 || type == 16) {
    WriteLine(m_private, html, hidden);
    // Posted only while the private view is closed, since its new line would otherwise go
    // unnoticed.
    if (!m_privateShown && m_post) m_post(WM_ROOM_NEWBOTTOMLINE, m_full.Handle(), 0);
  }
}

void SecondaryPaneModel::ResetViews(int flags) {
  if (flags & 1) WriteHead(m_full);
  if (flags & 2) WriteHead(m_private);
}

void SecondaryPaneModel::ClearViews(int flags) {
  if (flags & 1) {
    m_full.Clear();
    // The count belongs to the full view alone, so clearing the private view leaves it as it is.
    m_count = 0;
    WriteHead(m_full);
  }
  if (flags & 2) {
    m_private.Clear();
    WriteHead(m_private);
  }
}

void SecondaryPaneModel::ClearAllViews() {
  ClearViews(1);
  ClearViews(2);
}

bool SecondaryPaneModel::TogglePrivateView() {
  m_privateShown = !m_privateShown;
  m_private.Show(m_privateShown);
  // Scrolls whatever the auto-scroll setting, since lines may have arrived while the view was
  // closed.
  if (m_privateShown) m_private.ScrollToBottom();
  return m_privateShown;
}

// Exactly one of the two views is shown after each call.
bool SecondaryPaneModel::ToggleAboutMe() {
  m_aboutMe = !m_aboutMe;
  m_private.Show(m_aboutMe);
  m_full.Show(!m_aboutMe);
  return m_aboutMe;
}

void SecondaryPaneModel::ToggleScroll() {
  m_scroll = !m_scroll;
  m_full.SetAutoScroll(m_scroll);
}

void SecondaryPaneModel::ClearPublic(bool twoWindowMode, int layoutKind) {
  ClearViews(1);
  // Posted after the clear, so that whatever the handler adds is not wiped.
  if (!twoWindowMode && layoutKind != 4 && m_post) m_post(WM_ROOM_SHOWNOTICES, 14, 0);
}

// ---- chat view ----

ChatViewModel::ChatViewModel(IHtmlPane& allView, IHtmlPane& myView, PaneColours colours)
    : m_all(allView), m_mine(myView), m_colours(std::move(colours)) {}

int& ChatViewModel::Counter() {
  static int counter = 0;
  return counter;
}

// The test is "at least 100", so the 100th line already clears the page and opens the new one
// uncounted. The type is ignored.
void ChatViewModel::AppendHtml(const CString& html, int, bool hidden) {
  int& counter = Counter();
  if (++counter >= 100) {
    m_all.Enable(false);
    m_all.Clear();
    ResetViews(1);
    m_all.Enable(true);
    counter = 0;
  }
  WriteLine(m_all, html, hidden);
}

void ChatViewModel::ResetViews(int flags) {
  // A pane whose bit is not set becomes a null entry, which the loop skips.
  for (IHtmlPane* pane : {(flags & 1) ? &m_all : nullptr, (flags & 2) ? &m_mine : nullptr}) {
    if (!pane) continue;
    WriteLine(*pane, PaneHeadStyle(m_colours), false);
    WriteLine(*pane, PaneHeadScrollBar(m_colours), false);
  }
}

void ChatViewModel::ClearViews(int flags) {
  if (flags & 1) m_all.Clear();
  if (flags & 2) m_mine.Clear();
  ResetViews(flags);
}

}  // namespace chat
