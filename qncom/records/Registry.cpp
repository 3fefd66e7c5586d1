#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>

#include "records/RecordImpl.h"
#include "records/Records.h"

// The codec of every record, built here once.
#define MORVIA_INSTANTIATE_RECORD(Name, copied) template class records::Record<Name, E_##Name>;
MORVIA_RECORD_TYPES(MORVIA_INSTANTIATE_RECORD)
#undef MORVIA_INSTANTIATE_RECORD

namespace records {

namespace {

template <class T>
std::unique_ptr<MsgRecord> make() {
  // Every member has its initialiser, so the constructor alone gives each
  // its value; value-initialising would clear the whole record first.
  return std::unique_ptr<MsgRecord>(new T);
}

#define MORVIA_TABLE_ROW(Name, copied) {Name::MSG_TYPE, "E_" #Name, #Name, copied, &make<Name>},
constexpr RecordTypeInfo kTable[] = {MORVIA_RECORD_TYPES(MORVIA_TABLE_ROW)};
#undef MORVIA_TABLE_ROW

constexpr size_t kTypeCount = std::size(kTable);

constexpr uint32_t kLastType = [] {
  uint32_t last = 0;
  for (const auto& row : kTable) last = std::max(last, row.type);
  return last;
}();

// Type code -> row + 1 (0 for no record): every lookup is one index. The
// codes are small, so the table is a few kilobytes built at compile time.
using RowIndex = std::conditional_t<(kTypeCount < 0xFF), uint8_t, uint16_t>;
constexpr auto kRowByType = [] {
  std::array<RowIndex, kLastType + 1> rows{};
  for (size_t i = 0; i < kTypeCount; ++i) rows[kTable[i].type] = RowIndex(i + 1);
  return rows;
}();

const std::vector<const RecordTypeInfo*>& sortedTable() {
  static const std::vector<const RecordTypeInfo*> rows = [] {
    std::vector<const RecordTypeInfo*> v;
    for (const auto& row : kTable) v.push_back(&row);
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->type < b->type; });
    return v;
  }();
  return rows;
}

}  // namespace

const RecordTypeInfo* FindRecordType(uint32_t type) {
  if (type > kLastType) return nullptr;
  const RowIndex row = kRowByType[type];
  return row ? &kTable[row - 1] : nullptr;
}

const std::vector<const RecordTypeInfo*>& AllRecordTypes() { return sortedTable(); }

std::string MsgTypeName(uint32_t type) {
  switch (type) {
    case E_MSG_NONE_REQ:
      return "E_MSG_NONE_REQ";
    case RVCOM_EVT_CONNECT:
      return "RVCOM_EVT_CONNECT";
    case RVCOM_EVT_CLOSE:
      return "RVCOM_EVT_CLOSE";
    case E_MSG_KTV_QUERYROOM_REQ:
      return "E_MSG_KTV_QUERYROOM_REQ";
    default:
      break;
  }
  if (const RecordTypeInfo* info = FindRecordType(type)) return info->typeName;
  return "E_MSG_" + std::to_string(type);
}

std::unique_ptr<MsgRecord> CreateRecord(uint32_t type) {
  const RecordTypeInfo* info = FindRecordType(type);
  return info ? info->create() : nullptr;
}

std::unique_ptr<MsgRecord> CopyRecord(uint32_t type, const MsgRecord* received) {
  const RecordTypeInfo* info = FindRecordType(type);
  if (!info || !info->copiedOnReceipt) return nullptr;
  if (!received) return info->create();
  if (received->msgType() != type) return nullptr;
  return received->clone();
}

std::string DescribeRecord(const MsgRecord& record) {
  std::string out = MsgTypeName(record.msgType());
  record.describe(out);
  return out;
}

}  // namespace records
