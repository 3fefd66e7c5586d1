/*
 * Turns the installer's arguments into options, and the options into the single argument for the
 * wizard. ParseArguments joins the arguments into one text, takes the folder from that text
 * through ParseOptions and then settles the silent flag from the separate arguments. No state is
 * kept between calls.
 */
#include "options.h"

namespace tarnel {

namespace {

std::size_t FindFolderOption(std::string_view text) {
  std::size_t p = text.find("/D=\"");
  if (p == std::string_view::npos) p = text.find("/d=\"");
  return p;
}

bool IsFolderOption(std::string_view argument) { return argument.starts_with("/D=") || argument.starts_with("/d="); }

bool IsSilentOption(std::string_view argument) { return argument == "/S" || argument == "/s"; }

// Whether one of the text's blank-separated words (double quotes keep blanks
// inside a word) is the silent option.
bool HasSilentWord(std::string_view text) {
  std::string word;
  bool quoted = false;
  for (const char c : text) {
    // The quote switches the state but also stays in the word, so "/S" inside quotes never equals
    // the bare option.
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) {
      if (IsSilentOption(word)) return true;
      word.clear();
    } else {
      word += c;
    }
  }
  return IsSilentOption(word);
}

}  // namespace

Options ParseOptions(std::string_view commandLine) {
  Options options;
  const std::size_t p = FindFolderOption(commandLine);
  if (p != std::string_view::npos) {
    // The four skipped characters are the option and its opening quote: /D="/opt/x" gives p 0 and
    // q 10, so six characters are taken. Without a closing quote the folder stays empty.
    const std::size_t q = commandLine.find('"', p + 4);
    if (q != std::string_view::npos) options.targetFolder = std::string(commandLine.substr(p + 4, q - (p + 4)));
  }
  options.silent = HasSilentWord(commandLine);
  return options;
}

Options ParseArguments(const std::vector<std::string>& arguments) {
  Options options = ParseOptions(CommandLineText(arguments));
  // The flag found in the joined text is dropped, because one argument holding blanks, such as "a
  // /S b", would look like three words there.
  options.silent = false;
  for (const std::string& argument : arguments) options.silent = options.silent || IsSilentOption(argument);
  return options;
}

std::string CommandLineText(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text += ' ';
    // An argument that already holds a quote passes unchanged, since the parser ends the folder at
    // the first quote after the opening one.
    if (IsFolderOption(argument) && argument.find('"') == std::string::npos) {
      text += argument.substr(0, 3);
      text += '"';
      text += argument.substr(3);
      text += '"';
    } else {
      text += argument;
    }
  }
  return text;
}

std::string WizardArgument(std::string_view setupName, const Options& options) {
  std::string argument = "setupname=";
  argument += setupName;
  if (options.silent) argument += "?setuptype=/s";
  if (!options.targetFolder.empty()) {
    argument += "?setuppath=";
    argument += options.targetFolder;
    argument += "?runauto=1?runfinish=1?shownewfeature=1";
  }
  return argument;
}

std::string ProgramFileName(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace tarnel
