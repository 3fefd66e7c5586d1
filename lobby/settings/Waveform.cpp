/*
 * Shows a microphone's loudness as a bar. A thread begun by Start turns each block read into a
 * number in m_measured; a timer compares it with m_shown, the value to paint, and repaints on a
 * large enough change. Create must succeed before Start does anything, and Stop ends the thread
 * before the source is freed.
 */
#include "settings/Waveform.h"
#include "MediaDevices.h"

#include <platform/dc.h>

#include "Devices.h"
#include "MemoryDC.h"
#include "settings/OptionList.h"
#include "uiskin/Logger.h"

int WaveformLevel(const std::uint8_t* bytes, int count) {
  std::int64_t sum = 0;
  for (int i = 0; i + 1 < count; i += 2) {
    // Little-endian: the hex bytes 10 27 give 10000. Negative samples read as 32768 or more and
    // are left out, so the sum covers the positive half of the wave.
    const unsigned sample = bytes[i] | (static_cast<unsigned>(bytes[i + 1]) << 8);
    if (sample < 32767) sum += sample;
  }
  return static_cast<int>(sum * 24 / kWaveSampleRate);
}

// 500 gives 0, 501 gives 6 and 8000 gives 100. Higher levels exceed 100; OnPaint caps the width.
int WaveformPercent(int level) { return level < 501 ? 0 : level / 80; }

CWaveform::~CWaveform() { Stop(); }

BOOL CWaveform::Create(const CString& barImage, const RECT& rect, CWnd* parent) {
  if (!CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE, rect, parent, 1001)) return FALSE;
  LoadSkinPicture(m_bar, barImage);
  m_created = true;
  return TRUE;
}

bool CWaveform::Start(int device) {
  if (!m_created) return false;
  if (m_source) return m_recording;
  if (device == 0)
    for (const qnmedia::DeviceEntry& entry : lobbymedia::Api().enumerateDevices())
      if (!entry.video) {
        device = entry.id;
        break;
      }
  m_source = device ? lobbymedia::Api().openAudioSource(device, kWaveSampleRate, 1) : nullptr;
  if (!m_source) {
    LOGGER_WARN("settings: no microphone for the level meter");
    return false;
  }
  // Set before the thread starts, whose loop could otherwise end at once.
  m_recording = true;
  m_reader = std::thread([this, source = m_source.get()] {
    std::int16_t block[kWaveBlockBytes / 2];
    while (m_recording && source->read(block, kWaveBlockBytes / 2))
      m_measured = WaveformLevel(reinterpret_cast<const std::uint8_t*>(block), kWaveBlockBytes);
  });
  SetTimer(kTimerId, 41, nullptr);
  return true;
}

void CWaveform::Stop() {
  m_recording = false;
  if (m_source) m_source->stop();
  if (m_reader.joinable()) m_reader.join();
  m_source.reset();
  if (m_hWnd) KillTimer(kTimerId);
}

void CWaveform::OnDestroy() {
  Stop();
  CWnd::OnDestroy();
}

void CWaveform::OnTimer(UINT_PTR id) {
  if (id != kTimerId) return CWnd::OnTimer(id);
  const int measured = m_measured;
  if (m_source) {
    // A level taken up from nothing is painted too: a steady sound would
    // otherwise never show.
    if (m_shown == 0 && measured != 0) {
      m_shown = measured;
      Invalidate(FALSE);
      return;
    }
    // Small changes are not repainted: from 2000, a level of 2400 is ignored and 2501 is drawn.
    if (std::abs(m_shown - measured) < 501) return;
    m_shown = measured;
    Invalidate(FALSE);
  } else if (m_shown != 0) {
    m_shown = 0;
    Invalidate(FALSE);
  }
}

void CWaveform::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(247, 250, 255));
  const CSize size = m_bar.GetSize();
  if (size.cx < 2) return;
  const int half = size.cx / 2, percent = WaveformPercent(m_shown);
  m_bar.DrawTransparentEx(&dc, 0, 0, rc.Width(), rc.Height(), RGB(255, 0, 255), half, 0, half, size.cy);
  // With a width of 200, a half of 100 and level 4000, percent is 50, filled 100 and the source
  // part 50 wide, so the picture is revealed, not squeezed. A zero width gives filled 0 and skips
  // the division.
  const int filled = std::min(rc.Width(), rc.Width() * percent / 100);
  if (filled > 0)
    m_bar.DrawTransparentEx(&dc, 0, 0, filled, rc.Height(), RGB(255, 0, 255), 0, 0, half * filled / rc.Width(),
                            size.cy);
}
