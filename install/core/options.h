// The installer's command line and the command line it hands to the wizard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct Options {
  std::string targetFolder;  // empty unless "/D=" (or "/d=") with a quoted folder was given
  bool silent = false;       // "/S" or "/s" given as an argument of its own
};

// Parses the command-line text: "/D=" directly followed by a double quote (or,
// when absent, "/d=" likewise) sets the folder up to the next double quote;
// "/S" or "/s" makes the run silent when it stands as an argument of its own
// (between blanks, outside double quotes). Found anywhere, the "/s" inside
// paths such as /srv/... or /usr/share/... would silence a run by accident.
Options ParseOptions(std::string_view commandLine);

// The options of the program's arguments: the folder as above, from their
// command-line text, and the silent flag from an argument that is exactly
// "/S" or "/s".
Options ParseArguments(const std::vector<std::string>& arguments);

// The command-line text of the arguments (the program name left out). The
// shell has already taken away the quotes a user typed around a "/D=" folder,
// so such a folder is quoted again here; arguments are joined with blanks.
std::string CommandLineText(const std::vector<std::string>& arguments);

// The single argument passed to the wizard: "setupname=" and the installer's
// file name, then "?setuptype=/s" for a silent run, then, when a target
// folder was given, "?setuppath=", the folder and
// "?runauto=1?runfinish=1?shownewfeature=1".
std::string WizardArgument(std::string_view setupName, const Options& options);

// The file name of a program path: the text after the last separator,
// trailing separators ignored.
std::string ProgramFileName(std::string_view path);

}  // namespace tarnel
