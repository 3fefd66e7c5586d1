/*
 * Builds the rank page as one HTML string, writes it to a file per room, and limits how often that
 * happens. Notices first replace the contents of stored lists; the page is then built from those
 * lists, with the user names escaped and the paths encoded. The gate keeps its own times and takes
 * the clock as an argument, so the caller decides when to ask.
 */
#include "RankPage.h"

#include "util/TextUtil.h"

#include <cwchar>

#include <QFile>
#include <QUrl>
#include <QString>

namespace props {

namespace {

// Copies UTF-16 units one for one, so surrogate pairs stay valid where wchar_t has 16 bits, as on
// Windows.
std::wstring RankWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// A local file as a "file://" address, every character that could end the
// attribute percent-encoded.
std::wstring RankFileUrl(const std::wstring& path) {
  std::wstring url = QUrl::fromLocalFile(QString::fromStdWString(path)).toString(QUrl::FullyEncoded).toStdWString();
  // The search resumes 5 characters on, the length of the inserted entity, so its own ampersand is
  // not escaped again: a&b becomes a&amp;b and the loop ends.
  for (std::size_t at = url.find(L'&'); at != std::wstring::npos; at = url.find(L'&', at + 5))
    url.replace(at, 1, L"&amp;");
  return url;
}

// The ids rank_b1 to rank_b3 pair with the tabs rank_t1 to rank_t3, and only the first block
// starts visible. A null result makes BuildRankPage skip the list.
const wchar_t* RankListOpening(int kind) {
  switch (kind) {
    case 0:
      return L"<div class=\"userinfo\" id=\"rank_b1\"><ul>";
    case 2:
      return L"<div class=\"userinfo\" id=\"rank_b2\" style=\"display:none;\"><ul>";
    case 3:
      return L"<div class=\"userinfo\" id=\"rank_b3\" style=\"display:none;\"><ul>";
    default:
      return nullptr;
  }
}

std::wstring RankNumber(long long n) { return std::to_wstring(n); }

}  // namespace

void ApplyRankNotice(std::vector<IE_RANKLIST>& stored, const std::vector<IE_RANKLIST>& notice) {
  // Only kinds already stored are updated; others in the notice are dropped. If a kind comes
  // twice, the later list wins.
  for (const IE_RANKLIST& list : notice)
    for (IE_RANKLIST& mine : stored)
      if (mine.listKind == list.listKind) mine.items.assign(list.items.begin(), list.items.end());
}

std::wstring RankPagePath(const std::wstring& resDataFolder, int roomId) {
  return resDataFolder + L"/room_" + std::to_wstring(roomId) + L"_rank.html";
}

std::wstring BuildRankPage(std::vector<IE_RANKLIST>& lists, const std::wstring& skinFolder,
                           const std::function<std::wstring(int level)>& headImage) {
  const std::wstring skin = RankFileUrl(skinFolder);
  std::wstring page =
      L"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      L"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
      L"<html xmlns=\"http://www.w3.org/1999/xhtml\">"
      L"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
      L"<title>客户端排行</title>";
  page += L"<link rel=\"stylesheet\" type=\"text/css\" href=\"" + skin + L"/rank/style.css\"/>";
  page += L"<script type=\"text/javascript\" src=\"" + skin + L"/rank/js/jquery.min.js\"></script>";
  page += L"<script type=\"text/javascript\" src=\"" + skin + L"/rank/js/tab.js\"></script>";
  page +=
      L"</head><body><div class=\"rank\"><div class = \"tit\"><h4>富豪排行榜</h4><div class = \"right_link\">"
      L"<a href = \"javascript:;\" class = \"on\" id = \"rank_t1\">日</a>"
      L"<a href = \"javascript:;\" id = \"rank_t2\">月</a>"
      L"<a href = \"javascript:;\" id = \"rank_t3\">超级</a></div></div>";
  for (IE_RANKLIST& list : lists) {
    const wchar_t* opening = RankListOpening(list.listKind);
    if (!opening) continue;
    // An empty list still shows ten numbered rows. The blank items stay in the caller's vector,
    // and their zero userId gives them no picture and a value of 0.
    if (list.items.empty()) list.items.resize(10);
    page += opening;
    long long number = 0;
    for (const IE_RANKITEM& item : list.items) {
      ++number;
      page += L"<li>";
      if (number <= 3)
        page += L"<div class=\"rank_num" + RankNumber(number) + L" l\"><span>" + RankNumber(number) + L"</span></div>";
      else
        page += L"<div class=\"rank_num l\"><span>" + RankNumber(number) + L"</span></div>";
      std::wstring head;
      if (item.userId != 0 && headImage) {
        const std::wstring gif = headImage(item.level);
        if (!gif.empty()) head = L"<img src=\"" + RankFileUrl(gif) + L"\"/>";
      }
      page += L"<div class=\"user_head l\">" + head + L"</div>";
      page += L"<div class=\"user_info l\">" + HtmlEscape(RankWide(item.name)) + L"</div>";
      page += L"<div class=\"user_id r\">" + RankNumber(item.userId != 0 ? item.value : 0) + L"</div>";
      page += L"</li>";
    }
    page += L"</ul></div>";
  }
  page += L"<div class=\"clear\"></div></div></body></html>";
  return page;
}

bool WriteRankPageFile(const std::wstring& path, const std::wstring& page) {
  const QString name = QString::fromStdWString(path);
  QFile::remove(name);
  QFile file(name);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The bytes must be UTF-8 to match the charset declared in the page head.
  const QByteArray bytes = QString::fromStdWString(page).toUtf8();
  return file.write(bytes) == bytes.size();
}

RankGate::Step RankGate::Update(std::uint64_t nowMs) {
  Step step;
  // With calls at 0, 10000, 15000 and 60000 ms, the first runs and requests scores, the second is
  // refused, the third only runs, and the last does both. A refused call does not move
  // m_lastUpdate, so frequent calls cannot postpone the next run. The subtraction is unsigned, so
  // nowMs must not go backwards.
  if (m_lastUpdate && nowMs - *m_lastUpdate < 15000) return step;
  m_lastUpdate = nowMs;
  step.run = true;
  if (!m_lastRefresh || nowMs - *m_lastRefresh >= 60000) {
    m_lastRefresh = nowMs;
    step.requestScores = true;
  }
  return step;
}

}  // namespace props
