/*
 * Loads the media library on the first call of Api and returns the same function table from then
 * on. If the library or its exported entry point is missing, the table returned holds functions
 * that answer with empty lists, false or null, so a page can call through it without first asking
 * whether the library is there.
 */
#include "MediaDevices.h"

#include <platform/module.h>

#include "uiskin/Logger.h"

namespace lobbymedia {

namespace {

std::vector<qnmedia::DeviceEntry> NoDevices() { return {}; }
std::vector<qnmedia::CameraControl> NoControls(int) { return {}; }
bool NoControl(int, uint32_t, int) { return false; }
std::unique_ptr<qnmedia::VideoSource> NoVideo(int, int, int, int) { return nullptr; }
std::unique_ptr<qnmedia::AudioSource> NoAudio(int, int, int) { return nullptr; }
bool NoPicture(const uint8_t*, int, int, uint8_t*, int, int, int) { return false; }

const qnmedia::DeviceApi kNone{&NoDevices, &NoControls, &NoControl, &NoVideo, &NoAudio, &NoPicture};

}  // namespace

const qnmedia::DeviceApi& Api() {
  // A static's initialiser runs once, even when first calls overlap, so a failed load is logged
  // once and not tried again.
  static const qnmedia::DeviceApi* const api = [] {
    // Opened for good: the sources it makes live on in the pages.
    HMODULE library = LoadLibraryW(L"qnmedia.dll");
    using Table = const qnmedia::DeviceApi* (*)();
    const auto table = library ? reinterpret_cast<Table>(GetProcAddress(library, "qnmedia_device_api")) : nullptr;
    if (!table) {
      LOGGER_WRITE(LOG_LEVEL_ERROR, "the media library could not be loaded: %s", platform::LastModuleError().c_str());
      return &kNone;
    }
    return table();
  }();
  return *api;
}

}  // namespace lobbymedia
