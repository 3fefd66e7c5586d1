// Feeds datagrams to the media packet parser: it must refuse or accept
// without reading outside the input, and what it accepts must survive a
// round trip through the builder unchanged.
#include "MediaProtocol.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qnmedia::ParseError error;
  auto packet = qnmedia::ParsePacket(data, size, &error);
  if (!packet) {
    if (error == qnmedia::ParseError::None) std::abort();
    return 0;
  }
  if (packet->type == qnmedia::PacketType::Media) {
    if (packet->payload < data || packet->payload + packet->payloadSize != data + size) std::abort();
    if (packet->media.fragIndex >= packet->media.fragCount) std::abort();
  }
  const auto rebuilt = qnmedia::BuildPacket(*packet);
  if (rebuilt.size() != size || std::memcmp(rebuilt.data(), data, size) != 0) std::abort();
  return 0;
}
