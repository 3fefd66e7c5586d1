// The process-wide gift effect manager (CEffectManger): all open rooms of
// the process queue their effect requests here, and one worker thread plays
// them one at a time in the effect window. While an effect is on screen the
// worker holds the machine-wide effect lock, so that the client processes of
// one desktop show their effects one after another, never together.
//
// The room windows drive its life: each room window created loads
// dynamic_config.xml again and counts itself in (the first one creates the
// effect window and starts the worker); each one destroyed counts itself out
// (the last one stops the worker, dropping what is still queued). A later
// first room starts a new worker.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <core/Singleton.h>
#include <platform/types.h>

#include "EffectConfig.h"

namespace gifts {

// One effect to play.
struct EffectRequest {
  int index = 0;              // the effect index: the send's total count
  int giftId = 0;             // names the gift picture
  std::wstring quantityText;  // count, unit and gift name as the caller made them
  std::wstring sender;
  std::wstring receiver;
};

// What plays one request (the effect window; tests give their own). Play
// runs on the worker thread: true when the effect started, after which the
// player calls CEffectManger::NotifyEffectDone when it has ended.
class IEffectPlayer {
 public:
  virtual ~IEffectPlayer() = default;
  virtual bool Play(const EffectRequest& request) = 0;
  // Asked on the worker thread before each effect: the client's main
  // window is minimised (its effects are then dropped).
  virtual bool MainWindowMinimised() = 0;
};

class CEffectWnd;

class CEffectManger : public Singleton<CEffectManger> {
 public:
  // The lock shared by every client process on the machine.
  static constexpr const wchar_t* kEffectMutexName = L"C2BF1BF0-1459-46A5-9566-F6D3332FF327";
  // The worker's waits.
  static constexpr DWORD kMutexWaitMs = 6000;
  static constexpr DWORD kEffectWaitMs = 15000;
  static constexpr DWORD kStopWaitMs = 2000;
  static constexpr DWORD kRetryMs = 50;  // after a failed wait for the effect lock
  // The worker thread's name, as the system's tools show it.
  static constexpr const char* kWorkerThreadName = "gift-effects";

  CEffectManger();
  ~CEffectManger() override;

  // Reads dynamic_config.xml (full path); a file that is missing or does not
  // parse leaves the layout as it was (logged).
  bool LoadConfig(const std::wstring& path);
  // The same from a text (the folder for the card picture given apart).
  bool LoadConfigText(const std::string& xml, const std::wstring& folder);

  // Makes the effect window (hidden, 950 x 650, centred on the work area);
  // nothing when it exists.
  void CreateEffectWnd();
  CEffectWnd* EffectWnd() const { return m_wnd.get(); }

  // Queues a request when the index has a card position; false otherwise.
  bool Enqueue(int giftId, int index, const std::wstring& sender, const std::wstring& receiver,
               const std::wstring& quantityText);
  std::optional<CardPos> FindCardPos(int index) const;
  std::wstring GetCardImagePath() const;
  EffectLayout Layout() const;
  // Called by the effect window when an effect has ended.
  void NotifyEffectDone();

  // The room windows' life: created / destroyed. The first room made sets
  // the main window, creates the effect window and starts the worker; the
  // last one gone stops it.
  void OnRoomCreated(const std::wstring& configPath, HWND mainWindow);
  void OnRoomDestroyed();
  int RoomCount() const { return m_roomCount; }

  // 0 switches effects off (requests are taken and dropped).
  void SetEffectsSwitch(int on);
  int EffectsSwitch() const { return m_effectsOn.load(); }
  void SetMainWindow(HWND hwnd) { m_mainWnd.store(hwnd); }
  HWND MainWindow() const { return m_mainWnd.load(); }

  // Starts the worker (creating the named mutex); false when it runs.
  bool Start();
  // Stops the worker: waits at most kStopWaitMs for it; a worker still
  // waiting then ends by itself later on state it shares, never on the
  // manager. Queued requests are dropped.
  void Stop();
  bool IsRunning() const;
  size_t QueuedCount() const;

  // Tests: the player instead of the effect window (null: the window).
  void SetPlayer(IEffectPlayer* player);

 private:
  struct Worker;
  static void WorkerLoop(std::shared_ptr<Worker> worker);

  mutable std::mutex m_configLock;
  EffectLayout m_layout;
  std::unique_ptr<CEffectWnd> m_wnd;
  std::shared_ptr<Worker> m_worker;  // the running worker's state
  IEffectPlayer* m_testPlayer = nullptr;
  std::atomic<int> m_effectsOn{1};
  std::atomic<HWND> m_mainWnd{nullptr};
  int m_roomCount = 0;
};

}  // namespace gifts
