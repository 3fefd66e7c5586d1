#pragma once
// qncom: the message transport of the client, the UDP site query and the
// updater calls.
//
// Threads: every qncom and rvudp object runs its I/O on the library's one I/O
// thread, and its callbacks are called there. After close() (qncom) or the
// destructor (rvudp) returns, no callback of that object runs any more, so
// its user may be freed at once. close() waits for a callback of its object
// that is running on the I/O thread, so a callback must never wait for the
// thread that closes (it hands work over by posting instead).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "records/Record.h"

struct sockaddr;
class qncom;
class rvudp;

// A received message. The record belongs to the transport and lives only
// during the call (null for type 0); a callee that wants to keep it may take
// it by setting the pointer to null, and then owns it.
using qncom_message_callback = void (*)(qncom* transport, void* user, int result, uint32_t type,
                                        records::MsgRecord*& record, void* cookie, const qncom_context_header& header);

// A connection event: RVCOM_EVT_CONNECT (1) once the connection stands,
// RVCOM_EVT_CLOSE (2) when the dial failed or the connection ended. For a
// close, arg1 tells why (qncom_close_reason); arg2 is 0.
using qncom_event_callback = void (*)(qncom* transport, void* user, uint32_t event, uint32_t arg1, uint32_t arg2);

enum qncom_close_reason : uint32_t {
  QNCOM_CLOSE_PEER = 0,       // the peer closed the connection
  QNCOM_CLOSE_DIAL = 1,       // the name did not resolve or the dial failed
  QNCOM_CLOSE_MALFORMED = 2,  // the peer sent a malformed frame
  QNCOM_CLOSE_IO = 3,         // a read or write failed
};

// Results of connect and send (0 is success).
enum qncom_error : int {
  QNCOM_OK = 0,
  QNCOM_E_ARGUMENT = -1,  // no host or port 0
  QNCOM_E_STATE = -2,     // connect called twice, or send before the connection stands
  QNCOM_E_ENCODE = -3,    // the record cannot be encoded (see the log)
  QNCOM_E_BACKLOG = -4,   // too many bytes wait to be written already
};

class qncom {
 public:
  qncom(qncom_message_callback onMessage, qncom_event_callback onEvent, void* user);

  // Dials host (a name or a dotted address) and port. Returns 0 when the
  // dial was started; its outcome arrives as event 1 (then the message of
  // type 0, first on every established connection) or event 2.
  int connect(const char* host, uint16_t port);

  // Queues one message. The record is encoded before send returns, so the
  // caller may free it at once; a null record sends the type's record with
  // every member zero or empty. header null sends {0x5A, 0, 0}.
  int send(uint32_t type, const records::MsgRecord* record, void* cookie, const qncom_context_header* header = nullptr);

  // Ends the connection and releases this object: the pointer must not be
  // used after the call. No callback runs after close returns (unless close
  // was called from within one of this object's callbacks, which then
  // finishes).
  void close();

  // The transport's generation: a number no other transport of the process
  // ever has (1, 2, 3... in the order of creation). Unlike the object's
  // address, which a later transport may get once this one is closed, it
  // tells a stale event or message from a current one. Callbacks read it
  // from their transport argument; owners keep it beside the pointer.
  uint64_t generation() const { return generation_; }

  qncom(const qncom&) = delete;
  qncom& operator=(const qncom&) = delete;

  struct Link;

 private:
  ~qncom();
  std::shared_ptr<Link> link_;
  const uint64_t generation_;
};

// The answer of a site query: the answer's type (129) and record, valid only
// during the call, and the address of the answering server. Every answer that
// arrives is delivered; the caller decides which to keep.
using rvudp_callback = void (*)(rvudp* query, void* user, uint32_t type, records::MsgRecord* record,
                                const sockaddr* from);

class rvudp {
 public:
  rvudp(rvudp_callback onAnswer, void* user);
  // Stops the query; no callback runs after the destructor returns.
  ~rvudp();

  // Sends the site query (the two texts, e.g. the platform id and the site
  // id) to the site-query server; repeats it a few times until an answer
  // comes. Returns 0 when the query was sent off, negative otherwise.
  int query_bysite(const wchar_t* text1, const wchar_t* text2);

  // The server this object asks (before query_bysite); by default the one
  // of rvudp_set_default_server.
  void set_server(const char* host, uint16_t port);

  rvudp(const rvudp&) = delete;
  rvudp& operator=(const rvudp&) = delete;

  struct Query;

 private:
  std::shared_ptr<Query> query_;
};

// The site-query server of new rvudp objects. Without a call, the address of
// the environment value MORVIA_SITE_QUERY ("host:port") or 127.0.0.1:5540.
void rvudp_set_default_server(const char* host, uint16_t port);

// Starts the library's I/O thread (also started on first use).
void qncom_init();
// Binds the library to a site; keeps the site id. Always true.
bool qncom_bind(bool flag, const wchar_t* siteId);
// The MAC address of the machine's first network interface with one, as
// "XX-XX-XX-XX-XX-XX" in upper-case hexadecimal ("00-00-00-00-00-00" when the
// machine has none). The text lives as long as the process.
const wchar_t* qncom_getmac();

// Log lines of the library (a malformed frame, a failed send...). Levels use
// the client's log bits: 1 info, 2 warning, 32 error. Without a log function
// warnings and errors go to standard error.
using qncom_log_function = void (*)(int level, const char* line);
void qncom_set_log(qncom_log_function log);

// The updater. Packages ("setup", "resdata", "renew") are published beside
// the update address with their version files and signatures; a package is
// used only when its signature verifies with the installation's public key
// (update_key.pem in the program folder): one that fails is deleted and
// reported, never unpacked or run.
using qnupdate_handle = std::uintptr_t;
qnupdate_handle qnupdate_init(const wchar_t* siteId, const wchar_t* updateFolder);
// The running version of a package ("setup": the client's version); an
// offered "setup" equal to it (ignoring case) is no update.
int qnupdate_update_revision(qnupdate_handle handle, const wchar_t* package, const wchar_t* version);
// Applies a package that waits: for "setup", runs the downloaded installer
// silently into the installation folder on a thread of the library (its
// signature checked again first; one that fails is deleted, not run).
// Returns 0; nothing waiting is nothing to do.
int qnupdate_check(qnupdate_handle handle, const wchar_t* package);
// Starts the update of a package on a thread of the library and returns 0.
// Reports to window with message (through the post function): wParam kind,
// lParam the status: 1 while downloading, 101 when the package is ready
// ("setup": verified, waiting for qnupdate_check; the others: unpacked into
// the update folder), -1 when it failed, -2 when its signature check failed
// (the package was deleted).
int qnupdate_update(qnupdate_handle handle, const wchar_t* package, const wchar_t* url, void* window, uint32_t message,
                    int kind);
// How the updater reports to a window (the client passes its PostMessage);
// without it nothing is reported.
using qnupdate_post_function = void (*)(void* window, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
void qnupdate_set_post(qnupdate_post_function post);
void qnupdate_fini(qnupdate_handle handle);

// Creates a component object from a component file without registration.
// There are no such component files here: returns E_NOTIMPL (0x80004001)
// and sets *out to null.
int32_t QnCreateInstanceW(const wchar_t* modulePath, const void* classId, void* arg1, void* arg2,
                          const void* interfaceId, void** out);
