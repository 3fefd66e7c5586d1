/*
 * Serves the web side of room administration: a JSON list of hosts, and the upload and delivery of
 * room pictures. The small parsers turn query text into a room id or session key and yield nothing
 * on malformed input. An upload passes the session gate set at registration, then storeRoomPicture
 * checks session, room, staff level, size and content before it writes into the folder that is
 * also mounted for reading.
 */
#include "RoomSettingsPages.h"

#include "HttpServer.h"
#include "Log.h"
#include "RoomSettingsServer.h"
#include "Sessions.h"
#include "Store.h"

#include <json/json.h>

#include <fstream>
#include <optional>

namespace svc {

namespace {

// The value of "key=" in a request target's query; empty when absent.
std::string roomPageQueryValue(const std::string& target, const std::string& key) {
  const auto q = target.find('?');
  if (q == std::string::npos) return {};
  std::size_t at = q + 1;
  while (at < target.size()) {
    const auto end = target.find('&', at);
    const std::string item = target.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The item must begin with the key, so "rid" does not match "grid=5". The first match wins,
    // and "rid=" gives the same empty text as a missing key.
    if (item.rfind(key + "=", 0) == 0) return item.substr(key.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

std::optional<int> roomPagePositiveNumber(const std::string& text) {
  // Nine digits at most keep the value within 999999999, which fits an int, so std::stoi cannot
  // throw.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int value = std::stoi(text);
  return value > 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<Bytes> roomPageHexBytes(const std::string& hex) {
  // At most 64 digits, thus 32 bytes. The loop reads digits in pairs, "1f" giving 1 * 16 + 15 =
  // 31, so an odd count is refused first.
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 64) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

}  // namespace

std::string roomPictureKind(const std::string& b) {
  if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "png";
  // The casts matter where char is signed: the byte 0xFF would then compare as -1 and not match.
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
      static_cast<unsigned char>(b[2]) == 0xFF)
    return "jpeg";
  if (b.size() >= 6 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) return "gif";
  return {};
}

std::string hostScoreDayJson(Store& store, const std::string& target) {
  Json::Value root;
  const auto roomId = roomPagePositiveNumber(roomPageQueryValue(target, "roomid"));
  if (!roomId || !store.findRoom(*roomId)) {
    root["Code"] = 10001;
    // An empty array keeps Data the same type as in a successful answer.
    root["Data"] = Json::Value(Json::arrayValue);
  } else {
    root["Code"] = 10000;
    Json::Value data(Json::arrayValue);
    // The room id only decides between list and refusal; the store is asked for its top ten
    // without it.
    for (const Account& host : store.topHosts(10)) {
      Json::Value item;
      item["idx"] = static_cast<Json::Int64>(host.id);
      item["nickname"] = host.nickname;
      item["score"] = static_cast<Json::Int64>(host.points);
      item["level"] = host.level;
      data.append(item);
    }
    root["Data"] = data;
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}

std::string storeRoomPicture(Store& store, SessionRegistry& sessions, const std::filesystem::path& folder,
                             const std::string& target, const std::string& body) {
  const auto roomId = roomPagePositiveNumber(roomPageQueryValue(target, "rid"));
  const auto key = roomPageHexBytes(roomPageQueryValue(target, "sessionId"));
  if (!roomId || !key) return "参数错误";
  const SignedIn* session = sessions.find(*key);
  const auto room = store.findRoom(*roomId);
  if (!session || !room) return "参数错误";
  // The right comes from the stored staff list, so the uploader need not be present in the room.
  const auto staff = room->staff.find(session->userId);
  if (staff == room->staff.end() || !mayChangeRoomSettings(staff->second)) {
    logInfo("room ", *roomId, ": picture upload of user ", session->userId, " refused: no right");
    return "没有权限";
  }
  if (body.size() > kMaxRoomPictureBytes) return "图片太大";
  const std::string kind = roomPictureKind(body);
  if (kind.empty()) return "只能上传PNG、JPG或GIF图片";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Named after the parsed number, not the query text, and without an extension, so a new picture
  // replaces the old one whatever its kind.
  const auto file = folder / std::to_string(*roomId);
  const auto part = folder / (std::to_string(*roomId) + ".part");
  {
    // If the folder could not be created, opening fails here and the check after the write reports
    // it. The braces close the file before it is renamed.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (!out) return "保存失败";
  }
  // The picture takes its final name only once written, so a reader of that name does not meet a
  // half-written upload.
  std::filesystem::rename(part, file, ec);
  if (ec) return "保存失败";
  logInfo("room ", *roomId, ": user ", session->userId, " uploaded a ", kind, " room picture of ", body.size(),
          " bytes");
  return "OK";
}

// The handlers keep references to the store and the sessions, which must outlive the server's use
// of them; the folder path is copied.
void registerRoomSettingsPages(HttpServer& http, Store& store, SessionRegistry& sessions,
                               const std::filesystem::path& pictureFolder, const std::filesystem::path& noPicture) {
  http.setJsonPage("/service/zhuchiTopScoreDay.php",
                   [&store](const std::string& target) { return hostScoreDayJson(store, target); });
  // The upload needs a session: without one nothing of its body is read
  // (the page's own answer). A body is taken up to twice the largest
  // picture, so that a picture a little too large is told as such; more is
  // refused outright.
  HttpServer::PostLimits limits;
  limits.maxBody = 2 * kMaxRoomPictureBytes;
  limits.session = [&sessions](const std::string& target) {
    const auto key = roomPageHexBytes(roomPageQueryValue(target, "sessionId"));
    return key && sessions.find(*key) != nullptr;
  };
  limits.noSession = "参数错误";
  http.setPostPage(
      "/service/uploadRoomPic.php",
      [&store, &sessions, pictureFolder](const std::string& target, const std::string& body) {
        return storeRoomPicture(store, sessions, pictureFolder, target, body);
      },
      std::move(limits));
  // The pictures are the service's state, kept beside its database, and
  // served under the site value "roompic".
  http.setMount("/roompic/", pictureFolder, noPicture);
}

}  // namespace svc
