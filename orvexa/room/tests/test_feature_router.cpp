// The feature router: a message or timer goes to the first feature that
// takes it; member changes and change notices reach every feature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "room/FeatureRouter.h"

namespace {

// Test double that appends one line per call to a journal it holds by reference. Features sharing
// one journal therefore show the order in which the router reached them, and the journal must
// outlive them.
struct Feature : room::IRoomFeature {
  Feature(std::string n, std::uint32_t t, unsigned timer, std::vector<std::string>& j)
      : name(std::move(n)), takes(t), timer(timer), journal(j) {}
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope&) override {
    // Written before the answer is known, so a refused offer leaves a line too.
    journal.push_back(name + ":offered " + std::to_string(type));
    return type == takes;
  }
  bool OnTimer(unsigned id) override {
    journal.push_back(name + ":timer " + std::to_string(id));
    return id == timer;
  }
  void ApplyStampInfo(const IE_USER& user) override {
    journal.push_back(name + ":user " + std::to_string(user.userId));
  }
  void RemoveUserStamp(std::int64_t id) override { journal.push_back(name + ":unstamp " + std::to_string(id)); }
  void OnUserLeft(std::int64_t id) override { journal.push_back(name + ":left " + std::to_string(id)); }
  void OnChangeNotice(const std::wstring& key, const std::wstring&, bool live) override {
    // Copies each wide character into a char, which keeps the text intact only for plain ASCII
    // keys such as "disp".
    journal.push_back(name + ":notice " + std::string(key.begin(), key.end()) + (live ? " live" : " replay"));
  }
  std::string name;
  std::uint32_t takes;
  unsigned timer;
  std::vector<std::string>& journal;
};

TEST(FeatureRouter, FirstTakerWinsAndEveryoneHearsNotices) {
  std::vector<std::string> j;
  // The two features take different types and timers, so each call below has at most one taker.
  Feature gifts("gifts", 274, 41, j), admin("admin", 264, 7, j);
  room::FeatureRouter router;
  // The order of adding matters: the expected journals list gifts before admin throughout.
  router.Add(gifts);
  router.Add(admin);
  RvComEnvelope envelope;

  // Gifts takes 274, so admin gets no line for it; gifts refuses 264, so that one travels on to
  // admin.
  router.OnServerMessage(274, envelope);
  router.OnServerMessage(264, envelope);
  router.OnServerMessage(999, envelope);  // nobody's: offered to all, logged
  router.OnTimer(7);
  EXPECT_EQ(j, (std::vector<std::string>{"gifts:offered 274", "gifts:offered 264", "admin:offered 264",
                                         "gifts:offered 999", "admin:offered 999", "gifts:timer 7", "admin:timer 7"}));
  // Emptied so that the next comparison covers only the calls that reach both features.
  j.clear();

  IE_USER user{};
  user.userId = 5;
  router.ApplyStampInfo(user);
  router.RemoveUserStamp(5);
  router.OnUserLeft(5);
  // False is journalled as "replay"; the value "1" is not recorded, so this test does not check
  // it.
  router.OnChangeNotice(L"disp", L"1", false);
  EXPECT_EQ(
      j, (std::vector<std::string>{"gifts:user 5", "admin:user 5", "gifts:unstamp 5", "admin:unstamp 5", "gifts:left 5",
                                   "admin:left 5", "gifts:notice disp replay", "admin:notice disp replay"}));
}

TEST(FeatureRouter, WithoutFeaturesNothingBreaks) {
  room::FeatureRouter router;
  RvComEnvelope envelope;
  router.OnServerMessage(274, envelope);
  router.OnTimer(41);
  router.OnUserLeft(1);
  // There is no result to compare: the test passes when the three calls return without crashing or
  // throwing.
  SUCCEED();
}

}  // namespace
