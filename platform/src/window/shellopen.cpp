#include <platform/shellopen.h>

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace platform {

namespace {
std::function<bool(const std::wstring&)>& Handler() {
  static std::function<bool(const std::wstring&)> handler;
  return handler;
}
}  // namespace

bool ShellOpen(const std::wstring& url) {
  const QUrl target(QString::fromStdWString(url).trimmed());
  const QString scheme = target.scheme().toLower();
  if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
  if (Handler()) return Handler()(url);
  return QDesktopServices::openUrl(target);
}

void SetShellOpenHandler(std::function<bool(const std::wstring&)> handler) { Handler() = std::move(handler); }

}  // namespace platform
