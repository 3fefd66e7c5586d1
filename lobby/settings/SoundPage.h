// The mixer page of the system settings ("混音设置"): the playback volumes
// (master, accompaniment, microphone) with the microphone boost, and the
// recording side (the chosen recording source and the microphone). It only
// posts page messages to its host (settings/MixerPages.h).
#pragma once

#include "BitmapEx.h"
#include "ComBoxEx.h"
#include "SkinSlider.h"
#include "settings/OptionList.h"

class CSoundPage : public CSettingsPage {
 public:
  static constexpr UINT kMasterId = 4101;
  static constexpr UINT kWaveOutId = 4102;
  static constexpr UINT kPlaybackMicId = 4103;
  static constexpr UINT kRecordSourceVolumeId = 4104;
  static constexpr UINT kRecordMicId = 4105;
  static constexpr UINT kRecordSourceListId = 4106;

  // Slider 4101..4105, null for another id.
  CSkinSlider* Slider(UINT id);
  CComBoxEx& RecordSources() { return m_sources; }
  // The selected position of the recording source list, -1 without a window.
  int GetRecordSourceSel() const;
  // The boost switch's rectangle (the entry's position, half its width).
  CRect BoostRect() const;

  // Shown only; the host sets them when it fills the page.
  BOOL masterOn = TRUE, musicOn = TRUE, micOn = TRUE;
  BOOL boost = FALSE;

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void DrawPage(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CSkinSlider m_sliders[5];
  CComBoxEx m_sources;
  int m_sourceChoice = -1;
  CBitmapEx m_checkSound, m_checkMusic, m_checkMic, m_checkBoost;
};
