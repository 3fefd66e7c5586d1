/*
 * Converts message records to and from bodies made of elements, each a 2-byte tag, a 4-byte
 * content length and the content. Decoding moves one reader through the body: required and
 * repeated call element, which checks the tag and lets the content overload for the output type
 * read the fields. Encoding runs the same writer code twice, first with a null buffer to learn the
 * length, then into a buffer of that size. Payload messages take a fixed-offset path instead, with
 * the element reader as fallback. Decoded payload data points into the input, which must outlive
 * the record.
 */
#include "gep_message.h"

#include "gep_bytes.h"

#include <cstdio>
#include <cstring>

namespace gep {
namespace {

// ---- reading ------------------------------------------------------------------

struct reader {
  const uint8_t* p;
  size_t n;
  size_t pos = 0;
  // Reads check this before they advance, so pos stays at or below n and the subtraction cannot
  // wrap.
  size_t left() const { return n - pos; }

  int u8(uint8_t& v) {
    if (left() < 1) return E_TOO_SHORT;
    v = p[pos++];
    return 0;
  }
  int u16(uint16_t& v) {
    if (left() < 2) return E_TOO_SHORT;
    v = uint16_t(p[pos] << 8 | p[pos + 1]);
    pos += 2;
    return 0;
  }
  int u32(uint32_t& v) {
    if (left() < 4) return E_TOO_SHORT;
    v = uint32_t(p[pos]) << 24 | uint32_t(p[pos + 1]) << 16 | uint32_t(p[pos + 2]) << 8 | p[pos + 3];
    pos += 4;
    return 0;
  }
  int i32(int32_t& v) {
    uint32_t u = 0;
    int rc = u32(u);
    v = int32_t(u);
    return rc;
  }
  int u64(uint64_t& v) {
    uint32_t hi, lo;
    if (int rc = u32(hi); rc < 0) return rc;
    if (int rc = u32(lo); rc < 0) return rc;
    v = uint64_t(hi) << 32 | lo;
    return 0;
  }
  int prefix(uint32_t& len) {
    uint8_t first;
    if (int rc = u8(first); rc < 0) return rc;
    // 0xFF announces a 4-byte length, so 254 is the longest that fits in one byte. A short length
    // in the 4-byte form is accepted too.
    if (first != 0xFF) {
      len = first;
      return 0;
    }
    return u32(len);
  }
  int bytes(bytes_view& v) {
    uint32_t len;
    if (int rc = prefix(len); rc < 0) return rc;
    // Comparing with what is left, not adding len to pos, avoids an overflow for huge lengths. The
    // view set below borrows the input and copies nothing.
    if (len > left()) return E_TEXT_LONG;
    v.data = p + pos;
    v.size = len;
    pos += len;
    return 0;
  }
  int text(std::string& s) {
    bytes_view v;
    if (int rc = bytes(v); rc < 0) return rc;
    s.assign(reinterpret_cast<const char*>(v.data), v.size);
    return 0;
  }
};

// Leaves the enclosing function with the first negative code; zero and positive results are
// dropped. The do-while makes it a single statement.
#define TRY(expr)                              \
  do {                                         \
    if (int rc_ = (expr); rc_ < 0) return rc_; \
  } while (0)

// The format must hold exactly one %d, since size is passed as an int.
int limit(bool ok, const char* fmt, size_t size) {
  if (ok) return 0;
  std::printf(fmt, int(size));
  return E_MALFORMED;
}

// The content overloads are chosen by the type of the output. The order of the reads is the wire
// format and has to match the order in which the encoder writes the same element.
int content(reader& c, uint16_t tag, ie_link& v) {
  (void)tag;
  TRY(c.u32(v.link));
  TRY(c.u32(v.peer_link));
  TRY(c.u64(v.aid));
  return c.u64(v.peer_aid);
}
int content(reader& c, uint16_t, ie_command& v) {
  TRY(c.u32(v.command));
  TRY(c.u64(v.reserved));
  TRY(c.u32(v.send_next));
  TRY(c.u32(v.received_max));
  return c.u32(v.receive_next);
}
int content(reader& c, uint16_t, ie_payload& v) {
  TRY(c.u32(v.reserved));
  TRY(c.u32(v.sequence));
  TRY(c.u32(v.received_max));
  TRY(c.u32(v.receive_next));
  return c.bytes(v.data);
}
int content(reader& c, uint16_t, member& v) {
  TRY(c.text(v.name));
  // The limits on members are the ones put applies when writing, so a member accepted here can be
  // encoded again.
  TRY(limit(v.name.size() < 255, "member name size %d > 254\n", v.name.size()));
  TRY(c.text(v.value));
  return limit(v.value.size() <= 65536, "member value size %d > 65536\n", v.value.size());
}
struct hello_ie {
  // Stands for a single element whose two values the request record keeps as separate fields;
  // decode copies them over.
  int32_t kind = 0;
  uint64_t aid = 0;
};
int content(reader& c, uint16_t, hello_ie& v) {
  TRY(c.i32(v.kind));
  return c.u64(v.aid);
}
struct result_ie {
  int32_t result = 0;
  std::string desc;
};
int content(reader& c, uint16_t, result_ie& v) {
  TRY(c.i32(v.result));
  TRY(c.text(v.desc));
  return limit(v.desc.size() <= 65536, "member error_desc size %d > 65536\n", v.desc.size());
}
int content(reader& c, uint16_t, int32_t& v) { return c.i32(v); }
int content(reader& c, uint16_t, uint32_t& v) { return c.u32(v); }
int content(reader& c, uint16_t, std::string& v) {
  TRY(c.text(v));
  // At most 254 bytes means that encoding such a value needs just the one-byte prefix.
  return limit(v.size() <= 254, "member val size %d > 254\n", v.size());
}
int content(reader& c, uint16_t, query_record& v) {
  TRY(c.text(v.scope));
  TRY(c.text(v.key));
  uint32_t count;
  TRY(c.prefix(count));
  // Each entry takes at least 5 bytes: a count beyond what remains cannot be met.
  if (count > c.left() / 5) return E_TOO_SHORT;
  // The check above keeps this allocation in proportion to the input: with 100 bytes left, at most
  // 20 entries are made (4 bytes of type and at least one of prefix each).
  v.entries.resize(count);
  for (auto& e : v.entries) {
    TRY(c.i32(e.type));
    TRY(c.text(e.text));
  }
  return 0;
}
int content(reader& c, uint16_t, query_addr& v) {
  TRY(c.u8(v.b0));
  TRY(c.u8(v.b1));
  TRY(c.u16(v.port));
  TRY(c.text(v.addr));
  return limit(v.addr.size() <= 64, "member addr size %d > 64\n", v.addr.size());
}

// One element: 1 decoded, 0 absent (another tag), or a negative failure.
template <class T>
int element(reader& r, uint16_t tag, T& out) {
  if (r.left() < 2) return E_TOO_SHORT;
  uint16_t got = uint16_t(r.p[r.pos] << 8 | r.p[r.pos + 1]);
  // A different tag leaves the position alone, so the caller can try the next kind of element at
  // the same place.
  if (got != tag) return 0;
  if (r.left() < 6) return E_TOO_SHORT;
  const uint8_t* q = r.p + r.pos + 2;
  uint32_t len = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
  // At least 6 bytes remain here, so the subtraction cannot wrap.
  if (len & 0x80000000u || len > r.left() - 6) return E_MALFORMED;
  // This second reader may run to the end of the body, not just of the element, and r itself stays
  // put until the content has been accepted.
  reader c{r.p, r.n, r.pos + 6};
  TRY(content(c, tag, out));
  // Catches content that ran past its own element: a link stating 20 bytes still has 24 read, and
  // is refused.
  if (c.pos - (r.pos + 6) > len) return E_MALFORMED;
  // Moves by the stated length, not by what was read, so extra bytes at the end of an element are
  // skipped: a link stating 30 bytes has its last 6 ignored.
  r.pos += 6 + len;
  return 1;
}

template <class T>
int required(reader& r, uint16_t tag, T& out, const char* name) {
  int rc = element(r, tag, out);
  if (rc < 0) return rc;
  // element reports absence as 0, which is a failure for a required element.
  if (rc == 0) {
    std::printf("IE member %s not exists\n", name);
    return E_MALFORMED;
  }
  return 0;
}

template <class T>
int repeated(reader& r, uint16_t tag, std::vector<T>& out) {
  // The list ends at the first other tag or when fewer than 4 bytes remain; such a remainder is
  // ignored. Elements are appended, so a record that is decoded into twice keeps its earlier
  // entries.
  while (r.left() >= 4) {
    T v{};
    int rc = element(r, tag, v);
    if (rc < 0) return rc;
    if (rc == 0) return 0;
    out.push_back(std::move(v));
  }
  return 0;
}

// ---- writing ------------------------------------------------------------------

struct writer {
  uint8_t* out;  // null: count only
  size_t pos = 0;
  // Once false it stays false. Writing goes on regardless, and finish turns it into -1.
  bool ok = true;

  void raw(const void* b, size_t n) {
    // An empty view may have a null pointer, which memcpy must not be given, hence the test of n.
    // The position advances without a buffer too, so both passes see the same offsets.
    if (out && n) std::memcpy(out + pos, b, n);
    pos += n;
  }
  void u8(uint8_t v) { raw(&v, 1); }
  void u16(uint16_t v) {
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    raw(b, 2);
  }
  void u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    raw(b, 4);
  }
  void u64(uint64_t v) {
    u32(uint32_t(v >> 32));
    u32(uint32_t(v));
  }
  void prefix(size_t len) {
    // The bound must match the reader's marker: 254 is written as FE, while 255 becomes FF 00 00
    // 00 FF.
    if (len <= 254) {
      u8(uint8_t(len));
    } else {
      u8(0xFF);
      u32(uint32_t(len));
    }
  }
  void bytes(const void* b, size_t n) {
    prefix(n);
    raw(b, n);
  }
  void text(const std::string& s) { bytes(s.data(), s.size()); }
  void check(bool cond, const char* fmt, size_t size) {
    if (!cond && ok) {
      if (!out)  // every encoding counts first: the message is printed once
        std::printf(fmt, int(size));
      ok = false;
    }
  }
  // Starts an element; returns the position of its length field.
  size_t open(uint16_t tag) {
    u16(tag);
    size_t at = pos;
    // The length is not known yet, so zeros hold its place until close fills them in with the
    // position returned here.
    u32(0);
    return at;
  }
  void close(size_t at) {
    // The length field itself is not counted: for a link at the start of a body, at is 2 and pos
    // is 30, which gives 24.
    uint32_t len = uint32_t(pos - at - 4);
    if (out) {
      uint8_t* q = out + at;
      q[0] = uint8_t(len >> 24);
      q[1] = uint8_t(len >> 16);
      q[2] = uint8_t(len >> 8);
      q[3] = uint8_t(len);
    }
  }
};

void put(writer& w, const ie_link& v) {
  size_t at = w.open(IE_LINK);
  w.u32(v.link);
  w.u32(v.peer_link);
  w.u64(v.aid);
  w.u64(v.peer_aid);
  w.close(at);
}
void put(writer& w, const ie_command& v) {
  size_t at = w.open(IE_COMMAND);
  w.u32(v.command);
  w.u64(v.reserved);
  w.u32(v.send_next);
  w.u32(v.received_max);
  w.u32(v.receive_next);
  w.close(at);
}
void put(writer& w, const ie_payload& v) {
  size_t at = w.open(IE_PAYLOAD);
  w.u32(v.reserved);
  w.u32(v.sequence);
  w.u32(v.received_max);
  w.u32(v.receive_next);
  w.bytes(v.data.data, v.data.size);
  w.close(at);
}
void put(writer& w, const std::vector<member>& ms) {
  // An empty list writes nothing, and repeated reads that back as an empty list.
  for (auto& m : ms) {
    w.check(m.name.size() < 255, "member name size %d > 254\n", m.name.size());
    w.check(m.value.size() <= 65536, "member value size %d > 65536\n", m.value.size());
    size_t at = w.open(IE_MEMBER);
    w.text(m.name);
    w.text(m.value);
    w.close(at);
  }
}
void put_val(writer& w, const std::string& s) {
  // Same limit as the string overload of content, so no value is written that decode would refuse.
  w.check(s.size() <= 254, "member val size %d > 254\n", s.size());
  size_t at = w.open(IE_VAL);
  w.text(s);
  w.close(at);
}

// The body length, or -1 if any check failed; a buffer may have been filled even then.
long finish(writer& w) { return w.ok ? long(w.pos) : -1; }

}  // namespace

int decode(const uint8_t* p, size_t n, MSG_QUERY_REQ_REC& r) {
  reader rd{p, n};
  TRY(required(rd, IE_QUERY_ID, r.id, "IE_QUERY_ID"));
  // Scope and key carry the same tag and are told apart only by their order.
  TRY(required(rd, IE_VAL, r.scope, "IE_VAL"));
  return required(rd, IE_VAL, r.key, "IE_VAL");
}

int decode(const uint8_t* p, size_t n, MSG_QUERY_RES_REC& r) {
  reader rd{p, n};
  TRY(required(rd, IE_RES, r.res, "IE_RES"));
  TRY(repeated(rd, IE_RECORD, r.records));
  // Addresses are looked for only after the run of records; a record that follows an address is
  // left unread.
  return repeated(rd, IE_ADDR, r.addrs);
}

int decode(const uint8_t* p, size_t n, MSG_HELLO_REQ_REC& r) {
  reader rd{p, n};
  hello_ie h;
  TRY(required(rd, IE_HELLO, h, "IE_HELLO"));
  // Whatever a failing element left in h does not reach r, as these copies come after TRY.
  r.kind = h.kind;
  r.aid = h.aid;
  return repeated(rd, IE_MEMBER, r.members);
}

int decode(const uint8_t* p, size_t n, MSG_HELLO_RES_REC& r) {
  reader rd{p, n};
  result_ie res;
  TRY(required(rd, IE_RESULT, res, "IE_RESULT"));
  r.result = res.result;
  r.error_desc = std::move(res.desc);
  return repeated(rd, IE_MEMBER, r.members);
}

int decode(const uint8_t* p, size_t n, MSG_LINK_REQ_REC& r) {
  reader rd{p, n};
  TRY(required(rd, IE_LINK, r.link, "IE_LINK"));
  TRY(required(rd, IE_COMMAND, r.command, "IE_COMMAND"));
  return repeated(rd, IE_MEMBER, r.members);
}

int decode_elements(const uint8_t* p, size_t n, MSG_PAYLOAD_REQ_REC& r) {
  // Accepts longer elements than decode_fixed does, and the two must agree on every body that both
  // accept.
  reader rd{p, n};
  TRY(required(rd, IE_LINK, r.link, "IE_LINK"));
  return required(rd, IE_PAYLOAD, r.payload, "IE_PAYLOAD");
}

namespace {

constexpr size_t link_content = 24;     // link, peer link, agent id, peer agent id
constexpr size_t payload_numbers = 16;  // reserved, sequence, received max, receive next
constexpr size_t element_head = 6;      // tag and length

// Reads a payload body laid out as the element writer lays it out; false
// for anything else (the element reader then gives its own verdict).
bool decode_fixed(const uint8_t* p, size_t n, MSG_PAYLOAD_REQ_REC& r) {
  // The size test has to come first: it guarantees the 4 bytes that be32 reads for the tag.
  if (n < element_head + link_content || be32(p) >> 16 != IE_LINK) return false;
  uint32_t link_len = be32(p + 2);
  // A link element with extra bytes is valid but shifts the offsets used below, so it is left to
  // the element reader.
  if (link_len != link_content) return false;
  const uint8_t* q = p + element_head + link_content;
  size_t left = n - element_head - link_content;
  // 23 bytes are needed at least: head, four numbers and a one-byte prefix. This makes 53 the
  // shortest body taken here, and keeps the subtractions below from wrapping.
  if (left < element_head + payload_numbers + 1 || (uint32_t(q[0]) << 8 | q[1]) != IE_PAYLOAD) return false;
  uint32_t payload_len = be32(q + 2);
  if (payload_len & 0x80000000u || payload_len > left - element_head) return false;
  const uint8_t* d = q + element_head + payload_numbers;
  size_t rest = left - element_head - payload_numbers;  // from the prefix to the body's end
  size_t prefix = 1, size = d[0];
  if (d[0] == 0xFF) {
    if (rest < 5) return false;
    prefix = 5;
    size = be32(d + 1);
  }
  // The size is held against the bytes present before it enters the sum, which therefore cannot
  // overflow. The second test keeps the chunk inside its element.
  if (size > rest - prefix || payload_numbers + prefix + size > payload_len) return false;
  // r is first written once every check has passed, so after a false return the element reader
  // starts with an untouched record.
  r.link.link = be32(p + element_head);
  r.link.peer_link = be32(p + element_head + 4);
  r.link.aid = be64(p + element_head + 8);
  r.link.peer_aid = be64(p + element_head + 16);
  r.payload.reserved = be32(q + element_head);
  r.payload.sequence = be32(q + element_head + 4);
  r.payload.received_max = be32(q + element_head + 8);
  r.payload.receive_next = be32(q + element_head + 12);
  r.payload.data.data = d + prefix;
  r.payload.data.size = size;
  return true;
}

// Writes the payload body as the element writer does; the chunk's bytes only
// when `with_data`. Returns the body length (with the chunk's bytes).
long encode_fixed(uint8_t* out, const MSG_PAYLOAD_REQ_REC& r, bool with_data) {
  size_t size = r.payload.data.size;
  size_t prefix = size <= 254 ? 1 : 5;
  size_t payload_len = payload_numbers + prefix + size;
  // A 5-byte chunk gives 6 + 24 + 6 + (16 + 1 + 5) = 58; a 300-byte chunk needs the long prefix
  // and gives 357.
  size_t body = element_head + link_content + element_head + payload_len;
  if (!out) return long(body);
  put16(out, IE_LINK);
  put32(out + 2, uint32_t(link_content));
  put32(out + 6, r.link.link);
  put32(out + 10, r.link.peer_link);
  put64(out + 14, r.link.aid);
  put64(out + 22, r.link.peer_aid);
  uint8_t* q = out + element_head + link_content;
  put16(q, IE_PAYLOAD);
  // Covers the chunk even when its bytes are not written here, so the element is complete only
  // once they follow the prefix.
  put32(q + 2, uint32_t(payload_len));
  put32(q + 6, r.payload.reserved);
  put32(q + 10, r.payload.sequence);
  put32(q + 14, r.payload.received_max);
  put32(q + 18, r.payload.receive_next);
  uint8_t* d = q + element_head + payload_numbers;
  if (prefix == 1) {
    d[0] = uint8_t(size);
  } else {
    d[0] = 0xFF;
    put32(d + 1, uint32_t(size));
  }
  // Without the data just the first 53 or 57 bytes of out are written, depending on the prefix,
  // though the returned length includes the chunk.
  if (with_data && size) std::memcpy(d + prefix, r.payload.data.data, size);
  return long(body);
}

}  // namespace

int decode(const uint8_t* p, size_t n, MSG_PAYLOAD_REQ_REC& r) {
  // A false return is no verdict on the body: the element reader decides, and supplies the error
  // code.
  if (p && decode_fixed(p, n, r)) return 0;
  return decode_elements(p, n, r);
}

long encode(uint8_t* out, const MSG_QUERY_REQ_REC& r) {
  writer w{out};
  size_t at = w.open(IE_QUERY_ID);
  w.u32(r.id);
  w.close(at);
  put_val(w, r.scope);
  put_val(w, r.key);
  return finish(w);
}

long encode(uint8_t* out, const MSG_QUERY_RES_REC& r) {
  writer w{out};
  // One variable serves all elements in turn because they do not nest; each must be closed before
  // the next is opened.
  size_t at = w.open(IE_RES);
  w.u32(uint32_t(r.res));
  w.close(at);
  for (auto& rec : r.records) {
    at = w.open(IE_RECORD);
    w.text(rec.scope);
    w.text(rec.key);
    // The entry count uses the same 1 or 5 byte form as text lengths, matching the reader.
    w.prefix(rec.entries.size());
    for (auto& e : rec.entries) {
      w.u32(uint32_t(e.type));
      w.text(e.text);
    }
    w.close(at);
  }
  for (auto& a : r.addrs) {
    w.check(a.addr.size() <= 64, "member addr size %d > 64\n", a.addr.size());
    at = w.open(IE_ADDR);
    w.u8(a.b0);
    w.u8(a.b1);
    w.u16(a.port);
    w.text(a.addr);
    w.close(at);
  }
  return finish(w);
}

long encode(uint8_t* out, const MSG_HELLO_REQ_REC& r) {
  writer w{out};
  size_t at = w.open(IE_HELLO);
  w.u32(uint32_t(r.kind));
  w.u64(r.aid);
  w.close(at);
  put(w, r.members);
  return finish(w);
}

long encode(uint8_t* out, const MSG_HELLO_RES_REC& r) {
  writer w{out};
  // The check does not stop the encoding; it makes finish return -1, so the result has to be
  // tested before the body is used.
  w.check(r.error_desc.size() <= 65536, "member error_desc size %d > 65536\n", r.error_desc.size());
  size_t at = w.open(IE_RESULT);
  w.u32(uint32_t(r.result));
  w.text(r.error_desc);
  w.close(at);
  put(w, r.members);
  return finish(w);
}

long encode(uint8_t* out, const MSG_LINK_REQ_REC& r) {
  writer w{out};
  // decode requires the link and then the command before any members, so this order is fixed.
  put(w, r.link);
  put(w, r.command);
  put(w, r.members);
  return finish(w);
}

long encode_elements(uint8_t* out, const MSG_PAYLOAD_REQ_REC& r) {
  writer w{out};
  // Gives the same bytes as encode_fixed by way of the writer; a change to the payload layout has
  // to be made in both.
  put(w, r.link);
  put(w, r.payload);
  return finish(w);
}

long encode(uint8_t* out, const MSG_PAYLOAD_REQ_REC& r) { return encode_fixed(out, r, true); }

long encode_without_data(uint8_t* out, const MSG_PAYLOAD_REQ_REC& r) { return encode_fixed(out, r, false); }

}  // namespace gep
