/*
 * Switches start at login on and off through a desktop entry file in the autostart folder of the
 * user's configuration folder. The file itself is the only state: SetAutostart writes or removes
 * it, and IsAutostartEnabled reads it back. Both find it through AutostartEntryPath, so they must
 * be given the same name.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include "platform/shell.h"

namespace platform {

namespace {

QString ConfigFolder() {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path) != S_OK) return {};
  return QString::fromWCharArray(path);
}

}  // namespace

std::wstring AutostartEntryPath(const std::wstring& name) {
  const QString folder = ConfigFolder();
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath("autostart/" + QString::fromStdWString(name) + ".desktop").toStdWString();
}

std::string AutostartExecLine(const std::wstring& program) {
  // Inside the quotes '"', '`', '$' and '\' take a backslash; the entry's
  // own string escaping then doubles every backslash, and '%' starts a
  // field code unless doubled.
  std::string quoted = "\"";
  for (const char c : QString::fromStdWString(program).toStdString()) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        // String unescaping turns the four backslashes into two, and unquoting then leaves the one
        // in the path.
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      case '\n':
      case '\r':
        break;  // a line break would end the value
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

bool IsAutostartEnabled(const std::wstring& name) {
  QFile file(QString::fromStdWString(AutostartEntryPath(name)));
  if (!file.open(QIODevice::ReadOnly)) return false;
  bool hasProgram = false, hidden = false;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    // A later Exec= line overrides an earlier one, and one with no value counts as no program.
    if (line.startsWith("Exec=")) hasProgram = !line.mid(5).trimmed().isEmpty();
    if (line.startsWith("Hidden=")) hidden = line.mid(7).trimmed() == "true";
  }
  return hasProgram && !hidden;
}

bool SetAutostart(const std::wstring& name, const std::wstring& program, bool enable) {
  const QString path = QString::fromStdWString(AutostartEntryPath(name));
  if (path.isEmpty()) return false;
  // Disabling an entry that does not exist counts as success.
  if (!enable) return !QFileInfo::exists(path) || QFile::remove(path);
  if (program.empty()) return false;
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSaveFile replaces the old entry only on commit, which also reports an earlier failed write;
  // that is why the write result is not tested.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + QString::fromStdWString(name).toStdString() +
                      "\nExec=" + AutostartExecLine(program) + "\nX-GNOME-Autostart-enabled=true\n";
  file.write(entry.data(), static_cast<qint64>(entry.size()));
  return file.commit();
}

}  // namespace platform
