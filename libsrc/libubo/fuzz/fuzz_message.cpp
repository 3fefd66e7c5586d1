// Message bodies as a relay node or directory may send them; whatever decodes
// must encode again to a body that decodes the same.
#include "nrp/gep_message.h"

namespace {

template <class R>
void check(const uint8_t* data, size_t size) {
  R r;
  if (gep::decode(data, size, r) < 0) return;
  long n = gep::encode(nullptr, r);
  if (n < 0) __builtin_trap();  // what was accepted is within the limits
  std::vector<uint8_t> body(static_cast<size_t>(n));
  gep::encode(body.data(), r);
  R again;
  if (gep::decode(body.data(), body.size(), again) < 0) __builtin_trap();
  if (gep::encode(nullptr, again) != n) __builtin_trap();
}

// Payload records are read by their fixed layout; the element reader must
// give the same verdict and the same record.
void check_payload_layout(const uint8_t* data, size_t size) {
  gep::MSG_PAYLOAD_REQ_REC fast, general;
  int a = gep::decode(data, size, fast), b = gep::decode_elements(data, size, general);
  if (a != b) __builtin_trap();
  if (a < 0) return;
  if (fast.link.link != general.link.link || fast.link.peer_link != general.link.peer_link ||
      fast.link.aid != general.link.aid || fast.link.peer_aid != general.link.peer_aid ||
      fast.payload.reserved != general.payload.reserved || fast.payload.sequence != general.payload.sequence ||
      fast.payload.received_max != general.payload.received_max ||
      fast.payload.receive_next != general.payload.receive_next ||
      fast.payload.data.data != general.payload.data.data || fast.payload.data.size != general.payload.data.size)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check<gep::MSG_QUERY_REQ_REC>(data, size);
  check<gep::MSG_QUERY_RES_REC>(data, size);
  check<gep::MSG_HELLO_REQ_REC>(data, size);
  check<gep::MSG_HELLO_RES_REC>(data, size);
  check<gep::MSG_LINK_REQ_REC>(data, size);
  check<gep::MSG_PAYLOAD_REQ_REC>(data, size);
  check_payload_layout(data, size);
  return 0;
}
