#pragma once
// All records of the protocol and the lookup by type code.
//
// Ownership: a record is a heap object deriving from records::MsgRecord, whose
// virtual destructor frees every text and list, so any owner frees a record
// of any type with `delete` (or holds it in std::unique_ptr<MsgRecord>).

#include <memory>
#include <string>
#include <vector>

#include "records/LoginRecords.h"
#include "records/RecordList.h"
#include "records/RoomRecords.h"
#include "records/WireCodec.h"

namespace records {

struct RecordTypeInfo {
  uint32_t type;
  const char* typeName;    // "E_MSG_KTV_UPMIC_RES"
  const char* recordName;  // "MSG_KTV_UPMIC_RES"
  bool copiedOnReceipt;    // a received message reaches its owner with a copy
  std::unique_ptr<MsgRecord> (*create)();
};

// The type's entry, or null for a type without a record (0, the events, and
// codes outside the catalogue).
const RecordTypeInfo* FindRecordType(uint32_t type);
// Every type with a record, in ascending order.
const std::vector<const RecordTypeInfo*>& AllRecordTypes();

// The type constant's name ("E_MSG_LOGIN_RES", "RVCOM_EVT_CLOSE"), or
// "E_MSG_<code>" for a code outside the catalogue.
std::string MsgTypeName(uint32_t type);

// A new record of the type with every number 0 and every text and list empty;
// null for a type without a record.
std::unique_ptr<MsgRecord> CreateRecord(uint32_t type);

// The copy a received message hands to its owner: a deep copy of the record
// when the type is copied on receipt and the record is of that type, else
// null (requests only a client sends, types outside the catalogue, type 0).
std::unique_ptr<MsgRecord> CopyRecord(uint32_t type, const MsgRecord* received);

// "{member=value, ...}" with texts in UTF-8, for logs and test output.
std::string DescribeRecord(const MsgRecord& record);

}  // namespace records

// Keeps the codec of each record in the records library, built once.
#define MORVIA_EXTERN_RECORD(Name, copied) extern template class records::Record<Name, E_##Name>;
MORVIA_RECORD_TYPES(MORVIA_EXTERN_RECORD)
#undef MORVIA_EXTERN_RECORD
