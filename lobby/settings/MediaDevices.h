// The media library for the settings pages, opened when a page first asks
// for a device: the library and the codec libraries it brings stay out of
// the client's start-up. Without the library there are no devices.
#pragma once

#include "DeviceApi.h"

namespace lobbymedia {

const qnmedia::DeviceApi& Api();

}  // namespace lobbymedia
