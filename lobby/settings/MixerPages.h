// What the mixer page and the voice page share with the dialog that hosts
// them: the page messages, the line numbers they carry, the volume sliders,
// and the host's side, which applies the messages through the process-wide
// mixer (CAudioConfig) and fills both pages from it once. The pages never
// touch the mixer themselves.
#pragma once

#include <platform/window.h>

#include "SkinSlider.h"

// Posted by the pages to their host (wParam, lParam):
inline constexpr UINT WM_SETTINGS_VOLUME = 0x400 + 160;        // line, percent 0..100
inline constexpr UINT WM_SETTINGS_MUTE = 0x400 + 161;          // line, 1 mute / 0 sound on
inline constexpr UINT WM_SETTINGS_BOOST = 0x400 + 166;         // playback boost, recording boost
inline constexpr UINT WM_SETTINGS_RECORDSOURCE = 0x400 + 167;  // 1, position in the source list

// The lines of the volume and mute messages.
enum SettingsMixerLine : int {
  kSettingsLineMaster = 0,
  kSettingsLineRecordMic = 1,
  kSettingsLinePlaybackMic = 2,
  kSettingsLineRecordSource = 3,  // the mute message: the recording mixer's analog line
  kSettingsLineWaveOut = 4,
};

// The line a volume slider of either page stands for, -1 for another id.
int SettingsSliderLine(UINT sliderId);
// Creates a 0..100 volume slider with the settings' three slider pictures.
void CreateSettingsSlider(CSkinSlider& slider, CWnd* parent, const CRect& rect, UINT id);
// A slider's notice (dragging or released) posted on to the page's parent
// as a volume message; false for any other message.
bool ForwardSliderNotice(CWnd& page, UINT message, WPARAM wParam, LPARAM lParam);

class CSoundPage;
class CAudioPage;

// The host's side of the two pages (the system settings dialog; the room's
// media settings can host them the same way).
class CMixerPagesHost {
 public:
  CMixerPagesHost(CSoundPage& sound, CAudioPage& voice) : m_sound(sound), m_voice(voice) {}

  // Once, when the host initialises: opens the mixers on the first devices
  // and moves the sliders, checks, source list and boost to what they hold.
  void Fill();
  // Moves the sliders and checks to what the mixers hold now: part of the
  // fill, and again whenever the host shows the pages, since the volumes and
  // mutes may have been changed elsewhere (the room, the sound server).
  void ShowLines();
  // Applies a page message; false when the message is none of them. The
  // result (0 done, 12 no such line, 87 bad argument) is the handler's.
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // True when the recording source list came from the recording-select
  // control, false when from the recording destination's source lines.
  bool RecordSelect() const { return m_recordSelect; }

 private:
  LRESULT OnVolume(int line, int percent);
  LRESULT OnMute(int line, BOOL mute);
  LRESULT OnBoost(BOOL playback, BOOL recording);
  LRESULT OnRecordSource(int position);
  void FillRecordSources();

  CSoundPage& m_sound;
  CAudioPage& m_voice;
  bool m_recordSelect = false;
};
