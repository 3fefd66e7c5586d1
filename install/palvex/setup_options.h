// The wizard's command line, as the installer passes it: one argument
//   setupname=NAME[?setuptype=/s][?setuppath=FOLDER?runauto=1?runfinish=1?shownewfeature=1]
#pragma once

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

}  // namespace palvex
