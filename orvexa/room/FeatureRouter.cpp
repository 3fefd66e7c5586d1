/*
 * Passes room events along the list of added features: messages and timers stop at the first
 * feature that returns true and fall back to the base class IFeatureHandler when none does, while
 * the other four calls run through the whole list in the same order, whatever a feature does with
 * them.
 */
#include "FeatureRouter.h"

namespace room {

void FeatureRouter::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  for (IRoomFeature* f : m_features)
    if (f->OnServerMessage(type, envelope)) return;
  IFeatureHandler::OnServerMessage(type, envelope);  // logged once
}

void FeatureRouter::OnTimer(unsigned id) {
  for (IRoomFeature* f : m_features)
    if (f->OnTimer(id)) return;
  IFeatureHandler::OnTimer(id);
}

void FeatureRouter::ApplyStampInfo(const IE_USER& user) {
  for (IRoomFeature* f : m_features) f->ApplyStampInfo(user);
}

void FeatureRouter::RemoveUserStamp(std::int64_t userId) {
  for (IRoomFeature* f : m_features) f->RemoveUserStamp(userId);
}

void FeatureRouter::OnUserLeft(std::int64_t userId) {
  for (IRoomFeature* f : m_features) f->OnUserLeft(userId);
}

void FeatureRouter::OnChangeNotice(const std::wstring& key, const std::wstring& value, bool live) {
  for (IRoomFeature* f : m_features) f->OnChangeNotice(key, value, live);
}

}  // namespace room
