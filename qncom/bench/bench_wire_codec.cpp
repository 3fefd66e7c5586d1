// Encoding and decoding speed of the wire codec: a chat line (272) and a
// room login answer (1025) with 1,000 members. A memcpy of the same bytes is
// measured in the same run as the ceiling.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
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

// Where a small frame's bytes sit moves its time as much as the code does:
// the same chat line encoded in 25 ns in one process and 45 ns in the next
// (a store across a page boundary, a load held up by an earlier store to
// the same offset of another page), and a memcpy between two heap buffers
// took 2.1 or 4.3-8 ns. The small frames are therefore measured over
// kPlacements placements of the record, of the output buffer and of the
// input bytes, cycled through.
constexpr size_t kPlacements = 16;

// n output buffers of room for `bytes`, at spread places of the heap.
std::vector<std::vector<uint8_t>> outputs(size_t n, size_t bytes) {
  std::vector<std::vector<uint8_t>> outs(n);
  std::vector<std::unique_ptr<uint8_t[]>> spacers;
  for (size_t i = 0; i < n; ++i) {
    spacers.emplace_back(new uint8_t[16 * (i % 7) + 8]);
    outs[i].reserve(bytes + 64 + 48 * i);
  }
  return outs;
}

// n copies of a frame's bytes at spread offsets of one block (each at a
// different offset within its cache line and its page).
struct Inputs {
  std::unique_ptr<uint8_t[]> block;
  std::vector<const uint8_t*> at;
  size_t size = 0;
  Inputs(const std::vector<uint8_t>& bytes, size_t n) : size(bytes.size()) {
    const size_t step = (bytes.size() + 63) / 64 * 64 + 4096 / n + 8;
    block.reset(new uint8_t[n * step + 64]);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = block.get() + i * step;
      std::memcpy(p, bytes.data(), bytes.size());
      at.push_back(p);
    }
  }
};

template <class R>
void encodeBench(benchmark::State& state, const R& proto, size_t placements) {
  std::vector<std::unique_ptr<R>> recs;
  for (size_t i = 0; i < placements; ++i) recs.push_back(std::make_unique<R>(proto));
  auto outs = outputs(placements, encode(proto).size());
  size_t bytes = 0;
  size_t i = 0;
  for (auto _ : state) {
    std::vector<uint8_t>& out = outs[i];
    out.clear();
    EncodeFrame({R::MSG_TYPE}, recs[i].get(), out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
    if (++i == placements) i = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(bytes));
}

void decodeBench(benchmark::State& state, const std::vector<uint8_t>& bytes, size_t placements) {
  const Inputs in(bytes, placements);
  size_t i = 0;
  for (auto _ : state) {
    DecodedFrame frame;
    if (!DecodeFrame(in.at[i], in.size, frame).ok()) std::abort();
    benchmark::DoNotOptimize(frame.record.get());
    if (++i == placements) i = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

// The floor: the frame's bytes copied between two cache-line-aligned
// buffers a little over a kilobyte apart, the copy's best case. (Copied
// between the codec's own buffers, placement by placement, it took 3.4 to
// 6.8 ns from one process to the next.)
void memcpyBench(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  // At the start of a page, so that the placement is the same in every
  // process whatever the heap holds.
  const size_t span = (bytes.size() + 63) / 64 * 64;
  const size_t total = (2 * span + 1024 + 4095) / 4096 * 4096;
  std::unique_ptr<uint8_t, decltype(&std::free)> block(static_cast<uint8_t*>(std::aligned_alloc(4096, total)),
                                                       &std::free);
  uint8_t* src = block.get();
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

void BM_ChatEncode(benchmark::State& s) { encodeBench(s, makeChat(), kPlacements); }
void BM_ChatDecode(benchmark::State& s) { decodeBench(s, encode(makeChat()), kPlacements); }
void BM_ChatMemcpy(benchmark::State& s) { memcpyBench(s, encode(makeChat())); }
// A large frame spans many pages and lines: one placement is representative,
// and sixteen copies of it would no longer stay in the cache.
void BM_RoomLogin1000Encode(benchmark::State& s) { encodeBench(s, makeLogin(1000), 1); }
void BM_RoomLogin1000Decode(benchmark::State& s) { decodeBench(s, encode(makeLogin(1000)), 1); }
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
