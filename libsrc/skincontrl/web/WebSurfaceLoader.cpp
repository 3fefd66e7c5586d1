// MakeWebSurface: the web engine's surface comes from the web view module,
// loaded when the first web view is made. Without the module a view still
// works, as a headless surface, and the log says why once.
#include <memory>

#include "browser/BrowserFirstUse.h"
#include "web/HtmlSurface.h"

namespace skin::web {

std::unique_ptr<IHtmlSurface> MakeWebSurface() {
  using Make = IHtmlSurface* (*)();
  if (auto make = reinterpret_cast<Make>(WebViewModuleEntry(kMakeWebSurfaceEntry))) {
    if (IHtmlSurface* surface = make()) return std::unique_ptr<IHtmlSurface>(surface);
  }
  return std::make_unique<HeadlessHtmlSurface>();
}

}  // namespace skin::web
