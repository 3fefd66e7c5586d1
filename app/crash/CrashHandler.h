// The crash handler: when the client dies of a fatal signal it writes a dump
// and a readable report into the user's own dump folder, starts the
// crash reporter beside the program, and ends the process.
//
// Everything the handler needs at crash time (paths, the command line, the
// reporter's arguments, the program folder's libraries, the clock's offset)
// is worked out when it is installed; at crash time it only makes system
// calls that are safe inside a signal handler (open/write/read/pread,
// getdents64, clock_gettime, fork without fork handlers, execve, _exit), on a
// stack of its own, and writes from fixed process-wide buffers: no heap, no
// stdio, no locks.
//
// Files, in platform::CrashDumpFolder() (the user's runtime or cache folder's
// "qndumps", made 0700 and used only while it is the user's own and closed to
// others; files opened never through a link, mode 0600):
//   dumpInpro.dmp       the dump of the last crash (format in
//                       docs/crash-handler.md), created anew each time
//   Errorcode.exception the text report, UTF-16LE without byte-order mark,
//                       "\r\n" lines, appended crash after crash
// The report holds addresses, register values, threads and modules, never
// the contents of memory, and the command line with the values of secret-
// looking options masked: no password or session key reaches it.
#pragma once

#include <cstdint>

namespace CrashHandler {

// The crash reporter is started with this one argument, formatted like
// "pid=%d;tid=%d;excaddr=%d;param=%s;apppath=%s;useridx=%s;dumpmodule=%s;reporturl=%s".
struct CrashReportFields {
  int pid = 0;
  int tid = 0;
  std::int64_t excaddr = 0;
  const char* param = "";
  const char* apppath = "";
  const char* useridx = "0";
  const char* dumpmodule = "";
  const char* reporturl = "";
};

// Installs the handler for SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL, keeping
// the dispositions in force before; gives the calling thread its alternate
// signal stack. Called once, during static initialisation of the program;
// later calls do nothing. The previous dispositions come back at exit.
void Install();
// Puts the previous dispositions back (also run at exit).
void Uninstall();
bool IsInstalled();

// Gives the calling thread an alternate signal stack of its own, so that a
// crash on it (a stack overflow too) still has room to run the handler. The
// stack is released when the thread ends. Threads that never call it run the
// handler on their own stack.
void PrepareThread();

// The reporter beside the program ("Ostrin"), or the program that
// MORVIA_CRASH_REPORTER names; empty when that file does not exist. Worked out
// again by each call.
const char* FindReporter();

// Where the signed-in user's id comes from (the lobby module's entry point);
// null: the id is 0.
void SetCurrentUserSource(std::int64_t (*source)());
// The report address handed to the reporter ("dumpurl" of the configuration);
// null or empty clears it. Called from the user-interface thread.
void SetReportUrl(const wchar_t* url);

// Makes the library's file name (the text after the last "/") the dump module
// when it is one of the program folder's libraries and none was noted before.
bool NoteDumpModule(const char* modulePath);

// The reporter's command line for the fields, into out (NUL-terminated,
// cut to size). The number of characters written.
std::size_t FormatReporterCommandLine(const CrashReportFields& fields, char* out, std::size_t size);

// The command line as the report shows it: arguments joined by blanks, the
// value of every option whose name speaks of a password, key, session, token
// or secret replaced by "***" (also when the value is the next argument).
std::size_t MaskedCommandLine(const char* const* argv, int argc, char* out, std::size_t size);

// The folder, dump and report paths in use (after Install).
const char* DumpFolder();
const char* DumpPath();
const char* ReportPath();

}  // namespace CrashHandler
