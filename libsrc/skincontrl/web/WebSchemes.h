#pragma once

namespace skin::web {
// Registers the view's URL schemes with the web engine; before the engine's
// first use (the web view module calls it when it is loaded).
void RegisterWebSchemes();
}  // namespace skin::web
