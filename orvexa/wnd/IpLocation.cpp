/*
 * Asks a web service where an IP address lies and posts the answer to the room as one line of
 * HTML. StartIpLocationLookup runs LookUpIpLocation on its own thread, which fetches the address,
 * has ParseIpLocationAnswer read the JSON and puts the caller's prefix in front.
 */
#include "IpLocation.h"

#include <json/json.h>

#include <memory>
#include <sstream>
#include <thread>

#include "RoomWnd.h"
#include "core/AppConfig.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"

#include <platform/codepage.h>

namespace {

CString Escaped(const std::wstring& text) { return CString(HtmlEscape(text).c_str()); }

std::wstring Utf8Member(const Json::Value& data, const char* name) {
  // Looking up a name is valid only on a JSON object. A missing name gives a null value, so absent
  // and non-text members both become empty text.
  if (!data.isObject()) return {};
  const Json::Value& v = data[name];
  if (!v.isString()) return {};
  return platform::FromUtf8(v.asString());
}

}  // namespace

CString ParseIpLocationAnswer(const std::string& body) {
  const CString failed = L"该IP解析出错";
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  std::istringstream in(body);
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return failed;
  const Json::Value& code = root["code"];
  // Only a whole number 0 counts as success; a code sent as the text "0" is refused.
  if (!code.isIntegral() || code.asInt64() != 0) return failed;
  const Json::Value& data = root["data"];
  const std::wstring text = Utf8Member(data, "country") + Utf8Member(data, "region") + Utf8Member(data, "city") +
                            Utf8Member(data, "county") + L" " + Utf8Member(data, "isp");
  return Escaped(text);
}

CString IpLocationPrefix(const CString& userLinkHtml, const CString& ip, bool showAddress) {
  CString prefix;
  // The user link goes in as HTML as it stands, while the address is escaped.
  if (showAddress)
    prefix.Format(L"[系统消息]：用户 %s 的IP：%s", userLinkHtml.GetString(),
                  Escaped(std::wstring(ip.GetString())).GetString());
  else
    prefix.Format(L"[系统消息]：用户 %s 所在地", userLinkHtml.GetString());
  return prefix;
}

CString IpLocationUrl(const CString& ip) {
  CString base = g_pAppConfig ? g_pAppConfig->GetValue(L"iplocation") : CString();
  if (base.IsEmpty()) {
    const CString domain = g_pAppConfig ? g_pAppConfig->m_strDomain : CString();
    base.Format(L"http://%s/service/getIpInfo.php", domain.GetString());
  }
  const std::string encoded = UrlEncode(WideToAnsi(std::wstring(ip.GetString())));
  return base + (base.Find(L'?') >= 0 ? L"&ip=" : L"?ip=") + CString(AnsiToWide(encoded).c_str());
}

CString LookUpIpLocation(const IpLocationRequest& request) {
  // Remains the answer when the fetch fails, is incomplete or has a status outside 200 to 299.
  CString location = L"该IP解析出错";
  HttpTimeouts timeouts;
  timeouts.connectMs = 5000;
  timeouts.totalMs = 5000;
  const HttpResult answer = HttpFetch(WideToAnsi(std::wstring(request.url.GetString())), timeouts);
  if (answer.status >= 200 && answer.status < 300 && answer.complete) location = ParseIpLocationAnswer(answer.body);
  return request.prefix + L"(" + location + L")";
}

void StartIpLocationLookup(IpLocationRequest request) {
  // The thread owns its request, so the caller need not wait or keep anything alive. The result
  // comes back only as a posted message that owns the line.
  std::thread([request = std::move(request)]() {
    CString line = LookUpIpLocation(request);
    if (request.room) platform::PostMessageOwned(request.room, WM_ROOM_IPLOCATION, 0, std::make_unique<CString>(line));
  }).detach();
}
