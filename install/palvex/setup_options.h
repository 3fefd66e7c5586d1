// The wizard's command line, as the installer passes it: one argument
//   setupname=NAME[?setuptype=/s][?setuppath=FOLDER?runauto=1?runfinish=1?shownewfeature=1]
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace palvex {

struct SetupOptions {
  QString setupName;            // the installer's file name
  bool silent = false;          // ?setuptype=/s: no window, no questions
  QString path;                 // ?setuppath=: the target folder (empty: the default one)
  bool runAuto = false;         // ?runauto=1: install at once into the given folder
  bool runFinish = false;       // ?runfinish=1: start the client when done
  bool showNewFeature = false;  // ?shownewfeature=1: the client shows what is new
};

// Parses the arguments (joined with blanks when there are several). The
// folder may itself hold '?' or '=': it runs up to the last "?runauto=".
SetupOptions ParseSetupArguments(const QStringList& arguments);

// Whether a program started with this environment could show its window to
// someone: a display is named (DISPLAY or WAYLAND_DISPLAY) and Qt is not told
// to draw where nobody looks (the offscreen or minimal platform). The client
// is started after an installation only then: without a screen it would run
// on unseen, with its service, until somebody found and killed it.
bool CanShowWindows(const QProcessEnvironment& environment);

}  // namespace palvex
