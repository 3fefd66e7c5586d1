// Installing the client from the unpacked package into its folder: the
// files, a desktop entry and an uninstall script.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace palvex {

inline constexpr const char* kProgramName = "morvia";
inline constexpr const char* kUninstallScript = "uninstall.sh";
inline constexpr const char* kDesktopFileName = "morvia.desktop";

// /opt/morvia for root, else ~/.local/opt/morvia.
QString DefaultInstallFolder();
// Where the desktop entry goes: $XDG_DATA_HOME/applications when set, else
// /usr/local/share/applications for root and ~/.local/share/applications
// for a user.
QString DesktopEntryFolder();

// Quoting for a POSIX shell (single quotes) and for a desktop entry's Exec key.
QString ShellQuote(const QString& text);
QString DesktopExecQuote(const QString& text);

struct InstallResult {
  bool ok = false;
  QString error;
  QStringList files;     // installed, relative to the target
  QString program;       // the installed client, empty when the package has none
  QString desktopEntry;  // written, or empty
  QString uninstaller;
};

// Copies every file of source (folders, files and links, with their modes)
// into target; a file in use is replaced by a new one, never rewritten in
// place. Then writes, when the client is among the files, its desktop entry
// into desktopFolder (none when empty), and the uninstall script. progress
// gets (done, total) after each file.
InstallResult Install(const QString& source, const QString& target, const QString& desktopFolder,
                      const std::function<void(int done, int total)>& progress = {});

}  // namespace palvex
