/*
 * Turns a lookup request into a complete HTTP response whose JSON names a place for an IPv4
 * address. ipLocationResponse checks the path and takes the address from the query, ipLocationJson
 * parses it and picks the place by its leading numbers, and the result is escaped before the
 * headers are put in front. No state is kept between calls.
 */
#include "IpLocationPage.h"
#include "Text.h"

#include <json/json.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <sstream>

namespace svc {

namespace {

// Strict dotted form: four decimal parts of one to three digits, each at most 255, with nothing
// before, between or after but the dots. Leading zeros pass and are read as decimal, so "010" is
// 10.
std::optional<std::array<int, 4>> parseIpv4(const std::string& text) {
  std::array<int, 4> parts{};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return std::nullopt;
    int value = 0, digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = value * 10 + (text[pos++] - '0');
      // Checked after every digit, so value cannot overflow: "256" goes 2, 25, 256 and fails at
      // the third.
      if (++digits > 3 || value > 255) return std::nullopt;
    }
    parts[i] = value;
    if (i < 3) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
  }
  if (pos != text.size()) return std::nullopt;
  return parts;
}

}  // namespace

std::string ipLocationJson(const std::string& address) {
  Json::Value root;
  const auto ip = parseIpv4(address);
  if (!ip) {
    root["code"] = 1;
    root["msg"] = "invalid ip";
  } else {
    const auto& p = *ip;
    Json::Value data;
    data["country"] = "中国";
    data["area"] = "";
    data["region"] = "";
    data["city"] = "";
    data["county"] = "";
    data["isp"] = "";
    if (p[0] == 127) {
      data["country"] = "本机地址";
      data["isp"] = "本机";
    } else if (p[0] == 10 || (p[0] == 192 && p[1] == 168) || (p[0] == 172 && p[1] >= 16 && p[1] <= 31)) {
      data["country"] = "局域网";
      data["isp"] = "内网";
    } else if (p[0] == 203 && p[1] == 0 && p[2] == 113) {
      data["region"] = "测试省";
      data["city"] = "示例市";
      data["isp"] = "<b>测试</b>&网络";
    } else if (p[0] == 198 && p[1] == 51 && p[2] == 100) {
      data["region"] = "浙江省";
      data["city"] = "杭州市";
      data["county"] = "西湖区";
      data["isp"] = "电信";
    } else {
      data["region"] = "北京市";
      data["city"] = "北京市";
      data["isp"] = "联通";
    }
    root["code"] = 0;
    root["data"] = data;
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, root);
}

std::optional<std::string> ipLocationResponse(const std::string& target) {
  const std::string path = target.substr(0, target.find('?'));
  if (path != "/service/getIpInfo.php") return std::nullopt;
  const std::size_t mark = target.find('?');
  const std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
  const std::string body = scriptSafeJson(ipLocationJson(percentDecoded(queryValue(query, "ip"))));
  std::ostringstream out;
  // The length is counted in bytes after escaping, so it matches what is sent.
  out << "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " << body.size()
      << "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n"
      << body;
  return out.str();
}

}  // namespace svc
