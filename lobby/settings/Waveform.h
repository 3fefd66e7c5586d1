// The microphone's level meter of the media wizard: records one channel at
// 11025 samples a second in blocks of 1/24 second, measures each block and
// repaints every 41 ms as a bar over the empty bar.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <platform/window.h>

#include "BitmapEx.h"
#include "Devices.h"

inline constexpr int kWaveSampleRate = 11025;
// One block: channels x bits x rate / 8 / 24 bytes.
inline constexpr int kWaveBlockBytes = 1 * 16 * kWaveSampleRate / 8 / 24;  // 918

// The level of a recorded block of 16-bit little-endian samples: the
// samples read as unsigned numbers below 32767 (so the negative half and
// the maximum drop out) summed, times 24, divided by the sample rate.
int WaveformLevel(const std::uint8_t* bytes, int count);
// The bar's fill in percent: 0 below 501, else level / 80 (may pass 100).
int WaveformPercent(int level);

class CWaveform : public CWnd {
 public:
  static constexpr UINT kTimerId = 1001;
  ~CWaveform() override;
  BOOL Create(const CString& barImage, const RECT& rect, CWnd* parent);
  // Opens the microphone (device id of the media library; 0 the first
  // microphone) and starts measuring; true while recording.
  bool Start(int device = 0);
  void Stop();
  bool Recording() const { return m_recording; }
  int MeasuredLevel() const { return m_measured; }
  int ShownLevel() const { return m_shown; }

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  bool m_created = false;
  std::atomic<bool> m_recording{false};
  std::atomic<int> m_measured{0};
  int m_shown = 0;
  CBitmapEx m_bar;
  std::unique_ptr<qnmedia::AudioSource> m_source;
  std::thread m_reader;
};
