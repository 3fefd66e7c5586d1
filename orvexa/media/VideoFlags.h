#pragma once
// The media switches of a video window or floating slot dialog and how a
// media-state message, a viewer's click and the member leaving change them
// (the "flag machine"). Plain data and functions: the windows apply the
// outcome (button pictures, tool tips, surface and meter visibility, and a
// media option sent to the room).

#include <platform/cstring.h>

namespace media {

// The four pictures of one button: open, closed by the viewer (or the own
// camera), closed at the source, and the picture a fresh close takes.
struct ButtonPictures {
  const wchar_t* open;
  const wchar_t* viewerClosed;
  const wchar_t* sourceClosed;
};

struct VideoFlags {
  int audioClosed = 0, videoClosed = 0;
  int audioClosedBySource = 0, videoClosedBySource = 0;
  int audioShownClosed = 0, videoShownClosed = 0;
  int audioClicked = 0, videoClicked = 0;
  int closeSound = 0;  // the viewer's own mute of this slot; kept when another member takes it
  int freshUser = 0;
  int own = 0;  // the slot shows the signed-in user's camera
};

struct MediaStateOutcome {
  CString videoPicture;
  int videoTip = 0;        // string-table number, 0 to leave the tip
  bool videoOpen = false;  // show the surface
  CString soundPicture;
  int soundTip = 0;
  bool soundOpen = false;    // show the meter (else hide it and clear the levels)
  bool reapplyMute = false;  // send the viewer's mute again (MultimediaOption with the flags)
};

// WM_VIDEO_MEDIASTATE: audio and video commands, 1 closed at the source, 2 open, 0 no change.
// memberIsSelf: the member shown is the signed-in user.
MediaStateOutcome ApplyMediaState(VideoFlags& f, int audioCommand, int videoCommand, bool memberIsSelf,
                                  const ButtonPictures& video, const ButtonPictures& sound);

// A viewer's click on the video or sound button: true when the room is to be
// told (MultimediaOption with the flags as they are now).
bool ClickVideo(VideoFlags& f);
bool ClickAudio(VideoFlags& f);

// The member left the slot.
void ResetOnDownMic(VideoFlags& f);

// The pictures of the performer video window and of the floating slot dialog
// (which uses its two closed pictures the other way round).
extern const ButtonPictures kVideoWndVideoPictures;
extern const ButtonPictures kVideoWndSoundPictures;
extern const ButtonPictures kFloatVideoPictures;
extern const ButtonPictures kFloatSoundPictures;

}  // namespace media
