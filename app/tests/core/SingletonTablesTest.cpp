/*
 * Checks the lazily made singletons and the constant lookup tables for gifts, menus, bags and
 * regions. The singleton tests use two small classes: one counts constructions and destructions,
 * the other can be told to throw while being built. Instances last for the whole process, so these
 * tests destroy what they create. The table tests only look things up, mainly probing boundaries
 * and unknown keys.
 */
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <platform/window.h>

#include "core/RegionTables.h"
#include "core/Singleton.h"
#include "core/StaticTables.h"

namespace {

// Atomic because a broken Instance() would run the constructor on several threads at once, and the
// count must still be right then.
std::atomic<int> g_constructed{0};
std::atomic<int> g_destroyed{0};

class Manager : public Singleton<Manager> {
 public:
  Manager() {
    ++g_constructed;
    // Widen the window in which a second thread could also construct.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Manager() override { ++g_destroyed; }
  int value = 7;
};

class Failing : public Singleton<Failing> {
 public:
  // Throws only while the flag is set, so one test can see a failed first construction and then a
  // successful one.
  Failing() {
    if (g_failNext) throw std::runtime_error("no resources");
  }
  static inline bool g_failNext = true;
};

TEST(SingletonTest, ConcurrentFirstUseMakesOneInstance) {
  // Removes an instance left by an earlier test; otherwise no construction would happen and the
  // count would stay 0.
  Manager::Destroy();
  g_constructed = 0;
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::vector<Manager*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread reports in and spins until all 16 have, so the first calls to Instance() come
    // close together. Each writes only its own element of seen, which needs no lock.
    threads.emplace_back([i, &ready, &seen] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      seen[i] = Singleton<Manager>::Instance();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_constructed, 1);
  // A set keeps distinct pointers only, so size 1 means all threads got the same object.
  EXPECT_EQ(std::set<Manager*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(seen[0], Manager::Peek());
  EXPECT_EQ(seen[0]->value, 7);
  Manager::Destroy();
}

TEST(SingletonTest, DestructionClearsThePointerByAnyPath) {
  Manager::Destroy();
  g_destroyed = 0;
  Manager::Destroy();  // none there: nothing happens
  EXPECT_EQ(g_destroyed, 0);

  Manager* first = Manager::Instance();
  Manager::Destroy();
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(Manager::Peek(), nullptr);

  // Not compared with first: the allocator may hand out the same address again, so equal pointers
  // would prove nothing.
  Manager* second = Manager::Instance();
  ASSERT_NE(second, nullptr);
  (void)first;
  delete second;  // the owner deletes it directly
  // Peek() is null although Destroy() was not called, so the destructor itself has to clear the
  // stored pointer.
  EXPECT_EQ(Manager::Peek(), nullptr);
  EXPECT_NE(Manager::Instance(), nullptr);
  Manager::Destroy();
}

TEST(SingletonTest, FailedConstructionLeavesNoInstanceAndReleasesTheLock) {
  Failing::g_failNext = true;
  EXPECT_THROW(Failing::Instance(), std::runtime_error);
  EXPECT_EQ(Failing::Peek(), nullptr);
  Failing::g_failNext = false;
  EXPECT_NE(Failing::Instance(), nullptr);  // would hang if the lock were kept
  Failing::Destroy();
}

TEST(StaticTablesTest, GiftQuantityCaptions) {
  EXPECT_STREQ(FindGiftQuantityCaption(1314), L"(一生一世)");
  EXPECT_STREQ(FindGiftQuantityCaption(520), L"(我爱你)");
  EXPECT_EQ(FindGiftQuantityCaption(1000), nullptr);
  EXPECT_EQ(GiftQuantityPresets.size(), 6u);
}

TEST(StaticTablesTest, RoomUserMenu) {
  EXPECT_EQ(RoomUserMenuItems.size(), 27u);
  const RoomUserMenuItem* ip = FindRoomUserMenuItem(32886);
  ASSERT_NE(ip, nullptr);
  // Compares addresses, not contents, because the command id occurs twice and the search must stop
  // at the earlier row.
  EXPECT_EQ(ip, &RoomUserMenuItems[10]);  // the first of its two rows
  EXPECT_EQ(FindRoomUserMenuItem(12345), nullptr);

  // 0 asks for a separator and 99999 is in no row. Unknown ids are dropped, so five ids give four
  // entries, and 32867 moves from index 4 to 3.
  const int ids[] = {32873, 0, kRoomMenuMute, 99999, 32867};
  const auto normal = BuildRoomUserMenu(ids, false);
  ASSERT_EQ(normal.size(), 4u);
  EXPECT_STREQ(normal[0].caption, L"跟他聊天");
  EXPECT_EQ(normal[1].commandId, 0);
  EXPECT_EQ(normal[1].caption, nullptr);
  EXPECT_EQ(normal[2].commandId, kRoomMenuMute);
  EXPECT_STREQ(normal[2].caption, L"禁止发言");
  EXPECT_STREQ(normal[3].caption, L"任命为正管");

  // The same ids with the muted flag: the mute entry changes both command and caption in place.
  const auto muted = BuildRoomUserMenu(ids, true);
  EXPECT_EQ(muted[2].commandId, kRoomMenuUnmute);
  EXPECT_STREQ(muted[2].caption, L"解除禁言");
  EXPECT_STREQ(muted[3].caption, L"任命为正管");  // only the mute row turns
}

TEST(StaticTablesTest, BagCategories) {
  EXPECT_STREQ(GetBagCategoryName(99), L"宝箱");
  EXPECT_STREQ(GetBagCategoryName(9), L"印章");
  // Category 5 gives an empty text, not null, unlike the gift caption lookup above.
  EXPECT_STREQ(GetBagCategoryName(5), L"");
}

TEST(StaticTablesTest, VideoClickMessageIsRegisteredByName) {
  const unsigned message = GetVideoWndClickedMessage();
  // RegisterWindowMessage hands out numbers from 0xC000 to 0xFFFF and returns 0 on failure, so
  // this also catches a failed registration.
  EXPECT_GE(message, 0xC000u);
  EXPECT_EQ(message, RegisterWindowMessageW(L"MYVIDEO_WND_CLICKED"));
  EXPECT_NE(message, RegisterWindowMessageW(L"MorviaResourceUpdateSucced"));
}

TEST(RegionTablesTest, ProvincesAndTheirCities) {
  ASSERT_EQ(ProvinceNames.size(), 34u);
  EXPECT_STREQ(ProvinceNames[0], L"北京");
  EXPECT_STREQ(ProvinceNames[33], L"台湾");

  // Provinces count from 1 here, while ProvinceNames is indexed from 0: province 20 is
  // ProvinceNames[19].
  struct Case {
    int province;
    int count;
    const wchar_t* first;
    const wchar_t* last;
  };
  const Case cases[] = {
      {1, 18, L"东城区", L"延庆县"},  {15, 2, L"海口", L"三亚"}, {20, 9, L"长春", L"吉林市"},
      {27, 40, L"万州区", L"南川市"}, {32, 1, L"香港", L"香港"}, {33, 1, L"澳门", L"澳门"},
      {34, 6, L"基隆", L"高雄"},
  };
  for (const Case& c : cases) {
    // Starts at a value no table can have, so a count that was never filled in shows up.
    int count = -1;
    const wchar_t* const* cities = GetCityNames(c.province, &count);
    ASSERT_NE(cities, nullptr) << c.province;
    EXPECT_EQ(count, c.count) << c.province;
    EXPECT_STREQ(cities[0], c.first) << c.province;
    EXPECT_STREQ(cities[count - 1], c.last) << c.province;
  }
  // The count pointer may be null. Province 20 has 9 cities, so index 8 is the last one.
  EXPECT_STRNE(ProvinceNames[19], GetCityNames(20, nullptr)[8]);  // 吉林 and 吉林市 differ

  int total = 0;
  for (int p = 1; p <= kProvinceCount; ++p) {
    int count = 0;
    ASSERT_NE(GetCityNames(p, &count), nullptr);
    total += count;
  }
  EXPECT_EQ(total, 443);

  // Valid numbers are 1 to 34. Outside them the result is null and the caller's count keeps its
  // old value, here 77.
  for (int missing : {0, 35, -1}) {
    int count = 77;
    EXPECT_EQ(GetCityNames(missing, &count), nullptr);
    EXPECT_EQ(count, 77);
  }
}

}  // namespace
