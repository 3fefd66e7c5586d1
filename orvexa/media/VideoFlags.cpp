/*
 * Works out how a slot's video and sound buttons look from the source's commands, the viewer's
 * clicks and the member leaving. The state between calls sits in the caller's VideoFlags. A click
 * changes flags only; ApplyMediaState picks the pictures and tips when the next media state
 * arrives.
 */
#include "VideoFlags.h"

namespace media {

const ButtonPictures kVideoWndVideoPictures{L"PVideo/btnVideoShowNor.png", L"PVideo/btnVideoShowDis.png",
                                            L"PVideo/btnVideoShowUserDis.png"};
const ButtonPictures kVideoWndSoundPictures{L"PVideo/btnVideoSoundNor.png", L"PVideo/btnVideoSoundDis.png",
                                            L"PVideo/btnVideoSoundUserDis.png"};
const ButtonPictures kFloatVideoPictures{L"btnVideoShowNor.bmp", L"btnVideoShowUserDis.bmp", L"btnVideoShowDis.bmp"};
const ButtonPictures kFloatSoundPictures{L"btnVideoSoundNor.bmp", L"btnVideoSoundUserDis.bmp", L"btnVideoSoundDis.bmp"};

namespace {

// Commands 1 and 2 leave shownClosed alone, so a viewer's close outlasts the source's: with closed
// and shownClosed both 1, command 2 clears closed, but ClosedLook sets it back to 1.
void ApplyCommand(int command, bool freshAtEntry, int& closed, int& bySource, int& shownClosed, int& fresh) {
  if (command == 1) {
    closed = 1;
    bySource = 1;
  } else if (command == 2) {
    closed = 0;
    bySource = 0;
  } else if (freshAtEntry) {
    fresh = 0;
  } else {
    shownClosed = closed;
  }
}

// The closed picture and tip of a button; closes a switch that was still open.
void ClosedLook(int& closed, int& clicked, bool own, bool noCommand, const ButtonPictures& p, CString& picture,
                int& tip, int reopenTip) {
  if (own || (noCommand && clicked)) {
    picture = p.viewerClosed;
    clicked = 0;
  } else {
    picture = p.sourceClosed;
  }
  if (closed == 0) {
    closed = 1;
    clicked = 0;
    picture = p.viewerClosed;
  } else {
    tip = reopenTip;
  }
}

}  // namespace

MediaStateOutcome ApplyMediaState(VideoFlags& f, int audio, int video, bool memberIsSelf, const ButtonPictures& vp,
                                  const ButtonPictures& sp) {
  MediaStateOutcome out;
  // Read before both commands: the audio one may clear freshUser, and the video one must still see
  // the slot as fresh.
  const bool freshAtEntry = f.freshUser != 0;
  const bool noCommand = audio == 0 && video == 0;
  ApplyCommand(audio, freshAtEntry, f.audioClosed, f.audioClosedBySource, f.audioShownClosed, f.freshUser);
  ApplyCommand(video, freshAtEntry, f.videoClosed, f.videoClosedBySource, f.videoShownClosed, f.freshUser);
  // Has to follow both commands, since a 0 command may just have set these.
  if (f.own) f.audioShownClosed = f.videoShownClosed = 0;

  if (!f.videoClosed && !f.videoShownClosed) {
    out.videoPicture = vp.open;
    out.videoTip = 10517;  // "关闭视频"
    out.videoOpen = true;
  } else {
    ClosedLook(f.videoClosed, f.videoClicked, f.own, noCommand, vp, out.videoPicture, out.videoTip, 10520);
  }

  if (!f.audioClosed && !f.audioShownClosed) {
    out.soundPicture = sp.open;
    out.soundTip = 10518;  // "关闭声音"
    out.soundOpen = true;
    if (f.closeSound && !memberIsSelf) {
      // The viewer muted this slot: keep the mute for whoever is on it now.
      if (f.audioClosedBySource == 1 && !f.own) {
        f.audioShownClosed = 0;
      } else {
        // This call still reports the sound open; with freshUser 0, a later message of two 0
        // commands shows it closed by the viewer.
        f.audioClicked = 1;
        f.audioClosed = 1;
        out.reapplyMute = true;
      }
    }
  } else {
    ClosedLook(f.audioClosed, f.audioClicked, f.own, noCommand, sp, out.soundPicture, out.soundTip, 10521);
  }
  return out;
}

bool ClickVideo(VideoFlags& f) {
  // A click cannot open what the source closed; it drops the viewer's own close, so a command 2
  // coming next shows the video.
  if (f.videoClosedBySource && !f.own) {
    f.videoShownClosed = 0;
    return false;
  }
  f.videoClicked = 1;
  f.videoClosed = f.videoClosed ? 0 : 1;
  return true;
}

bool ClickAudio(VideoFlags& f) {
  if (f.audioClosedBySource && !f.own) {
    f.audioShownClosed = 0;
    return false;
  }
  f.audioClicked = 1;
  f.audioClosed = f.audioClosed ? 0 : 1;
  f.closeSound = f.closeSound ? 0 : 1;
  return true;
}

// Leaves closeSound as it is, which lets ApplyMediaState mute the next member too.
void ResetOnDownMic(VideoFlags& f) {
  f.own = 0;
  f.audioClosed = f.videoClosed = 0;
  f.audioClosedBySource = f.videoClosedBySource = 0;
  f.audioShownClosed = f.videoShownClosed = 0;
  f.audioClicked = 0;
}

}  // namespace media
