#pragma once

#include "Config.h"
#include "HttpServer.h"
#include "LoginServer.h"
#include "MediaRelay.h"
#include "RoomServer.h"
#include "RoomVChat.h"
#include "SiteQuery.h"
#include "Store.h"

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <memory>
#include <vector>

namespace svc {

// The whole local service on one I/O thread: the site query, the login
// server and one room server per seeded room server.
class Service {
 public:
  // Opens the store (seeding it when needed) and binds every socket; throws
  // on a store or bind failure.
  Service(boost::asio::io_context& io, ServiceConfig config, bool reseed);
  ~Service();

  // "name=port" lines: site_query, login, room.<id>, http (when served), one per line.
  std::string portsText() const;
  void writePortsFile(const std::filesystem::path& file) const;
  void stop();
  // Drops every room connection (SIGUSR1; tests of re-login).
  void dropRoomConnections();
  // The media relay whose address, guids and publishers the room servers hand out.
  MediaRelay& mediaRelay() { return *m_mediaRelay; }

 private:
  std::string loginList() const;

  ServiceConfig m_config;
  ConnectionPolicy m_policy;
  std::string m_webDomain;
  Store m_store;
  SessionRegistry m_sessions;
  RoomBans m_bans;  // one list for every room server: the site's blacklist holds in all
  std::unique_ptr<LoginServer> m_login;
  std::unique_ptr<TcpServer> m_loginListener;
  // Before the room servers: they report to the relay until they are gone.
  std::unique_ptr<MediaRelay> m_mediaRelay;
  std::vector<std::unique_ptr<MicRelayListener>> m_micRelays;  // one per room server
  std::vector<std::unique_ptr<RoomVChat>> m_vchats;            // one per room server
  std::unique_ptr<class VerifyCodes> m_verifyCodes;            // the room servers' and the page's
  std::vector<std::unique_ptr<RoomServer>> m_rooms;
  std::vector<std::unique_ptr<TcpServer>> m_roomListeners;
  std::unique_ptr<SiteQueryServer> m_siteQuery;
  std::unique_ptr<class PhoneBindings> m_phones;  // before the pages that use it
  std::unique_ptr<HttpServer> m_http;
  std::shared_ptr<class RoomProps> m_props;            // stamps, the bag, rank lists, shop pages
  std::shared_ptr<class RoomRedPackets> m_redPackets;  // the red packets' pages
};

}  // namespace svc
