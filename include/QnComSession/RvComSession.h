// RvComSession: one connection to a server of the service.
//
// The session keeps its own copy of a list of candidate servers, dials them
// one after another (round robin, optionally only those of one network
// class), and turns everything the transport reports on its I/O thread into
// messages posted to the owner window, so that all protocol handling runs on
// the user-interface thread. A second mode runs the one-shot UDP site query.
//
// A received message of type T, or an event with code T, reaches the owner
// as WM_RVCOM_MSG + T with wParam = the RvComEnvelope and lParam = the
// session. The owner takes the envelope with TakeRvComEnvelope() and so owns
// it and the record copy in it; a message the owner never receives (its
// window was destroyed first) frees both by itself.
//
// Addresses are no identity: a session or transport that was freed may be
// followed by a new one at the same address while envelopes of the old one
// still wait in the queue. Every envelope therefore carries the generation of
// its session and of its transport, and owners ask the session whether it is
// current (RvComSession::IsCurrent) instead of comparing pointers.
//
// Requests are not sent through the session: owners call send() on the
// session's current transport (GetTransport()).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <platform/cstring.h>
#include <platform/types.h>

#include "qncom/qncom.h"
#include "records/Records.h"

// Window messages of the session: WM_RVCOM_MSG + type or event code.
inline constexpr UINT WM_RVCOM_MSG = 0x10400;  // WM_USER + 0x10000
inline constexpr UINT WM_RVCOM_MSG_LAST = 0x303FF;

// Dial states of a server list entry.
inline constexpr uint8_t kServerUsable = 0;
inline constexpr uint8_t kServerFailed = 255;

class RvComSession;

// What the session posts with every message and event.
struct RvComEnvelope {
  RvComEnvelope();
  ~RvComEnvelope();
  RvComEnvelope(const RvComEnvelope&) = delete;
  RvComEnvelope& operator=(const RvComEnvelope&) = delete;

  int result = 0;     // the transport's result; 0 for events and the site-query answer
  uint32_t type = 0;  // message type (EMsgType) or event code
  // Messages: the session's deep copy of the received record, owned by the
  // envelope; none for types that arrive without a record. Never set for
  // events.
  std::unique_ptr<records::MsgRecord> record;
  bool event = false;  // an event (code in type), not a message
  // The generation of the session that posted it and of the transport that
  // raised the event or delivered the message (0 for the site-query
  // answer); see RvComSession::IsCurrent.
  uint64_t sessionGeneration = 0;
  uint64_t transportGeneration = 0;
  // Messages: the cookie sent with the request (64 bits); the site-query
  // answer: the session. None for events.
  void* cookie = nullptr;
  uint32_t header0 = 0;  // first four bytes of the context header; 0x5A for events
  uint32_t header1 = 0;  // last four bytes of the context header

  bool IsEvent() const { return event; }
  // The context header the message came with, to answer in its context.
  qncom_context_header Header() const {
    return {static_cast<uint16_t>(header0 & 0xFFFF), static_cast<uint16_t>(header0 >> 16), header1};
  }
  // The record as its type, or null when there is none or it is another type.
  template <class T>
  T* Record() const {
    return dynamic_cast<T*>(record.get());
  }
};

// Number of envelopes alive in the process (a leak check for tests and
// diagnostics).
int RvComEnvelopesAlive();

// Takes ownership of the envelope a WM_RVCOM_MSG message carries in wParam.
std::unique_ptr<RvComEnvelope> TakeRvComEnvelope(WPARAM wParam);
// The session a WM_RVCOM_MSG message names in lParam.
inline RvComSession* RvComSessionOf(LPARAM lParam) { return reinterpret_cast<RvComSession*>(lParam); }
inline bool IsRvComMessage(UINT message) { return message >= WM_RVCOM_MSG && message <= WM_RVCOM_MSG_LAST; }

// Text form of a server list: one "host:port:ipclass:state;" item per entry.
CString FormatServerAddr(const ServerAddr& addr);
CString FormatServerAddrList(const std::vector<ServerAddr>& list);
// Appends the entries of a list text: items split at ";" (empty ones
// skipped), parts at ":"; port, ipclass and state are leading integers (0
// when missing, `defaultIpclass` for a missing ipclass); an entry whose host
// and port are already in the list is skipped.
void ParseServerAddrList(std::vector<ServerAddr>& list, const CString& text, int defaultIpclass);

class RvComSession {
 public:
  // A connection session; nothing is dialled until Connect.
  RvComSession(HWND owner, const CString& name, const std::vector<ServerAddr>& servers, int ipclass);
  // A site-query session: starts the query at once.
  RvComSession(HWND owner, const CString& name, const CString& queryText1, const CString& queryText2);
  // Frees only the session's own data: owners call Close or StopSiteQuery
  // first.
  ~RvComSession();

  RvComSession(const RvComSession&) = delete;
  RvComSession& operator=(const RvComSession&) = delete;

  // Dials the next server; returns the number of servers. Does nothing when
  // the list is empty or a dial is pending.
  int Connect();
  // Ends the current connection, if any.
  void Close();
  // Ends the site query.
  void StopSiteQuery();
  bool HasMoreServers() const;
  // Replaces the server list (a fresh copy of the owner's list) and starts
  // the next dial at its first entry.
  void SetServers(const std::vector<ServerAddr>& servers);

  HWND GetOwner() const { return m_owner; }
  const CString& GetName() const { return m_name; }
  void SetName(const CString& name) { m_name = name; }
  // The transport of the current or last dial; null before the first and
  // after Close.
  qncom* GetTransport() const;
  // Its generation (qncom::generation); 0 when there is none.
  uint64_t GetTransportGeneration() const;
  // The session's own generation, never shared with another session of the
  // process.
  uint64_t GetGeneration() const { return m_generation; }
  // Whether an envelope the owner received comes from this session (not
  // from an earlier one at the same address) and from its current
  // transport; events and messages of a replaced or closed transport are
  // not current. The site-query answer is current while no transport was
  // dialled.
  bool IsCurrent(const RvComEnvelope& envelope) const;
  int GetIpclass() const;
  void SetIpclass(int ipclass);
  // Position of the next server to dial.
  int GetIndex() const;
  // Position of the entry dialled last (the entry before the index).
  int GetDialledIndex() const;
  bool IsPending() const { return m_pending.load(); }
  bool HasAnswered() const { return m_answered.load(); }
  // A copy of the session's list with its dial states.
  std::vector<ServerAddr> GetServers() const;
  // Host (ANSI code page) and port of the last dial.
  std::string GetLastHost() const;
  int GetLastPort() const;

  // Transport callbacks (called on the library's thread).
  static void RvComMessageCallback(qncom* transport, void* user, int result, uint32_t type, records::MsgRecord*& record,
                                   void* cookie, const qncom_context_header& header);
  static void RvComEventCallback(qncom* transport, void* user, uint32_t event, uint32_t arg1, uint32_t arg2);
  static void RvUdpCallback(rvudp* query, void* user, uint32_t type, records::MsgRecord* record, const sockaddr* from);

  // Builds the envelope of a received message (with a copy of its record)
  // and posts it to the owner; transportGeneration names the transport that
  // delivered it (0 for the site-query answer).
  void OnMessage(int result, uint32_t type, const records::MsgRecord* record, void* cookie, uint32_t header0,
                 uint32_t header1, uint64_t transportGeneration = 0);

 private:
  void OnEvent(uint64_t transportGeneration, uint32_t event);
  void Post(std::unique_ptr<RvComEnvelope> envelope);

  const HWND m_owner;
  const uint64_t m_generation;
  const CString m_queryText1;
  const CString m_queryText2;
  CString m_name;
  std::unique_ptr<rvudp> m_siteQuery;

  // The fields below are shared with the transport's thread.
  mutable std::mutex m_lock;
  qncom* m_transport = nullptr;
  uint64_t m_transportGeneration = 0;  // of m_transport; 0 with none
  int m_index = 0;
  int m_dialled = -1;
  std::vector<ServerAddr> m_servers;
  int m_ipclass = 0;
  std::string m_lastHost;
  int m_lastPort = 0;
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_answered{false};
};
