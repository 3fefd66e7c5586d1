// Anchor of the shared layer library; the window kernel lives beside it.
namespace platform {
const char* LayerName() { return "morvia platform layer"; }
}  // namespace platform
