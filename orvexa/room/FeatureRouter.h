// The room's later features (gifts, stamps and bag, administration, songs,
// games, horns...) each live in a class of their own. The router is the one
// feature handler the core is given: it offers a server message or a timer
// to each feature in turn until one takes it, and tells every feature of
// member changes and change notices. What no feature takes is logged once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RoomHandlers.h"

namespace room {

// One feature of the room. Every method is the feature's own decision:
// a feature that has nothing to do says so in its body.
class IRoomFeature {
 public:
  virtual ~IRoomFeature() = default;
  // True when the message is this feature's (handled or refused by it).
  virtual bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) = 0;
  // True when the timer is this feature's.
  virtual bool OnTimer(unsigned id) = 0;
  // A user's record arrived (enter, change, login answer).
  virtual void ApplyStampInfo(const IE_USER& user) = 0;
  // A user's stamp goes (leave, dropped titles).
  virtual void RemoveUserStamp(std::int64_t userId) = 0;
  virtual void OnUserLeft(std::int64_t userId) = 0;
  // A change notice (`live` false when replayed by the login answer).
  virtual void OnChangeNotice(const std::wstring& key, const std::wstring& value, bool live) = 0;
};

class FeatureRouter final : public IFeatureHandler {
 public:
  // Features are offered messages in the order they were added; the router
  // does not own them.
  void Add(IRoomFeature& feature) { m_features.push_back(&feature); }

  void OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  void OnTimer(unsigned id) override;
  void ApplyStampInfo(const IE_USER& user) override;
  void RemoveUserStamp(std::int64_t userId) override;
  void OnUserLeft(std::int64_t userId) override;
  void OnChangeNotice(const std::wstring& key, const std::wstring& value, bool live) override;

 private:
  std::vector<IRoomFeature*> m_features;
};

}  // namespace room
