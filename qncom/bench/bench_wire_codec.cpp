// Encoding and decoding speed of the wire codec: a chat line (272) and a
// room login answer (1025) with 1,000 members. A memcpy of the same bytes is
// measured in the same run as the ceiling.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "../tests/RecordFill.h"
#include "records/Records.h"
#include "FloorTable.h"

using namespace records;

namespace {

MSG_KTV_MESSEGE_REQ makeChat() {
  MSG_KTV_MESSEGE_REQ chat;
  chat.senderId = 100000123456LL;
  chat.targetId = 0;
  chat.time = 1700000000;
  chat.kind = 0;
  chat.senderName = u"房间里的歌手";
  chat.message = u"┃宋体┃12┃0┃0┃0┃0┃大家晚上好，欢迎来到我的房间！/:smile";
  chat.titles.resize(2);
  chat.titles[0].text = u"至尊";
  chat.titles[1].text = u"一星";
  chat.extras = {{u"color", u"FF0000"}};
  return chat;
}

MSG_KTV_LOGIN_RES makeLogin(size_t users) {
  MSG_KTV_LOGIN_RES login;
  testing::Filler filler;
  filler.listSize = 2;
  filler.fill(login);
  login.userGroups.assign(1, {});
  auto& group = login.userGroups[0];
  group.resize(users);
  for (size_t i = 0; i < users; ++i) {
    filler.listSize = 1;
    filler.fill(group[i]);
    group[i].userId = int64_t(100000000000LL + i);
    group[i].nickname = u"用户" + std::u16string(1, char16_t(u'A' + i % 26));
  }
  return login;
}

std::vector<uint8_t> encode(const MsgRecord& rec) {
  std::vector<uint8_t> out;
  if (!EncodeFrame({rec.msgType()}, &rec, out).ok()) std::abort();
  return out;
}

template <class R>
void encodeBench(benchmark::State& state, const R& rec) {
  std::vector<uint8_t> out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    EncodeFrame({R::MSG_TYPE}, &rec, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(bytes));
}

void decodeBench(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    DecodedFrame frame;
    if (!DecodeFrame(bytes.data(), bytes.size(), frame).ok()) std::abort();
    benchmark::DoNotOptimize(frame.record.get());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

// Both ends on cache-line boundaries and not a multiple of 4 KiB apart: with
// heap buffers the copy's time doubled or not from one run to the next with
// where the allocator happened to put them (a store across lines, or a load
// waiting on a store to the same page offset).
void memcpyBench(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  const size_t span = (bytes.size() + 63) / 64 * 64;
  std::unique_ptr<uint8_t[]> block(new uint8_t[2 * span + 1024 + 64]);
  uint8_t* src = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.get()) + 63) & ~uintptr_t(63));
  uint8_t* dst = src + span + 1024;
  std::memcpy(src, bytes.data(), bytes.size());
  for (auto _ : state) {
    std::memcpy(dst, src, bytes.size());
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

void BM_ChatEncode(benchmark::State& s) { encodeBench(s, makeChat()); }
void BM_ChatDecode(benchmark::State& s) { decodeBench(s, encode(makeChat())); }
void BM_ChatMemcpy(benchmark::State& s) { memcpyBench(s, encode(makeChat())); }
void BM_RoomLogin1000Encode(benchmark::State& s) { encodeBench(s, makeLogin(1000)); }
void BM_RoomLogin1000Decode(benchmark::State& s) { decodeBench(s, encode(makeLogin(1000))); }
void BM_RoomLogin1000Memcpy(benchmark::State& s) { memcpyBench(s, encode(makeLogin(1000))); }

}  // namespace

BENCHMARK(BM_ChatEncode);
BENCHMARK(BM_ChatDecode);
BENCHMARK(BM_ChatMemcpy);
BENCHMARK(BM_RoomLogin1000Encode);
BENCHMARK(BM_RoomLogin1000Decode);
BENCHMARK(BM_RoomLogin1000Memcpy);

MORVIA_BENCH_FLOOR("BM_ChatEncode+BM_ChatDecode", "BM_ChatMemcpy");
MORVIA_BENCH_FLOOR("BM_RoomLogin1000Encode", "BM_RoomLogin1000Memcpy");
MORVIA_BENCH_FLOOR("BM_RoomLogin1000Decode", "BM_RoomLogin1000Memcpy");
