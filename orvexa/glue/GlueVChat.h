// The room's one-on-one video in the room window of the running client: the
// feature the room's router offers messages 316-321, 326 and 327, the
// one-on-one dialog it drives, and the room window messages that reach it
// (the dialog's end request, the invitation line's links, the frame shown
// again). Made with the room logic; joined to the media once the panels and
// the media part exist. UI thread only.
#pragma once

#include <memory>

#include "OneOnOne.h"
#include "OneOnOneDlg.h"
#include "room/FeatureRouter.h"

namespace glue {

struct RoomParts;
class MediaPort;

class VChatFeature final : public room::IRoomFeature {
 public:
  VChatFeature(RoomParts& parts, MediaPort& port) : m_parts(parts), m_port(port) {}
  ~VChatFeature() override;

  // Once the media part exists (a room with media); Detach before it goes.
  void Attach();
  void Detach();

  // room::IRoomFeature
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  bool OnTimer(unsigned) override { return false; }
  void ApplyStampInfo(const IE_USER&) override {}
  void RemoveUserStamp(std::int64_t) override {}
  void OnUserLeft(std::int64_t userId) override;
  void OnChangeNotice(const std::wstring&, const std::wstring&, bool) override {}

  // The room window messages of the one-on-one: true when handled (the
  // frame-shown message is only looked at).
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  media::OneOnOneVideo* Logic() { return m_logic.get(); }
  media::COneOnOneVideoDlg* Dialog() { return m_dialog.get(); }

 private:
  RoomParts& m_parts;
  MediaPort& m_port;
  std::unique_ptr<media::COneOnOneVideoDlg> m_dialog;
  std::unique_ptr<media::OneOnOneVideo> m_logic;
};

// The one-on-one of a room window (null for a window that is no room or has no media).
VChatFeature* RoomVChatOf(HWND room);

}  // namespace glue
