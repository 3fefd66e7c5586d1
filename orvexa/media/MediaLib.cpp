/*
 * Stands in for the media library: each method takes its arguments, ignores them and hands back a
 * zero, false or empty result through a comma expression that logs first. All of them go through
 * LogOnce, whose set of names is shared by the whole process, so a second NullMediaLib object
 * doesn't repeat the warnings. Nothing is kept between calls, so no order of calls is needed here.
 */
#include "MediaLib.h"

#include <uiskin/Logger.h>

#include <mutex>
#include <set>
#include <string>

namespace media {

namespace {

// The set is keyed by the call's text, and insert reports true just for a new name, so a timer
// calling OnTimer again and again leaves one line in the log. The mutex guards the set against
// calls from several threads and is held while the line is written.
void LogOnce(const char* call) {
  static std::mutex lock;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> guard(lock);
  if (seen.insert(call).second) LOGGER_WARN("media library not built in: %s does nothing", call);
}

}  // namespace

void NullMediaLib::Init() { LogOnce("init"); }
// Zero is what callers get as the decoder handle; the other methods accept it because they never
// look at their handle.
std::uint32_t NullMediaLib::NewDecoder() { return LogOnce("qndec_new"), 0; }
std::uint32_t NullMediaLib::NewEncoder(IMediaCallbacks*) { return LogOnce("qnenc_new"), 0; }
void NullMediaLib::SetGlobalProp(const char*, const CString&) { LogOnce("qndec_setglobalprop"); }
int NullMediaLib::StartTransfer(std::uint32_t, const char*, const std::string&, std::uint16_t, std::uint32_t,
                                const std::uint8_t*) {
  return LogOnce("qnenc_start_transfer"), 0;
}
std::vector<MediaDevice> NullMediaLib::EnumDevices() {
  return LogOnce("qnenc_enum_device"), std::vector<MediaDevice>{};
}
int NullMediaLib::StartVideo(std::uint32_t, int, const VideoParams&, IMediaCallbacks*, HWND, HWND, UINT) {
  return LogOnce("qnenc_start_video"), 0;
}
int NullMediaLib::StartAudio(std::uint32_t, int, const AudioParams&, IMediaCallbacks*, int, HWND, UINT) {
  return LogOnce("qnenc_start_audio"), 0;
}
int NullMediaLib::StopVideo(std::uint32_t) { return LogOnce("qnenc_stop_video"), 0; }
int NullMediaLib::StopAudio(std::uint32_t) { return LogOnce("qnenc_stop_audio"), 0; }
int NullMediaLib::ResizeVideo(std::uint32_t) { return LogOnce("qnenc_resize_video"), 0; }
int NullMediaLib::DeleteEncoder(std::uint32_t) { return LogOnce("qnenc_delete"), 0; }
int NullMediaLib::EncoderEvent(std::uint32_t, int, LPARAM) { return LogOnce("qnenc_event"), 0; }
int NullMediaLib::ColorConvert(const std::uint8_t*, std::uint8_t*, const FrameHeader&) {
  return LogOnce("qnenc_color_convert"), 0;
}
int NullMediaLib::StartStream(std::uint32_t, const CString&, std::uint16_t, std::uint32_t, const std::uint8_t*,
                              std::uint16_t) {
  return LogOnce("qndec_startstream"), 0;
}
int NullMediaLib::StartDecode(std::uint32_t, int, std::uint32_t, HWND, int) { return LogOnce("qndec_startdecode"), 0; }
int NullMediaLib::StopDecode(std::uint32_t, int) { return LogOnce("qndec_stopdecode"), 0; }
int NullMediaLib::PlayPause(std::uint32_t, int, int) { return LogOnce("qndec_playpause"), 0; }
int NullMediaLib::Snapshot(std::uint32_t, int, std::uint8_t*, int) { return LogOnce("qndec_snapshot"), 0; }
bool NullMediaLib::SetDecoderCallbacks(std::uint32_t, IMediaCallbacks*) { return LogOnce("qndec_setcallbacks"), false; }
int NullMediaLib::StopStream(std::uint32_t) { return LogOnce("qndec_stopstream"), 0; }
int NullMediaLib::DeleteDecoder(std::uint32_t) { return LogOnce("qndec_delete"), 0; }
int NullMediaLib::OnTimer(std::uint32_t) { return LogOnce("qndec_ontimer"), 0; }

#if !__has_include(<qncom/qnmedia.h>)
// Compiled only where the library's header is not found. The object is built on the first call and
// lives until the program ends, so callers may keep the reference.
IMediaLib& DefaultMediaLib() {
  static NullMediaLib lib;
  return lib;
}
#endif

}  // namespace media
