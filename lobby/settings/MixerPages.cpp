/*
 * Connects the controls of the two settings pages with the system mixer. A slider's notice is
 * turned into a line number and posted to the page's parent, where Handle applies it through the
 * shared CAudioConfig. In the other direction Fill opens the mixers and ShowLines copies volumes
 * and mutes back into the controls. Mixer 2 is playback and mixer 1 recording throughout.
 * FillRecordSources sets m_recordSelect, which decides how later messages about the recording
 * source are applied.
 */
#include "settings/MixerPages.h"

#include <audio/AudioConfig.h>

#include "BitmapPool.h"
#include "settings/AudioPage.h"
#include "settings/SoundPage.h"

namespace {

// Sliders of both pages share a line where they show the same volume, as the two master sliders
// do. The lookup knows only the id and takes the first match, so ids must differ between the pages
// wherever their lines differ.
constexpr struct {
  UINT id;
  int line;
} kSliderLines[] = {
    {CSoundPage::kMasterId, kSettingsLineMaster},
    {CSoundPage::kWaveOutId, kSettingsLineWaveOut},
    {CSoundPage::kPlaybackMicId, kSettingsLinePlaybackMic},
    {CSoundPage::kRecordSourceVolumeId, kSettingsLineRecordSource},
    {CSoundPage::kRecordMicId, kSettingsLineRecordMic},
    {CAudioPage::kMasterId, kSettingsLineMaster},
    {CAudioPage::kMicId, kSettingsLinePlaybackMic},
};

constexpr LRESULT kNoLine = 12;
constexpr LRESULT kBadArgument = 87;

// The slider keeps its thumb in pixels, so a position set reads back within
// one percent; the slider the user moves already stands where it posted.
void MoveSlider(CSkinSlider* slider, int percent) {
  // A null slider or one without a window is skipped, so callers need not check which controls
  // exist.
  if (slider && slider->GetSafeHwnd() && slider->GetPos() != percent) slider->SetPos(percent);
}

}  // namespace

int SettingsSliderLine(UINT sliderId) {
  for (const auto& s : kSliderLines)
    if (s.id == sliderId) return s.line;
  return -1;
}

void CreateSettingsSlider(CSkinSlider& slider, CWnd* parent, const CRect& rect, UINT id) {
  slider.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, parent, id);
  // With a range of 100 the slider's position is the percentage itself and needs no conversion.
  slider.m_nRange = 100;
  slider.SetBitmaps(ResolveSkinPath(L"controls/slider/SliderFg.bmp"), ResolveSkinPath(L"controls/slider/SliderBg.bmp"),
                    ResolveSkinPath(L"controls/slider/SliderBlod.bmp"));
}

bool ForwardSliderNotice(CWnd& page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_SLIDER_POS && message != WM_SLIDER_END) return false;
  const int line = SettingsSliderLine(static_cast<UINT>(wParam));
  if (line >= 0)
    if (CWnd* parent = page.GetParent()) parent->PostMessage(WM_SETTINGS_VOLUME, line, lParam);
  return true;
}

bool CMixerPagesHost::Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  switch (message) {
    case WM_SETTINGS_VOLUME:
      r = OnVolume(static_cast<int>(wParam), static_cast<int>(lParam));
      break;
    case WM_SETTINGS_MUTE:
      r = OnMute(static_cast<int>(wParam), lParam != 0 ? TRUE : FALSE);
      break;
    case WM_SETTINGS_BOOST:
      r = OnBoost(wParam != 0 ? TRUE : FALSE, lParam != 0 ? TRUE : FALSE);
      break;
    case WM_SETTINGS_RECORDSOURCE:
      r = OnRecordSource(static_cast<int>(lParam));
      break;
    default:
      return false;
  }
  // The result is written only for a message handled here; a caller that does not need it may pass
  // null.
  if (result) *result = r;
  return true;
}

LRESULT CMixerPagesHost::OnVolume(int line, int percent) {
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  switch (line) {
    case kSettingsLineMaster:
      // The master volume shows on both pages.
      MoveSlider(m_sound.Slider(CSoundPage::kMasterId), percent);
      MoveSlider(m_voice.Slider(CAudioPage::kMasterId), percent);
      // The sliders were moved before this test, so the two pages agree even when the mixer has no
      // such line and the call ends with kNoLine.
      if (mixer->GetLineId(2, kMixerDestination) == -1) return kNoLine;
      mixer->SetLineVolume(2, percent, kMixerDestination);
      return 0;
    case kSettingsLineRecordMic:
      return mixer->SetSrcLineVolume(1, percent, kMixerMicrophone) ? 0 : kNoLine;
    case kSettingsLinePlaybackMic:
      MoveSlider(m_sound.Slider(CSoundPage::kPlaybackMicId), percent);
      MoveSlider(m_voice.Slider(CAudioPage::kMicId), percent);
      // A sound server has no microphone line on the playback device: the
      // microphone's volume is then the recording device's own.
      if (mixer->GetLineId(2, kMixerMicrophone) == -1)
        return mixer->SetSrcLineVolume(1, percent, kMixerMicrophone) ? 0 : kNoLine;
      mixer->SetLineVolume(2, percent, kMixerMicrophone);
      return 0;
    case kSettingsLineRecordSource: {
      // With no source selected there is no line to change, which counts as done. Otherwise the
      // list position is used directly with the select control, and without it is first translated
      // into a source line.
      const int position = m_sound.GetRecordSourceSel();
      if (position < 0) return 0;
      if (m_recordSelect)
        mixer->SetMixLineVolume(percent, position);
      else
        mixer->SetLineVolume(1, percent, mixer->GetRecordSourceIndex(position));
      return 0;
    }
    case kSettingsLineWaveOut:
      if (mixer->GetLineId(2, kMixerWaveOut) == -1) return kNoLine;
      mixer->SetLineVolume(2, percent, kMixerWaveOut);
      return 0;
    default:
      return kNoLine;
  }
}

LRESULT CMixerPagesHost::OnMute(int line, BOOL mute) {
  static constexpr struct {
    int mixer, source;
  } kLines[] = {
      {2, kMixerDestination}, {1, kMixerMicrophone}, {2, kMixerMicrophone}, {1, kMixerAnalog}, {2, kMixerWaveOut}};
  if (line < 0 || line >= static_cast<int>(std::size(kLines))) return kNoLine;
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  int kind = kLines[line].mixer;
  // As with its volume: without a microphone line on the playback device the
  // voice page's microphone check switches the recording device itself.
  if (line == kSettingsLinePlaybackMic && mixer->GetLineId(kind, kLines[line].source) == -1) kind = 1;
  // Checked again because kind may have just changed: a microphone line missing on both devices
  // ends here.
  if (mixer->GetLineId(kind, kLines[line].source) == -1) return kNoLine;
  mixer->SetLineMute(kind, mute, kLines[line].source);
  return 0;
}

// Both boosts are written on each message, so the sender must also pass the state of the one that
// did not change.
LRESULT CMixerPagesHost::OnBoost(BOOL playback, BOOL recording) {
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  mixer->SetMicBoost(2, playback);
  mixer->SetMicBoost(1, recording);
  return 0;
}

LRESULT CMixerPagesHost::OnRecordSource(int position) {
  // -1 is the position of a list without a selection and is ignored; other negative values are
  // refused.
  if (position == -1) return 0;
  if (position < 0) return kBadArgument;
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  if (m_recordSelect)
    mixer->SetMixLine(position);
  else  // no select control: choosing a source line switches its mute off
    mixer->SetLineMute(1, FALSE, mixer->GetRecordSourceIndex(position));
  return 0;
}

void CMixerPagesHost::Fill() {
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  if (m_sound.GetSafeHwnd() && m_voice.GetSafeHwnd()) {
    for (UINT id : {CAudioPage::kMicId, CAudioPage::kMasterId}) MoveSlider(m_voice.Slider(id), 100);
    // The ids are walked as a range, so the sound page's slider ids must lie between these two. A
    // line the mixer lacks leaves its slider at this 100.
    for (UINT id = CSoundPage::kMasterId; id <= CSoundPage::kRecordMicId; ++id) MoveSlider(m_sound.Slider(id), 100);
    // The device lists select their first entries; the mixers follow them.
    mixer->OpenMixer(2, 0);
    mixer->OpenMixer(1, 0);
    // Comes after both mixers are opened, since it reads its values from them.
    ShowLines();
  }
  FillRecordSources();
  BOOL boost = FALSE;
  // The page has a single boost flag for two devices. It is on when the recording device's boost
  // is on; otherwise the playback device decides, and a failed query there counts as off.
  if (!mixer->GetMicBoost(1, &boost) || !boost)
    if (!mixer->GetMicBoost(2, &boost)) boost = FALSE;
  m_sound.boost = boost;
  if (m_sound.GetSafeHwnd()) m_sound.Invalidate(FALSE);
}

void CMixerPagesHost::ShowLines() {
  if (!m_sound.GetSafeHwnd() || !m_voice.GetSafeHwnd()) return;
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  // Starting from the present checks keeps a check unchanged when its line does not exist.
  BOOL masterOn = m_voice.masterOn, micOn = m_voice.micOn;
  if (mixer->GetLineId(2, kMixerDestination) != -1) {
    const int volume = mixer->GetLineVolume(kMixerDestination);
    MoveSlider(m_voice.Slider(CAudioPage::kMasterId), volume);
    MoveSlider(m_sound.Slider(CSoundPage::kMasterId), volume);
    // The mixer reports muted while the check means sound on, hence the inversion.
    masterOn = mixer->GetLineMute(kMixerDestination) ? FALSE : TRUE;
  }
  // The microphone's slider and check stand for the playback device's
  // microphone line, or, on a sound server that has none, for the recording
  // device itself, which is what they then change.
  const bool playbackMic = mixer->GetLineId(2, kMixerMicrophone) != -1;
  if (playbackMic || mixer->GetLineId(1, kMixerMicrophone) != -1) {
    const int volume = playbackMic ? mixer->GetLineVolume(kMixerMicrophone) : mixer->GetSrcLineVolume(kMixerMicrophone);
    MoveSlider(m_voice.Slider(CAudioPage::kMicId), volume);
    MoveSlider(m_sound.Slider(CSoundPage::kPlaybackMicId), volume);
    micOn = mixer->GetLineMute(playbackMic ? 2 : 1, kMixerMicrophone) ? FALSE : TRUE;
  }
  m_voice.SetChecks(masterOn, micOn);
  if (mixer->GetLineId(2, kMixerWaveOut) != -1)
    MoveSlider(m_sound.Slider(CSoundPage::kWaveOutId), mixer->GetLineVolume(kMixerWaveOut));
  const struct {
    int source;
    UINT slider;
  } recording[] = {{kMixerAnalog, CSoundPage::kRecordSourceVolumeId}, {kMixerMicrophone, CSoundPage::kRecordMicId}};
  // A slider moves only for a source found on the recording mixer with a volume other than zero;
  // otherwise it keeps its position.
  for (const auto& r : recording)
    if (mixer->FindMixerSrcLine(1, r.source) > 0)
      if (const int volume = mixer->GetSrcLineVolume(r.source)) MoveSlider(m_sound.Slider(r.slider), volume);
}

// Names are appended without clearing the list, so this counts on running once, from Fill.
void CMixerPagesHost::FillRecordSources() {
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  CComBoxEx& list = m_sound.RecordSources();
  if (!list.GetSafeHwnd()) return;
  wchar_t name[260] = {};
  const int count = mixer->GetMixerLineNUM();
  if (count > 0) {
    m_recordSelect = true;
    for (int item = 0; item < count; ++item)
      if (mixer->GetMixerLineName(item, name)) list.AddString(name);
    const int selected = mixer->GetSelectedMixLine();
    // The list can be shorter than count, because an item whose name cannot be read is not added;
    // the selection is therefore checked against the list.
    if (selected >= 0 && selected < list.GetCount()) list.SetCurSel(selected);
    return;
  }
  m_recordSelect = false;
  // The first connection without a name ends the loop, so list position and connection number are
  // the same, and OnRecordSource can pass the position back to the mixer.
  for (int connection = 0; mixer->GetRecordSourceName(connection, name); ++connection) list.AddString(name);
  if (list.GetCount() > 0) list.SetCurSel(0);
}
