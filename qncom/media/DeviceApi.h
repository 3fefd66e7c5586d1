// The media library's devices and its picture conversion as one table, for
// a module that opens the library only when it first needs it: the lobby's
// settings pages, so that the library and the codec libraries it brings are
// not loaded before the client's first window.
#pragma once

#include "Codecs.h"
#include "Devices.h"

namespace qnmedia {

struct DeviceApi {
  decltype(&EnumerateDevices) enumerateDevices;
  decltype(&CameraControls) cameraControls;
  decltype(&SetCameraControl) setCameraControl;
  decltype(&OpenVideoSource) openVideoSource;
  decltype(&OpenAudioSource) openAudioSource;
  decltype(&I420ToBgra) i420ToBgra;
};

}  // namespace qnmedia

// Found by name (GetProcAddress) in the loaded library.
extern "C" __attribute__((visibility("default"))) const qnmedia::DeviceApi* qnmedia_device_api();
