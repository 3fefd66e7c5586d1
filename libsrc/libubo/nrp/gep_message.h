// Bodies of relay frames: sequences of typed elements carrying numbers,
// texts, byte strings and lists, and the messages built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gep {

// Decoding results.
constexpr int E_TOO_SHORT = -65535;  // too few bytes
constexpr int E_TEXT_LONG = -65534;  // a text or byte string longer than what remains
constexpr int E_MALFORMED = -65533;  // malformed element, limit exceeded, required element missing

enum ie_tag : uint16_t {
  IE_RES = 0x0010,
  IE_QUERY_ID = 0x0016,
  IE_VAL = 0x0018,
  IE_RECORD = 0x0080,
  IE_ADDR = 0x0104,
  IE_RESULT = 0xFF00,
  IE_MEMBER = 0xFF01,
  IE_HELLO = 0xFF02,
  IE_COMMAND = 0xFF03,
  IE_LINK = 0xFF04,
  IE_PAYLOAD = 0xFF05,
};

enum msg_type : uint16_t {
  MSG_QUERY_REQ = 0x0080,
  MSG_QUERY_RES = 0x0081,
  MSG_HELLO_REQ = 0xFF00,
  MSG_HELLO_RES = 0xFF01,
  MSG_LINK_REQ = 0xFF02,
  MSG_LINK_RES = 0xFF03,
  MSG_PAYLOAD_REQ = 0xFF04,
  MSG_PAYLOAD_RES = 0xFF05,
};

enum hello_kind : int32_t { HELLO_FIRST = 0, HELLO_KNOWN_ID = 2, HELLO_KEEPALIVE = 3 };

enum link_command : uint32_t {
  ERV_COMM_CONNECT = 0,
  ERV_COMM_CONNECTED = 1,
  ERV_COMM_DISCONNECT = 2,
  ERV_COMM_ARQ = 3,
};

struct bytes_view {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

struct member {
  std::string name, value;
};

struct ie_link {
  uint32_t link = 0, peer_link = 0;
  uint64_t aid = 0, peer_aid = 0;
};

struct ie_command {
  uint32_t command = 0;
  uint64_t reserved = 0;
  uint32_t send_next = 0, received_max = 0, receive_next = 0;
};

struct ie_payload {
  uint32_t reserved = 0, sequence = 0, received_max = 0, receive_next = 0;
  bytes_view data;  // points into the decoded frame
};

struct query_entry {
  int32_t type = 0;
  std::string text;
};

struct query_record {
  std::string scope, key;
  std::vector<query_entry> entries;
};

struct query_addr {
  uint8_t b0 = 0, b1 = 0;
  uint16_t port = 0;
  std::string addr;
};

struct MSG_QUERY_REQ_REC {
  uint32_t id = 0;
  std::string scope, key;
};
struct MSG_QUERY_RES_REC {
  int32_t res = 0;
  std::vector<query_record> records;
  std::vector<query_addr> addrs;
};
struct MSG_HELLO_REQ_REC {
  int32_t kind = 0;
  uint64_t aid = 0;
  std::vector<member> members;
};
struct MSG_HELLO_RES_REC {
  int32_t result = 0;
  std::string error_desc;
  std::vector<member> members;
};
struct MSG_LINK_REQ_REC {
  ie_link link;
  ie_command command;
  std::vector<member> members;
};
struct MSG_PAYLOAD_REQ_REC {
  ie_link link;
  ie_payload payload;
};

// Decoders: 0 or a negative result (above). Limit and missing-element
// messages go to standard output.
int decode(const uint8_t* p, size_t n, MSG_QUERY_REQ_REC& r);
int decode(const uint8_t* p, size_t n, MSG_QUERY_RES_REC& r);
int decode(const uint8_t* p, size_t n, MSG_HELLO_REQ_REC& r);
int decode(const uint8_t* p, size_t n, MSG_HELLO_RES_REC& r);
int decode(const uint8_t* p, size_t n, MSG_LINK_REQ_REC& r);
int decode(const uint8_t* p, size_t n, MSG_PAYLOAD_REQ_REC& r);

// Encoders: the body length, or -1 when an element violates a limit. With a
// null `out` nothing is written and only the length is computed.
long encode(uint8_t* out, const MSG_QUERY_REQ_REC& r);
long encode(uint8_t* out, const MSG_QUERY_RES_REC& r);
long encode(uint8_t* out, const MSG_HELLO_REQ_REC& r);
long encode(uint8_t* out, const MSG_HELLO_RES_REC& r);
long encode(uint8_t* out, const MSG_LINK_REQ_REC& r);
long encode(uint8_t* out, const MSG_PAYLOAD_REQ_REC& r);
// The payload record without its chunk's bytes, which are its last: they are
// counted in the body length returned but not written, so `out` needs room
// for the body length less the chunk's size.
long encode_without_data(uint8_t* out, const MSG_PAYLOAD_REQ_REC& r);

// Payload records carry every chunk of a tunnel, so encode and decode above
// treat them by their fixed layout (the link element, then the payload
// element with its byte string last). These are the general element reader
// and writer for the same record: a body the fixed layout does not describe
// exactly is read by decode_elements, and both must agree byte for byte.
int decode_elements(const uint8_t* p, size_t n, MSG_PAYLOAD_REQ_REC& r);
long encode_elements(uint8_t* out, const MSG_PAYLOAD_REQ_REC& r);

template <class R>
std::vector<uint8_t> encode_body(const R& r) {
  long n = encode(nullptr, r);
  if (n < 0) return {};
  std::vector<uint8_t> out(static_cast<size_t>(n));
  encode(out.data(), r);
  return out;
}

}  // namespace gep
