#pragma once

#include <filesystem>
#include <string>

namespace svc {

class HttpServer;
class SessionRegistry;
class Store;

// The web pages of room administration:
// - "/service/zhuchiTopScoreDay.php?roomid=<id>": the hosts' daily scores as
//   JSON {"Code": 10000, "Data": [{"idx", "nickname", "score", "level"}...]};
// - "/service/uploadRoomPic.php?rid=<id>&sessionId=<session key hex>" (POST,
//   the picture's bytes as the body): a PNG, JPEG or GIF, recognised by its
//   content, of at most kMaxRoomPictureBytes, from the room's owner, deputy
//   or agent, written to <picture folder>/<id> (the service's data folder,
//   beside its database, never the web root) and served as "/roompic/<id>";
//   a room without one is shown `noPicture` there (a page's preview shows a
//   picture either way, never an error page).
//   The picture's bytes are never logged.
inline constexpr std::size_t kMaxRoomPictureBytes = 256 * 1024;
void registerRoomSettingsPages(HttpServer& http, Store& store, SessionRegistry& sessions,
                               const std::filesystem::path& pictureFolder, const std::filesystem::path& noPicture);

// The pages' work, for tests: the JSON of the host list, and the upload's
// answer ("OK" or a reason).
std::string hostScoreDayJson(Store& store, const std::string& target);
std::string storeRoomPicture(Store& store, SessionRegistry& sessions, const std::filesystem::path& pictureFolder,
                             const std::string& target, const std::string& body);
// "png", "jpeg", "gif" by the first bytes; empty for anything else.
std::string roomPictureKind(const std::string& bytes);

}  // namespace svc
