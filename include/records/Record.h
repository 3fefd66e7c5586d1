#pragma once
// The base of every message record and the transport's context header.

#include <cstdint>
#include <memory>
#include <string>

#include "records/Fields.h"
#include "records/MsgType.h"

// The 8-byte header that travels with every message. A header the client makes
// itself is {tag 0x5A, 0, 0}; answers given in the context of a request pass
// back the header received with that request.
struct qncom_context_header {
  uint16_t tag = 0;
  uint16_t reserved = 0;
  uint32_t value = 0;

  static constexpr uint16_t kClientTag = 0x5A;
  static qncom_context_header Client() { return {kClientTag, 0, 0}; }
  // The header as two 32-bit words, as envelopes carry it.
  uint32_t word0() const { return uint32_t(tag) | (uint32_t(reserved) << 16); }
  uint32_t word1() const { return value; }
  bool operator==(const qncom_context_header&) const = default;
};
static_assert(sizeof(qncom_context_header) == 8);

namespace records {

class WireWriter;
class WireReader;

// A received or sent message record. Records are plain structs deriving from
// Record<Self, Type>; this base lets owners free a record of any type through
// one pointer and lets the codec work on a record it only knows by type code.
class MsgRecord {
 public:
  virtual ~MsgRecord() = default;
  virtual uint32_t msgType() const = 0;
  // A deep copy: texts and lists are copied, nothing is shared.
  virtual std::unique_ptr<MsgRecord> clone() const = 0;
  // Same type and member-wise equal.
  virtual bool sameAs(const MsgRecord& other) const = 0;
  virtual void encode(WireWriter& out) const = 0;
  // Encoding in two passes, for records that offer it: wireSize() gives the
  // body's exact size on the wire, or kNoWireSize when the record has no
  // such pass or a list is too long to send (encode() then tells the
  // error); encodeTo() then writes exactly that many bytes at p with no room
  // check and returns the end, or null when a text is not valid UTF-16
  // (encode() tells which). Room for 16 bytes past the end must be there.
  static constexpr size_t kNoWireSize = SIZE_MAX;
  virtual size_t wireSize() const { return kNoWireSize; }
  virtual uint8_t* encodeTo(uint8_t* p) const { return p; }
  // Replaces every member with what the reader holds; on a malformed body
  // the reader records the error and the record is left partly filled.
  virtual void decode(WireReader& in) = 0;
  // Appends "{name=value, ...}" (texts as UTF-8) for logs and tests.
  virtual void describe(std::string& out) const = 0;

  // A record decoded from a frame shares its storage with its lists
  // (records/RecordAlloc.h); any record is freed through these alike.
  static void* operator new(size_t size) { return detail::recordAllocate(size); }
  static void* operator new(size_t, void* at) noexcept { return at; }
  static void operator delete(void* p) noexcept { detail::recordFreeLast(p); }

 protected:
  MsgRecord() = default;
  MsgRecord(const MsgRecord&) = default;
  MsgRecord& operator=(const MsgRecord&) = default;
};

template <class Self, uint32_t Type>
class Record : public MsgRecord {
 public:
  static constexpr uint32_t MSG_TYPE = Type;

  uint32_t msgType() const override { return Type; }
  std::unique_ptr<MsgRecord> clone() const override { return std::make_unique<Self>(static_cast<const Self&>(*this)); }
  bool sameAs(const MsgRecord& other) const override {
    auto* o = dynamic_cast<const Self*>(&other);
    return o && *o == static_cast<const Self&>(*this);
  }
  // Defined once in the records library (records/RecordImpl.h).
  void encode(WireWriter& out) const override;
  size_t wireSize() const override;
  uint8_t* encodeTo(uint8_t* p) const override;
  void decode(WireReader& in) override;
  void describe(std::string& out) const override;
};

}  // namespace records
