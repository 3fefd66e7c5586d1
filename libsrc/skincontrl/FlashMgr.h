// The process-wide player of big gift effects. Callers queue requests; one
// worker thread takes them in order, holds the machine-wide effect lock (so
// the effects of every client process play one at a time), ends any stray
// player of this client, starts the player program "flash.exe" of the
// client's folder with the file, size and play time, waits for it, and then
// plays the effect's sound unless muted.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <core/Singleton.h>
#include <platform/types.h>

struct FlashRequest {
  int width = 0;
  int height = 0;
  int ignored = 0;
  int playTime = 0;
  std::wstring flashFile;
  std::wstring soundFile;
};

// Sound of the effects.
class IEffectSound {
 public:
  virtual ~IEffectSound() = default;
  virtual void Stop() = 0;
  virtual void PlayAsync(const std::wstring& file) = 0;
};

class WavSoundPlayer;

// The effects' sound through a WAV player of its own (the sound server
// mixes it with everything else). A missing file or no sound server plays
// nothing.
class WavEffectSound : public IEffectSound {
 public:
  WavEffectSound();
  ~WavEffectSound() override;
  void Stop() override;
  void PlayAsync(const std::wstring& file) override;

 private:
  std::mutex m_lock;
  std::unique_ptr<WavSoundPlayer> m_player;
};

// Plays one request and returns when it is over (or its wait ran out, or
// `stopping` turned true); false when no player was started.
class IEffectPlayer {
 public:
  virtual ~IEffectPlayer() = default;
  virtual bool Play(const FlashRequest& request, const std::atomic<bool>& stopping) = 0;
};

// Starts the player program: "<folder>flash.exe" with the command line
// "flash file=%s&width=%d&height=%d&playtime=%d"; waits for it at most
// 10 s. A missing effect file starts nothing.
class ProcessEffectPlayer : public IEffectPlayer {
 public:
  explicit ProcessEffectPlayer(std::wstring folder) : m_folder(std::move(folder)) {}
  bool Play(const FlashRequest& request, const std::atomic<bool>& stopping) override;
  static std::wstring CommandLine(const FlashRequest& request);

 private:
  std::wstring m_folder;
};

class CFlashMgr : public Singleton<CFlashMgr> {
 public:
  static constexpr const wchar_t* kPlayMutexName = L"{8674511F-5A34-4EC1-8437-40F88E7CA6FA}";

  CFlashMgr();
  ~CFlashMgr() override;

  bool Start();
  bool Stop();
  int Play(const std::wstring& flashFile, const std::wstring& soundFile, int width, int height, int ignored,
           int playTime);
  void SetMute(bool mute);
  bool IsRunning() const;

  // The player and the sound (the defaults: the player program of the
  // client's folder and a WAV player). Set before Start.
  void SetPlayer(std::shared_ptr<IEffectPlayer> player);
  void SetSound(std::shared_ptr<IEffectSound> sound);

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
};
