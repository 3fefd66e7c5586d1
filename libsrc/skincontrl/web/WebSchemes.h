#pragma once

namespace skin::web {
// Registers the view's URL schemes with the web engine; before the
// application object exists (RegisterHtmlSchemes calls it).
void RegisterWebSchemes();
}  // namespace skin::web
