#include "installation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <algorithm>

namespace palvex {

namespace {

bool IsRoot() { return ::geteuid() == 0; }

// Copies one file beside its destination and renames it into place.
bool CopyFile(const QFileInfo& from, const QString& to, QString* error) {
  const QString partial = to + QStringLiteral(".palvex-new");
  QFile::remove(partial);
  if (!QFile::copy(from.absoluteFilePath(), partial)) {
    *error = QStringLiteral("cannot copy %1 to %2").arg(from.absoluteFilePath(), partial);
    return false;
  }
  QFile::setPermissions(partial, from.permissions() | QFileDevice::WriteOwner);
  if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0) {
    QFile::remove(partial);
    *error = QStringLiteral("cannot replace %1").arg(to);
    return false;
  }
  return true;
}

bool CopyLink(const QFileInfo& from, const QString& to, QString* error) {
  const QByteArray source = QFile::encodeName(from.absoluteFilePath());
  QByteArray target(4096, '\0');
  const ssize_t n = ::readlink(source.constData(), target.data(), static_cast<size_t>(target.size()));
  if (n <= 0 || n >= target.size()) {
    *error = QStringLiteral("cannot read link %1").arg(from.absoluteFilePath());
    return false;
  }
  target.truncate(n);
  const QByteArray destination = QFile::encodeName(to);
  ::unlink(destination.constData());
  if (::symlink(target.constData(), destination.constData()) != 0) {
    *error = QStringLiteral("cannot create link %1").arg(to);
    return false;
  }
  return true;
}

QString UninstallScript(const QString& target, const QStringList& files, const QString& desktopEntry) {
  QString script = QStringLiteral(
      "#!/bin/sh\n"
      "# Removes morvia from the folder it was installed into. Files that were\n"
      "# not installed with it stay, and so do the folders that hold them.\n"
      "set -u\n");
  script += QStringLiteral("target=%1\n").arg(ShellQuote(target));
  script += QStringLiteral("cd \"$target\" || exit 1\n");
  QStringList folders;
  for (const QString& file : files) {
    script += QStringLiteral("rm -f -- %1\n").arg(ShellQuote(file));
    for (QString folder = QFileInfo(file).path(); folder != QLatin1String("."); folder = QFileInfo(folder).path()) {
      folders << folder;
    }
  }
  folders.removeDuplicates();
  std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& folder : folders) script += QStringLiteral("rmdir -- %1 2>/dev/null\n").arg(ShellQuote(folder));
  if (!desktopEntry.isEmpty()) script += QStringLiteral("rm -f -- %1\n").arg(ShellQuote(desktopEntry));
  script += QStringLiteral("rm -f -- %1\n").arg(ShellQuote(QString::fromLatin1(kUninstallScript)));
  script += QStringLiteral("cd / && rmdir -- \"$target\" 2>/dev/null\nexit 0\n");
  return script;
}

QString DesktopEntry(const QString& target, const QString& program) {
  QString entry = QStringLiteral(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=morvia\n"
      "Comment=Live video chat rooms\n"
      "Comment[zh_CN]=视频聊天室\n");
  entry += QStringLiteral("Exec=%1\n").arg(DesktopExecQuote(program));
  entry += QStringLiteral("Path=%1\n").arg(target);
  entry += QStringLiteral("Terminal=false\nCategories=Network;Chat;\n");
  return entry;
}

bool WriteText(const QString& path, const QString& text, QFileDevice::Permissions permissions, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    *error = QStringLiteral("cannot write %1").arg(path);
    return false;
  }
  QFile::setPermissions(path, permissions);
  return true;
}

}  // namespace

QString DefaultInstallFolder() {
  if (IsRoot()) return QStringLiteral("/opt/morvia");
  return QDir::homePath() + QStringLiteral("/.local/opt/morvia");
}

QString DesktopEntryFolder() {
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.startsWith(QLatin1Char('/'))) return data + QStringLiteral("/applications");
  if (IsRoot()) return QStringLiteral("/usr/local/share/applications");
  return QDir::homePath() + QStringLiteral("/.local/share/applications");
}

QString ShellQuote(const QString& text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString DesktopExecQuote(const QString& text) {
  QString quoted;
  for (const QChar c : text) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    quoted += c;
  }
  // The Exec value is itself a string value, where a backslash is escaped
  // again, and '%' starts a field code.
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

InstallResult Install(const QString& source, const QString& target, const QString& desktopFolder,
                      const std::function<void(int done, int total)>& progress) {
  InstallResult result;
  const QDir from(source);
  if (!from.exists()) {
    result.error = QStringLiteral("the package holds no %1").arg(source);
    return result;
  }
  if (!QDir().mkpath(target)) {
    result.error = QStringLiteral("cannot create %1").arg(target);
    return result;
  }
  const QString to = QDir(target).absolutePath();

  QStringList entries;
  QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) entries << from.relativeFilePath(it.next());
  std::sort(entries.begin(), entries.end());  // a folder before what it holds

  int done = 0;
  const int total = static_cast<int>(entries.size());
  for (const QString& relative : entries) {
    const QFileInfo info(from.filePath(relative));
    const QString destination = to + QLatin1Char('/') + relative;
    bool ok = true;
    if (info.isSymLink()) {
      ok = CopyLink(info, destination, &result.error);
      result.files << relative;
    } else if (info.isDir()) {
      ok = QDir().mkpath(destination);
      if (!ok) result.error = QStringLiteral("cannot create %1").arg(destination);
    } else {
      ok = CopyFile(info, destination, &result.error);
      result.files << relative;
    }
    if (!ok) return result;
    if (progress) progress(++done, total);
  }

  const QString program = QString::fromLatin1(kProgramName);
  if (result.files.contains(program)) result.program = to + QLatin1Char('/') + program;
  if (!result.program.isEmpty() && !desktopFolder.isEmpty()) {
    const QString& folder = desktopFolder;
    const QString entry = folder + QLatin1Char('/') + QString::fromLatin1(kDesktopFileName);
    if (!QDir().mkpath(folder) ||
        !WriteText(entry, DesktopEntry(to, result.program),
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
                   &result.error)) {
      return result;
    }
    result.desktopEntry = entry;
  }
  result.uninstaller = to + QLatin1Char('/') + QString::fromLatin1(kUninstallScript);
  if (!WriteText(result.uninstaller, UninstallScript(to, result.files, result.desktopEntry),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther,
                 &result.error)) {
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace palvex
