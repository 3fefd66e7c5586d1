// Installing the client from the unpacked package into its folder: the
// files, a desktop entry and an uninstall script.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace palvex {

inline constexpr const char* kProgramName = "morvia";
inline constexpr const char* kUninstallScript = "uninstall.sh";
// Before desktop entries were made per installation folder, every
// installation wrote this one.
inline constexpr const char* kSharedDesktopFileName = "morvia.desktop";
// The launcher that starts the local service and the client pointed at it,
// and the desktop icon, both at the top of the installation when shipped.
inline constexpr const char* kLauncherName = "morvia-local";
inline constexpr const char* kIconName = "morvia.png";
// What the client itself writes inside its installation folder (the web
// view's log folder): removed with the installation.
inline constexpr const char* kClientMadeFolders[] = {"ceflogs"};

// /opt/morvia for root, else ~/.local/opt/morvia.
QString DefaultInstallFolder();
// Where the desktop entry goes: $XDG_DATA_HOME/applications when set, else
// /usr/local/share/applications for root and ~/.local/share/applications
// for a user.
QString DesktopEntryFolder();

// The desktop entry's file name of an installation folder:
// "morvia-<12 hex digits of the folder's hash>.desktop", so that every
// installation has an entry of its own and removes only that one.
QString DesktopFileName(const QString& installFolder);

// The site's name as the client shows it in its window title: [site] cnname
// of resources/partner.ini, else of resources/app.ini, below the folder;
// "morvia" when neither names one.
QString SiteName(const QString& installFolder);

// A failure's reason in the interface's language, from an errno value.
QString ReasonText(int error);

// Quoting for a POSIX shell (single quotes) and for a desktop entry's Exec key.
QString ShellQuote(const QString& text);
QString DesktopExecQuote(const QString& text);

struct InstallResult {
  bool ok = false;
  QString error;
  QStringList files;     // installed, relative to the target
  QString program;       // the installed client, empty when the package has none
  QString launcher;      // the installed launcher, empty when the package has none
  QString desktopEntry;  // written, or empty
  QString uninstaller;

  // What starts the client: the launcher when there is one (the client then
  // has its local service), else the client itself.
  QString startProgram() const { return launcher.isEmpty() ? program : launcher; }
};

// Copies every file of source (folders, files and links, with their modes)
// into target; a file in use is replaced by a new one, never rewritten in
// place. Then writes, when the client is among the files, its desktop entry
// into desktopFolder (none when empty), and the uninstall script. progress
// gets (done, total) after each file. A failure's error says in Chinese what
// failed and why.
InstallResult Install(const QString& source, const QString& target, const QString& desktopFolder,
                      const std::function<void(int done, int total)>& progress = {});

}  // namespace palvex
