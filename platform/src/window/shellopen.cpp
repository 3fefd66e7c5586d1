/*
 * Opens http and https links, either through a handler the program installs or through the
 * desktop's own opener. ShellOpen checks the link and prefers the handler; with none set it falls
 * through to OpenInDesktopBrowser, which starts a separate process. The handler is one
 * process-wide slot, and setting an empty function restores the desktop path.
 */
#include <platform/shellopen.h>

#include <QProcess>
#include <QStandardPaths>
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
  return OpenInDesktopBrowser(url);
}

bool OpenInDesktopBrowser(const std::wstring& url) {
  const QUrl target(QString::fromStdWString(url).trimmed());
  const QString scheme = target.scheme().toLower();
  // Checked again because callers can come here without ShellOpen. Text with no scheme, such as
  // "page.html", fails too.
  if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
  QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty())
    for (const QString& name : qEnvironmentVariable("BROWSER").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
      program = QStandardPaths::findExecutable(name);
      if (!program.isEmpty()) break;
    }
  if (program.isEmpty()) return false;
  QProcess opener;
  opener.setProgram(program);
  opener.setArguments({target.toString(QUrl::FullyEncoded)});
  opener.setStandardInputFile(QProcess::nullDevice());
  opener.setStandardOutputFile(QProcess::nullDevice());
  opener.setStandardErrorFile(QProcess::nullDevice());
  // True means that the opener started, not that a page was shown.
  return opener.startDetached();
}

void SetShellOpenHandler(std::function<bool(const std::wstring&)> handler) { Handler() = std::move(handler); }

}  // namespace platform
