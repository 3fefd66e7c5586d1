/*
 * Copies an unpacked client tree into a target folder, adds a desktop entry and generates a shell
 * script that takes the installation away again. Install drives the steps in order and stops at
 * the first failure, leaving the files copied so far; the reason, worded from errno, travels out
 * through the error string. The list of copied files decides whether an entry is written and what
 * the script removes, and the script also holds the entry's path, so it is written last. Text that
 * enters the script or the entry passes through a quoting function for that format.
 */
#include "installation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace palvex {

namespace {

// Goes by the effective user, so a run through sudo gets the system-wide locations.
bool IsRoot() { return ::geteuid() == 0; }

QString Failed(const QString& what, int error) { return QStringLiteral("%1：%2").arg(what, ReasonText(error)); }

// Creates the folder with its missing parents; the reason of a failure
// (errno) goes to error.
bool MakePath(const QString& path, QString* error) {
  // cleanPath resolves "." and ".." in the text first: /opt/a/../b creates /opt and /opt/b, but no
  // /opt/a.
  const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
  QString done;
  for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    done += QLatin1Char('/') + part;
    const QByteArray native = QFile::encodeName(done);
    // A component that already exists is fine if it is a folder or a link to one, since stat
    // follows links. mkdir gives EEXIST for a plain file or a dangling link too, so those are
    // reported as ENOTDIR.
    if (::mkdir(native.constData(), 0755) == 0 || errno == EEXIST) {
      struct stat st {};
      if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      errno = ENOTDIR;
    }
    *error = Failed(QStringLiteral("无法创建文件夹 %1").arg(done), errno);
    return false;
  }
  return true;
}

// Copies the bytes of one file; false with errno set on a failure.
bool CopyBytes(const QString& from, const QString& to, mode_t mode) {
  const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) {
    // The close may change errno, which the caller reads for its message.
    const int error = errno;
    ::close(in);
    errno = error;
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    // A signal that arrived before any byte was read is no failure; the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file and the one good way out of the loop; a negative count is a
      // read error.
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than it was given. If it takes 40000 of 65536, the next round
    // goes on at buffer + 40000 with the remaining 25536.
    for (ssize_t written = 0; ok && written < n;) {
      const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) written += w;
    }
    if (!ok) break;
  }
  // Kept across both closes, so that a failed read or write is reported with its own reason.
  const int error = errno;
  ::close(in);
  // Some file systems report a failed write only at close, so this can still fail a copy that
  // looked complete. After an earlier failure the saved errno counts instead.
  if (::close(out) != 0 && ok) return false;
  errno = error;
  return ok;
}

// Copies one file beside its destination and renames it into place.
bool CopyFile(const QFileInfo& from, const QString& to, QString* error) {
  // The partial file lies in the destination's own folder because rename can't cross file systems.
  // Until the rename the old file stays complete, and a program running from it keeps its old
  // contents.
  const QString partial = to + QStringLiteral(".palvex-new");
  // Clears what an interrupted copy left: the mode 0600 applies only to a newly created file, and
  // opening an old link would write through it.
  QFile::remove(partial);
  if (!CopyBytes(from.absoluteFilePath(), partial, 0600)) {
    *error = Failed(QStringLiteral("无法复制 %1 到 %2").arg(from.absoluteFilePath(), partial), errno);
    QFile::remove(partial);
    return false;
  }
  // The owner can always write the installed file: a source of mode 0555 arrives as 0755. Set
  // before the rename, so the file never appears under its final name with the temporary 0600.
  QFile::setPermissions(partial, from.permissions() | QFileDevice::WriteOwner);
  if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0) {
    *error = Failed(QStringLiteral("无法替换 %1").arg(to), errno);
    QFile::remove(partial);
    return false;
  }
  return true;
}

// Recreates the link itself with its target text unchanged, so a relative link inside the package
// points to the matching place inside the installation.
bool CopyLink(const QFileInfo& from, const QString& to, QString* error) {
  const QByteArray source = QFile::encodeName(from.absoluteFilePath());
  QByteArray target(4096, '\0');
  const ssize_t n = ::readlink(source.constData(), target.data(), static_cast<size_t>(target.size()));
  // readlink doesn't say when it cut the text short, so a result that fills the buffer counts as
  // too long: 4095 bytes pass, 4096 don't.
  if (n <= 0 || n >= target.size()) {
    *error = Failed(QStringLiteral("无法读取链接 %1").arg(from.absoluteFilePath()), n < 0 ? errno : ENAMETOOLONG);
    return false;
  }
  target.truncate(n);
  // symlink refuses an existing name, so an older link or file is unlinked first. If that fails,
  // for instance because a folder is there, symlink reports the failure.
  const QByteArray destination = QFile::encodeName(to);
  ::unlink(destination.constData());
  if (::symlink(target.constData(), destination.constData()) != 0) {
    *error = Failed(QStringLiteral("无法创建链接 %1").arg(to), errno);
    return false;
  }
  return true;
}

// The value of key in [section] of an INI file, or empty.
QString IniValue(const QString& path, const QString& section, const QString& key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  bool inSection = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Every bracketed line switches the state, so a key counts only between its own heading and
      // the next one.
      inSection = line.compare(QLatin1Char('[') + section + QLatin1Char(']'), Qt::CaseInsensitive) == 0;
    } else if (inSection && !line.startsWith(QLatin1Char(';'))) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      // The first match wins. Only the first "=" separates, so "a = b=c" yields "b=c"; a line that
      // begins with "=" has no key and is passed over.
      if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1).trimmed();
    }
  }
  return {};
}

// A desktop entry's string value: one line, backslashes escaped.
QString DesktopValue(QString text) {
  text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return text;
}

// Commands with their operands, at most kOperandsPerCommand to a line.
constexpr int kOperandsPerCommand = 200;
// The operands must already be quoted for the shell. 450 of them give three lines with 200, 200
// and 50; an empty list gives no line, so no command is left without operands. The tail is
// repeated on each line.
QString Batched(const QString& command, const QStringList& operands, const QString& tail) {
  QString lines;
  for (qsizetype i = 0; i < operands.size(); i += kOperandsPerCommand)
    lines += command + QLatin1Char(' ') + operands.mid(i, kOperandsPerCommand).join(QLatin1Char(' ')) + tail +
             QLatin1Char('\n');
  return lines;
}

// The uninstall script. It first asks the installation's running programs
// (the client, its local service: this user's processes whose program file
// lies in the folder) to quit and waits for them; then it removes the
// installed files, what the client wrote inside the folder, the folders left
// empty, its own desktop entry and itself. Files of the user's own in the
// folder stay, and so do the user's settings and data under the home
// folder and the games downloaded beside the folder: the script says where
// they are.
QString UninstallScript(const QString& target, const QStringList& files, const QString& desktopEntry) {
  QString script = QStringLiteral(
      "#!/bin/sh\n"
      "# Removes morvia from the folder it was installed into. Files that were\n"
      "# not installed with it stay, and so do the folders that hold them.\n"
      "set -u\n");
  // Both values are quoted here, so spaces, quotes or a $ in a path stay literal when the shell
  // reads the assignment.
  script += QStringLiteral("target=%1\n").arg(ShellQuote(target));
  script += QStringLiteral("entry=%1\n").arg(ShellQuote(desktopEntry));
  script += QStringLiteral(
      "wait_tenths=$(( ${MORVIA_UNINSTALL_WAIT:-10} * 10 ))\n"
      "cd \"$target\" || exit 1\n"
      "\n"
      "# This user's processes whose program file lies in the folder (one\n"
      "# find for all of them: a process per process would be slow).\n"
      "inside=$(printf '%s' \"$target\" | sed 's/[][*?\\\\]/\\\\&/g')/'*'\n"
      "uid=$(id -u)\n"
      "running() {\n"
      "  find /proc -mindepth 2 -maxdepth 2 -name exe -uid \"$uid\" -lname \"$inside\" 2>/dev/null |\n"
      "    sed -e 's|^/proc/||' -e 's|/exe$||'\n"
      "}\n"
      "pids=$(running)\n"
      "if [ -n \"$pids\" ]; then\n"
      "  echo \"正在关闭运行中的 morvia ...\"\n"
      "  kill -TERM $pids 2>/dev/null\n"
      "  i=0\n"
      "  while [ -n \"$(running)\" ] && [ \"$i\" -lt \"$wait_tenths\" ]; do sleep 0.1; i=$((i + 1)); done\n"
      "  [ -n \"$(running)\" ] && echo \"仍有 morvia 的程序在运行，继续卸载。\" >&2\n"
      "fi\n"
      "\n");
  // The installed files, many to a command: a program started per file
  // made the uninstall take most of a minute on a busy machine.
  QStringList folders;
  QStringList quoted;
  for (const QString& file : files) {
    quoted << ShellQuote(file);
    // Collects the folders between the file and the target: a/b/c.txt adds a/b and a. path() of a
    // top-level name is ".", which ends the loop and keeps the target itself out of the list.
    for (QString folder = QFileInfo(file).path(); folder != QLatin1String("."); folder = QFileInfo(folder).path()) {
      folders << folder;
    }
  }
  script += Batched(QStringLiteral("rm -f --"), quoted, QString());
  script += QStringLiteral("# Written by the client inside its folder.\n");
  quoted.clear();
  // Removed with their whole contents, unlike the installed folders, because the installer keeps
  // no list of what the client writes there.
  for (const char* made : kClientMadeFolders) quoted << ShellQuote(QString::fromLatin1(made));
  script += Batched(QStringLiteral("rm -rf --"), quoted, QString());
  // A folder was added once for each file below it. The sort that follows can go by length because
  // a path is always longer than its parent's: a/b/c comes before a/b, and a/b before a.
  folders.removeDuplicates();
  // Deepest first, so that a folder is empty by the time it is removed
  // (rmdir takes its operands in order and goes on past one that stays).
  std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  quoted.clear();
  for (const QString& folder : folders) quoted << ShellQuote(folder);
  // rmdir refuses a folder that still holds something, which is what preserves the user's own
  // files; its message about that is discarded.
  script += Batched(QStringLiteral("rmdir --"), quoted, QStringLiteral(" 2>/dev/null"));
  // The entry is empty when none was written, and then nothing is removed here.
  script += QStringLiteral("[ -n \"$entry\" ] && rm -f -- \"$entry\"\n");
  // The Exec value is compared whole, with its double quotes: for the target /opt/morvia, only
  // "/opt/morvia/morvia-local" or "/opt/morvia/morvia" matches, so another installation's
  // autostart entry stays.
  script += QStringLiteral(
      "\n"
      "# The settings' folder (the user's own, which stays) and in it the\n"
      "# autostart entry that the client's \"开机启动\" writes: removed when it\n"
      "# starts this installation, left when it starts another one.\n"
      "home=${HOME:-}\n"
      "config=${MORVIA_HOME:+$MORVIA_HOME/config}\n"
      "config=${config:-${XDG_CONFIG_HOME:-$home/.config}}\n"
      "autostart=$config/autostart/morvia.desktop\n"
      "if [ -f \"$autostart\" ]; then\n"
      "  case $(sed -n 's/^Exec=//p' \"$autostart\" | head -n 1) in\n"
      "    \"\\\"$target/morvia-local\\\"\" | \"\\\"$target/morvia\\\"\") rm -f -- \"$autostart\" ;;\n"
      "  esac\n"
      "fi\n");
  // The script's name is relative, so this must come before the cd / below. The shell has the
  // script open and goes on reading it after the removal.
  script += QStringLiteral("rm -f -- %1\n").arg(ShellQuote(QString::fromLatin1(kUninstallScript)));
  // rmdir takes the target only when it is empty, so the test after it tells whether something
  // stayed. In the games loop $game ends in a slash: Game/x/ gives the name x and tests
  // Game/x/x.exe. With no folder there the pattern stays as it is and fails that test. The closing
  // exit 0 means that files left behind don't count as a failure.
  script += QStringLiteral(
      "cd / || exit 1\n"
      "rmdir -- \"$target\" 2>/dev/null\n"
      "echo \"morvia 已从 $target 卸载。\"\n"
      "[ -d \"$target\" ] && echo \"文件夹 $target 中还有不属于安装的文件，已保留。\"\n"
      "\n"
      "# The games the client downloaded lie beside the installation, in Game/\n"
      "# of the folder that holds it (each in Game/<name>/<name>.exe), where\n"
      "# every installation in that folder puts its games, and a folder of that\n"
      "# name may be the user's own: they stay, and the script says where.\n"
      "games=$(dirname -- \"$target\")/Game\n"
      "downloaded=\n"
      "for game in \"$games\"/*/; do\n"
      "  name=$(basename -- \"$game\")\n"
      "  [ -f \"$game$name.exe\" ] && downloaded=1\n"
      "done\n"
      "if [ -n \"$downloaded\" ]; then\n"
      "  echo \"下载的游戏没有删除，它们在：\"\n"
      "  echo \"  $games\"\n"
      "  echo \"不再需要时可以删除这个文件夹。\"\n"
      "fi\n"
      "\n"
      "# The user's own settings and data stay; say where they are.\n"
      "data=${MORVIA_HOME:+$MORVIA_HOME/data}\n"
      "data=${data:-${XDG_DATA_HOME:-$home/.local/share}}\n"
      "docs=${MORVIA_HOME:+$MORVIA_HOME/Documents}\n"
      "if [ -z \"$docs\" ]; then\n"
      "  # As the client finds it: the desktop's documents folder when one is\n"
      "  # set (not the home folder itself), else ~/Documents.\n"
      "  docs=${XDG_DOCUMENTS_DIR:-}\n"
      "  dirs=${XDG_CONFIG_HOME:-$home/.config}/user-dirs.dirs\n"
      "  [ -n \"$docs\" ] || [ ! -f \"$dirs\" ] ||\n"
      "    docs=$(sed -n 's/^XDG_DOCUMENTS_DIR=//p' \"$dirs\" | head -n 1 | tr -d '\"')\n"
      "  case $docs in '$HOME'*) docs=$home${docs#'$HOME'} ;; esac\n"
      "  case $docs in \"\" | \"$home\" | \"$home/\") docs=$home/Documents ;; esac\n"
      "fi\n"
      "kept=\n"
      "for d in \"$config/morvia\" \"$config/Norrel/morvia\" \"$data/4tiq\" \"$data/morvia\" \"$docs/morvia\" "
      "\"${MORVIA_REGISTRY_FILE:-}\"; do\n"
      "  [ -e \"$d\" ] && kept=\"$kept  $d\n\"\n"
      "done\n"
      "if [ -n \"$kept\" ]; then\n"
      "  echo \"您的设置和数据没有删除，它们在：\"\n"
      "  printf '%s' \"$kept\"\n"
      "fi\n"
      "exit 0\n");
  return script;
}

// Exec is read as a command line and needs its own quoting; Name, Path and Icon are plain values,
// where quotes would become part of the text. RemoveSharedEntryOf relies on Path being written
// through DesktopValue.
QString DesktopEntry(const QString& target, const QString& name, const QString& start, const QString& icon) {
  QString entry = QStringLiteral(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n");
  entry += QStringLiteral("Name=%1\n").arg(DesktopValue(name));
  entry += QStringLiteral(
      "GenericName=morvia\n"
      "Comment=Live video chat rooms\n"
      "Comment[zh_CN]=视频聊天室\n");
  entry += QStringLiteral("Exec=%1\n").arg(DesktopExecQuote(start));
  entry += QStringLiteral("Path=%1\n").arg(DesktopValue(target));
  if (!icon.isEmpty()) entry += QStringLiteral("Icon=%1\n").arg(DesktopValue(icon));
  entry += QStringLiteral("Terminal=false\nCategories=Network;Chat;\n");
  return entry;
}

// QSaveFile writes to a temporary file that commit renames into place, so a failure leaves an
// earlier file at this path as it was.
bool WriteText(const QString& path, const QString& text, QFileDevice::Permissions permissions, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    // Qt may fail without leaving an errno; EIO then stands in, so that the message doesn't give
    // success as the reason.
    const int reason = errno != 0 ? errno : EIO;
    *error = Failed(QStringLiteral("无法写入 %1").arg(path), reason);
    return false;
  }
  // Must follow commit, since only then does the path name the new file. The uninstall script gets
  // its execute bits here.
  QFile::setPermissions(path, permissions);
  return true;
}

// The entry every installation shared before, when it belongs to this
// folder: left over from an older installation here, it would show a second
// menu item.
void RemoveSharedEntryOf(const QString& desktopFolder, const QString& target) {
  const QString shared = desktopFolder + QLatin1Char('/') + QString::fromLatin1(kSharedDesktopFileName);
  // The file holds the escaped form, so the target is escaped the same way before comparing. A
  // missing file yields an empty value, which matches no target.
  if (IniValue(shared, QStringLiteral("Desktop Entry"), QStringLiteral("Path")) == DesktopValue(target)) {
    QFile::remove(shared);
  }
}

}  // namespace

QString DefaultInstallFolder() {
  if (IsRoot()) return QStringLiteral("/opt/morvia");
  return QDir::homePath() + QStringLiteral("/.local/opt/morvia");
}

QString DesktopEntryFolder() {
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated as unset.
  if (data.startsWith(QLatin1Char('/'))) return data + QStringLiteral("/applications");
  if (IsRoot()) return QStringLiteral("/usr/local/share/applications");
  return QDir::homePath() + QStringLiteral("/.local/share/applications");
}

QString DesktopFileName(const QString& installFolder) {
  // The path is cleaned first, so /opt/morvia and /opt/morvia/ get the same name and a
  // reinstallation overwrites its entry instead of adding a second menu item.
  const QByteArray hash =
      QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(installFolder)), QCryptographicHash::Sha256)
          .toHex()
          .left(12);
  return QStringLiteral("morvia-%1.desktop").arg(QString::fromLatin1(hash));
}

QString SiteName(const QString& installFolder) {
  const QString resources = installFolder + QStringLiteral("/resources/");
  // The order is the precedence: a missing file or an empty cnname falls through to the next.
  // Install may call this only after copying, as it reads the installed files.
  for (const char* file : {"partner.ini", "app.ini"}) {
    const QString name =
        IniValue(resources + QString::fromLatin1(file), QStringLiteral("site"), QStringLiteral("cnname"));
    if (!name.isEmpty()) return name;
  }
  return QString::fromLatin1(kProgramName);
}

QString ReasonText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return QStringLiteral("没有权限，请选择您可以写入的文件夹");
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("磁盘空间不足");
    case EROFS:
      return QStringLiteral("该位置是只读的");
    case ENOENT:
      return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
      return QStringLiteral("路径中有一部分不是文件夹");
    case EEXIST:
      return QStringLiteral("已有同名的文件");
    case EISDIR:
      return QStringLiteral("该位置是一个文件夹");
    case ENAMETOOLONG:
      return QStringLiteral("路径太长");
    case ELOOP:
      return QStringLiteral("符号链接的层数太多");
    case EBUSY:
    case ETXTBSY:
      return QStringLiteral("文件正在使用中");
    case EIO:
      return QStringLiteral("读写出错");
    // Gives the number beside the system's text, so an error without wording of its own can still
    // be identified.
    default:
      return QStringLiteral("系统错误 %1（%2）").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
  }
}

QString ShellQuote(const QString& text) {
  QString quoted = text;
  // Nothing can be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString DesktopExecQuote(const QString& text) {
  QString quoted;
  for (const QChar c : text) {
    // First of two layers of escaping, which must stay in this order: a$b becomes a\$b here and
    // a\\$b after the doubling below. A single backslash ends up as four.
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    quoted += c;
  }
  // The Exec value is itself a string value, where a backslash is escaped
  // again, and '%' starts a field code.
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  // A folder named 50% is written as 50%%, which a launcher reads back as a single percent sign.
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

InstallResult Install(const QString& source, const QString& target, const QString& desktopFolder,
                      const std::function<void(int done, int total)>& progress) {
  InstallResult result;
  const QDir from(source);
  if (!from.exists()) {
    result.error = QStringLiteral("安装包不完整：其中没有 %1").arg(source);
    return result;
  }
  if (!MakePath(target, &result.error)) return result;
  // Made absolute because the desktop entry and the script keep this path and are used from other
  // working directories.
  const QString to = QDir(target).absolutePath();

  QStringList entries;
  // Hidden brings in dot files and System brings in dangling links. Links to folders are listed
  // but not entered, since FollowSymlinks isn't set.
  QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) entries << from.relativeFilePath(it.next());
  std::sort(entries.begin(), entries.end());  // a folder before what it holds

  int done = 0;
  // Folders and links count as well as files, so done reaches total exactly when the last entry is
  // finished.
  const int total = static_cast<int>(entries.size());
  for (const QString& relative : entries) {
    const QFileInfo info(from.filePath(relative));
    const QString destination = to + QLatin1Char('/') + relative;
    bool ok = true;
    // Tested before isDir, which follows links: a link to a folder would otherwise be installed as
    // a real folder.
    if (info.isSymLink()) {
      ok = CopyLink(info, destination, &result.error);
      result.files << relative;
    } else if (info.isDir()) {
      // Folders aren't added to files; UninstallScript works them out from the paths of the files.
      ok = MakePath(destination, &result.error);
    } else {
      ok = CopyFile(info, destination, &result.error);
      result.files << relative;
    }
    if (!ok) return result;
    if (progress) progress(++done, total);
  }

  const QString program = QString::fromLatin1(kProgramName);
  // The whole relative path is compared, so only a client at the top of the package counts, not
  // one at bin/morvia. Both paths must be set before the entry is written, as startProgram chooses
  // between them.
  if (result.files.contains(program)) result.program = to + QLatin1Char('/') + program;
  const QString launcher = QString::fromLatin1(kLauncherName);
  if (result.files.contains(launcher)) result.launcher = to + QLatin1Char('/') + launcher;
  if (!result.program.isEmpty() && !desktopFolder.isEmpty()) {
    const QString& folder = desktopFolder;
    const QString entry = folder + QLatin1Char('/') + DesktopFileName(to);
    const QString icon = result.files.contains(QString::fromLatin1(kIconName))
                             ? to + QLatin1Char('/') + QString::fromLatin1(kIconName)
                             : QString();
    // The entry's folder may not exist yet for a new user. The entry gets mode 0644: readable by
    // everyone, writable by its owner.
    if (!MakePath(folder, &result.error) ||
        !WriteText(entry, DesktopEntry(to, SiteName(to), result.startProgram(), icon),
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
                   &result.error)) {
      return result;
    }
    // Done only once the new entry is in place, so a failed write doesn't cost the user the old
    // menu item.
    RemoveSharedEntryOf(folder, to);
    result.desktopEntry = entry;
  }
  // The script isn't in files, so it removes itself with a line of its own. Its mode is 0755.
  result.uninstaller = to + QLatin1Char('/') + QString::fromLatin1(kUninstallScript);
  if (!WriteText(result.uninstaller, UninstallScript(to, result.files, result.desktopEntry),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther,
                 &result.error)) {
    return result;
  }
  // Reached only when every step succeeded; each early return leaves ok false and error filled in.
  result.ok = true;
  return result;
}

}  // namespace palvex
