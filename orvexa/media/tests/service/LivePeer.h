#pragma once
// A member of a room whose RoomMedia runs on a real media library, drawing
// into real windows (three video surfaces and a local preview) and posting to
// a real room window. The derived member starts the media on the library it
// owns (Start) and the destructor ends it before that library goes.
#include "RoomPeer.h"

#include <core/AppConfig.h>
#include <platform/window.h>

#include <QWidget>

namespace mediatest {

// The room window as far as the media code posts to it (levels, failures).
class PeerRoomWnd : public CWnd {
 public:
  PeerRoomWnd() { EXPECT_TRUE(CreateEx(0, nullptr, L"room", WS_POPUP, 0, 0, 10, 10, nullptr, 0)); }
  ~PeerRoomWnd() override { DestroyWindow(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    LRESULT result = 0;
    if (media && media->OnRoomMessage(message, wParam, lParam, &result)) return result;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  media::RoomMedia* media = nullptr;
};

class LivePeer : public RoomPeer {
 public:
  using RoomPeer::RoomPeer;
  ~LivePeer() override { Stop(); }

  void Start(media::IMediaLib& lib) {
    for (int i = 0; i < 3; ++i) {
      m_surfaces.push_back(std::make_unique<QWidget>());
      m_surfaces.back()->resize(320, 240);
      m_surfaces.back()->show();
      panels.videos[size_t(i)]->surface = platform::HandleFromWidget(m_surfaces.back().get());
    }
    m_preview.resize(160, 120);
    m_preview.show();
    panels.preview = platform::HandleFromWidget(&m_preview);
    room = m_roomWnd.GetSafeHwnd();
    // The waiting and no-video pictures are the process's: a member in the
    // same process as a room window names the same ones.
    if (g_pAppConfig) skinFolder = g_pAppConfig->m_strSkinFolder;
    media = std::make_unique<media::RoomMedia>(*this, panels, lib);
    m_roomWnd.media = media.get();
  }
  void Stop() {
    m_roomWnd.media = nullptr;
    media.reset();
  }
  QWidget& Surface(int i) { return *m_surfaces[size_t(i)]; }

  // Asks for the own media address (286) as the room does after its login
  // and waits for the answer; then takes the public microphone and waits
  // until the room server has started the upload (270). False on a failure.
  bool OpenMedia() {
    media->OnRoomLoggedIn();
    if (!media->OnRoomTimer(media::kTimerReopen)) return false;
    return FeedUntil([&] { return delivered[E_MSG_KTV_REOPENSCHEDULE_RES] >= 1; });
  }
  bool TakePublicMicrophone() {
    if (media->ApplyUpMike(ownId, media::kKindPublic, -1) != 1) return false;
    return FeedUntil([&] { return State(ownId) == media::kMicPublic && delivered[E_MSG_KTV_RESCHEDULE_REQ] >= 1; });
  }
  // Opens the own sound on the microphone (294), as the sound button does.
  void OpenSound() {
    media::MultimediaRequest open;
    open.userId = ownId;
    open.channel = media->OwnMicIndex();
    media->MultimediaOption(open);
  }

 private:
  std::vector<std::unique_ptr<QWidget>> m_surfaces;
  QWidget m_preview;
  PeerRoomWnd m_roomWnd;
};

}  // namespace mediatest
