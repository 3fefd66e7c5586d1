// The crash handler in a real process: a probe program crashes in several
// ways and must leave the dump and the report, start the reporter with its
// command line and end with exit code 0; the next start runs normally.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/ScratchDir.h"
#include "crash/CrashHandler.h"

// POSIX leaves this declaration to the program. It stands outside the unnamed namespace because a
// name declared in there would get internal linkage and not refer to the C library's variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A file that is missing or can't be opened reads as an empty string, with no error of its own.
// The tests rely on this: an absent dump gives no blocks, and an absent reporter file gives an
// empty command line.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// UTF-16LE without byte-order mark to UTF-8.
std::string FromUtf16(const std::string& bytes) {
  std::string out;
  // Takes two bytes at a time, low byte first. The bound drops an odd last byte and makes empty
  // input give empty output.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned cp = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
    // A high surrogate takes the following unit with it: D83D DE00 becomes 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600. The extra step of i skips the unit used here. A high surrogate at the
    // very end has no partner and is encoded as it stands.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      const unsigned low = static_cast<unsigned char>(bytes[i + 2]) | static_cast<unsigned char>(bytes[i + 3]) << 8;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    // The ranges pick one to four UTF-8 bytes. U+4F60 falls in the three-byte range and gives E4
    // BD A0. The shifts bind tighter than the bitwise or, so the lead-byte marker is added after
    // the shift.
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | (cp >> 12 & 0x3F));
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Pads to at least eight digits, as the report prints its ids: process 1234 is searched for as
// 0x000004D2.
std::string HexText(long long value) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%08llX", value);
  return text;
}

// Splits at semicolons and then at the first equals sign, so a value may hold further equals
// signs. A key with nothing after it, such as "param=", is stored with an empty value, which lets
// the tests tell an empty field from a missing one. Pieces without an equals sign are dropped.
std::map<std::string, std::string> Fields(const std::string& commandLine) {
  std::map<std::string, std::string> fields;
  std::istringstream in(commandLine);
  for (std::string item; std::getline(in, item, ';');) {
    const auto eq = item.find('=');
    if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return fields;
}

// The status is the raw value from waitpid and has to be decoded with WIFEXITED, WEXITSTATUS and
// the like. The output holds standard output and standard error merged in the order they arrived.
struct ProbeRun {
  pid_t pid = 0;
  int status = 0;
  std::string output;
};

class CrashHandlerTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    m_tmp = m_dir / "tmp";
    m_home = m_dir / "home";
    m_dumps = m_home / "cache" / "qndumps";
    // Only the temporary folder is made here. The home and its dump folder are left out on purpose
    // of the tests: unless a test creates them first, the probe has to, and their permissions are
    // then its own choice.
    fs::create_directories(m_tmp);
    // The stand-in reporter records its command line and the time it ran.
    m_reporter = m_dir / "reporter.sh";
    // The script writes to a temporary name and renames it within the same folder, so once
    // reporter-args exists it is complete and ReporterArgs can't read half a line. The unnamed
    // stream is closed at the end of this statement, before the script is ever run.
    std::ofstream(m_reporter) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (m_dir / "reporter-args.tmp").string()
                              << "'\nmv '" << (m_dir / "reporter-args.tmp").string() << "' '"
                              << (m_dir / "reporter-args").string() << "'\n";
    fs::permissions(m_reporter, fs::perms::owner_all);
  }

  // Runs the probe with the given arguments, MORVIA_HOME and TMPDIR in the
  // scratch folder and the reporter as given (empty: none set).
  ProbeRun RunProbe(const std::vector<std::string>& args, const std::string& reporter) {
    // The four variables are taken out of the inherited environment before new values are added,
    // since a name listed twice would leave it open which value the probe sees. MORVIA_INSTALL_DIR
    // is not set again, so the tester's own setting can't influence a run.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("MORVIA_CRASH_REPORTER=", 0) == 0 ||
          entry.rfind("MORVIA_INSTALL_DIR=", 0) == 0 || entry.rfind("MORVIA_HOME=", 0) == 0)
        continue;
      env.push_back(entry);
    }
    env.push_back("TMPDIR=" + m_tmp.string());
    env.push_back("MORVIA_HOME=" + m_home.string());
    if (!reporter.empty()) env.push_back("MORVIA_CRASH_REPORTER=" + reporter);
    // The program's full path is its argv[0], and the report's "Command Line" is later compared
    // with exactly that text.
    std::vector<std::string> argv{CRASH_PROBE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    // The pointers are collected only after both string vectors are complete, because a later
    // push_back could move the strings and leave the pointers dangling. Both lists must end with a
    // null pointer for execve. All of this happens before the fork, so the child needs no memory
    // allocation.
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    ProbeRun run;
    run.pid = fork();
    if (run.pid == 0) {
      // A core size limit of zero survives execve, so a probe killed by its signal leaves no core
      // file.
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      execve(argp[0], argp.data(), envp.data());
      // Reached only if execve fails. _exit skips the exit handlers and stream buffers copied from
      // the test process, and 126 shows up as a status that is not 0.
      _exit(126);
    }
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the stream.
    close(out[1]);
    char buffer[4096];
    // The pipe is drained before waitpid, since a probe that filled it would block while the
    // parent waited for its exit. The loop ends when the last copy of the write end is closed,
    // including any held by a process the probe started.
    for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) run.output.append(buffer, std::size_t(n));
    close(out[0]);
    waitpid(run.pid, &run.status, 0);
    return run;
  }

  // The reporter's command line, once it has run (it may outlive the probe).
  std::string ReporterArgs() {
    // Waits at most ten seconds, on a clock that changes of the system time don't disturb. After a
    // timeout the file is still missing and the result is an empty string, which callers see as a
    // reporter that did not run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(m_dir / "reporter-args") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadBytes(m_dir / "reporter-args");
  }

  fs::path DumpPath() const { return m_dumps / "dumpInpro.dmp"; }
  std::string Report() const { return FromUtf16(ReadBytes(m_dumps / "Errorcode.exception")); }

  fs::path m_tmp;
  fs::path m_home;
  fs::path m_dumps;  // where the crash files of MORVIA_HOME belong
  fs::path m_reporter;
};

// The dump: "MVDUMP01", then tagged blocks; block 1 holds the crash's facts.
struct DumpCrashInfo {
  // The block is copied straight into this struct, so order and widths must match what the handler
  // writes. The fields add up to 48 bytes without padding: 4 + 4, three times 8, 4 + 4, and 8.
  std::uint32_t signal;
  std::int32_t code;
  std::uint64_t faultAddress, programCounter, stackPointer;
  std::int32_t pid, tid;
  std::int64_t time;
};

std::map<std::uint32_t, std::string> DumpBlocks(const std::string& dump) {
  std::map<std::uint32_t, std::string> blocks;
  // Also catches a missing or shortened dump, since fewer than eight bytes can't compare equal.
  // The caller then gets an empty map.
  if (dump.compare(0, 8, "MVDUMP01") != 0) return blocks;
  // Each block has a 16-byte header: the tag at offset 0 and the length at offset 8, with the
  // bytes 4 to 7 not read here. With 48 bytes of content the first header is at 8, its content at
  // 24 and the next header at 72.
  for (std::size_t at = 8; at + 16 <= dump.size();) {
    std::uint32_t tag;
    std::uint64_t length;
    std::memcpy(&tag, dump.data() + at, 4);
    std::memcpy(&length, dump.data() + at + 8, 8);
    at += 16;
    // The loop condition guarantees that at is within the dump, so the subtraction can't wrap,
    // while adding a huge length to at could. A cut-off block ends the reading and keeps the
    // blocks before it.
    if (length > dump.size() - at) break;
    blocks[tag] = dump.substr(at, length);
    at += length;
  }
  return blocks;
}

struct CrashCase {
  const char* mode;
  int signal;
  bool onSecondThread;
  const char* function;  // a name the call stack must show
};

// Uses WithParamInterface because the fixture already derives from the test class. TestWithParam
// would bring in a second copy of that base.
class CrashCases : public CrashHandlerTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashCases, LeaveTheDumpAndTheReportAndStartTheReporter) {
  const CrashCase& c = GetParam();
  const ProbeRun run = RunProbe({c.mode}, m_reporter.string());
  // Exit code 0 means that the handler ended the process. Had the probe survived its crash, it
  // would have printed "still running" and returned 2.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  EXPECT_EQ(run.output.find("still running"), std::string::npos);

  // The dump.
  const auto blocks = DumpBlocks(ReadBytes(DumpPath()));
  ASSERT_TRUE(blocks.count(1)) << "no crash facts in the dump";
  DumpCrashInfo info{};
  // Asserted before the copy, so that memcpy never reads past a shorter block.
  ASSERT_EQ(blocks.at(1).size(), sizeof(info));
  std::memcpy(&info, blocks.at(1).data(), sizeof(info));
  EXPECT_EQ(int(info.signal), c.signal);
  EXPECT_EQ(info.pid, run.pid);
  // On Linux the main thread's id equals the process id, so a difference means the crash was
  // recorded for the second thread.
  EXPECT_EQ(info.tid != run.pid, c.onSecondThread);
  EXPECT_TRUE(blocks.count(2)) << "registers";
  ASSERT_TRUE(blocks.count(3)) << "stack bytes";
  EXPECT_GT(blocks.at(3).size(), 8u);
  ASSERT_TRUE(blocks.count(4));
  EXPECT_NE(blocks.at(4).find("crash_probe"), std::string::npos) << "the memory map";

  // The report.
  const std::string report = Report();
  const std::string dashes(53, '-');
  EXPECT_EQ(report.rfind(dashes + "\r\nTime of Exception: ", 0), 0u) << report.substr(0, 200);
  char code[32];
  std::snprintf(code, sizeof(code), "Exception Code: 0x%08X", c.signal);
  EXPECT_NE(report.find(code), std::string::npos);
  // The stack overflow also raises SIGSEGV, but its faulting address lies at the stack and not at
  // zero. Only the null writes can be held to this text and address.
  if (c.signal == SIGSEGV && std::strcmp(c.mode, "overflow") != 0)
    EXPECT_NE(report.find("Access Violation Exception: Due to the thread attempting to write to an inaccessible "
                          "address\r\nAccess Violation Address: 0x00000000\r\n"),
              std::string::npos);
  EXPECT_NE(report.find("Exception is noncontinuable\r\n"), std::string::npos);
  EXPECT_NE(report.find("Exception Address Details: 0x"), std::string::npos);
  EXPECT_NE(report.find("Process Path: " + std::string(CRASH_PROBE_PATH) + "\r\n"), std::string::npos);
  EXPECT_NE(report.find("Command Line: " + std::string(CRASH_PROBE_PATH) + " " + c.mode + "\r\n"), std::string::npos);
  EXPECT_NE(report.find("Process ID: " + HexText(run.pid) + "\r\n"), std::string::npos);
  EXPECT_NE(report.find("Thread ID where exception has occurred: " + HexText(info.tid) + "\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nThreads:\r\n  Thread ID: " + HexText(run.pid) + "\r\n"), std::string::npos);
  if (c.onSecondThread) EXPECT_NE(report.find("  Thread ID: " + HexText(info.tid) + "\r\n"), std::string::npos);
  EXPECT_NE(report.find("Modules:\r\n Name: crash_probe\r\n Path: " + std::string(CRASH_PROBE_PATH)),
            std::string::npos);
  EXPECT_NE(report.find(" Name: libmorvia_core.so\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nRegisters:\r\n RAX    "), std::string::npos);
  EXPECT_NE(report.find(" CS:RIP "), std::string::npos);
  // The position serves as the start of the searches below, so a function name or heading earlier
  // in the report doesn't count as part of the call stack.
  const auto stack = report.find("\r\nCall Stack:\r\n 0x");
  ASSERT_NE(stack, std::string::npos);
  EXPECT_NE(report.find(c.function, stack), std::string::npos) << report.substr(stack, 2000);
  EXPECT_NE(report.find("\r\n  Variables\r\n", stack), std::string::npos);
  // 53 dashes and the two characters of the line end make 55, so nothing may follow the closing
  // line.
  EXPECT_EQ(report.substr(report.size() - 55), dashes + "\r\n");

  // The reporter's command line.
  const std::string args = ReporterArgs();
  ASSERT_FALSE(args.empty()) << "the reporter did not run";
  // Fixes the order of the first fields and leaves the value of excaddr open, as it differs from
  // run to run.
  EXPECT_EQ(args.rfind("pid=" + std::to_string(run.pid) + ";tid=" + std::to_string(info.tid) + ";excaddr=", 0), 0u)
      << args;
  const auto fields = Fields(args);
  EXPECT_EQ(fields.at("param"), "");
  EXPECT_EQ(fields.at("apppath"), CRASH_PROBE_PATH);
  EXPECT_EQ(fields.at("useridx"), "0");
  EXPECT_EQ(fields.at("dumpmodule"), CRASH_PROBE_PATH);  // the program as started
  EXPECT_EQ(fields.at("reporturl"), "");
  // The null writes fault at address zero, so a value other than 0 shows that this field is not
  // simply the address that was written to.
  EXPECT_NE(fields.at("excaddr"), "0");

  // The next start runs normally and touches neither file.
  const std::string dumpBefore = ReadBytes(DumpPath());
  const ProbeRun next = RunProbe({"ok"}, m_reporter.string());
  ASSERT_TRUE(WIFEXITED(next.status));
  EXPECT_EQ(WEXITSTATUS(next.status), 0);
  EXPECT_EQ(next.output, "ok\n");
  EXPECT_EQ(ReadBytes(DumpPath()), dumpBefore);
  EXPECT_EQ(Report(), report);
}

// The "abort" case looks for main, as the probe calls abort directly from there without a function
// of its own in between.
INSTANTIATE_TEST_SUITE_P(Crashes, CrashCases,
                         ::testing::Values(CrashCase{"null", SIGSEGV, false, "CrashByNullWrite"},
                                           CrashCase{"abort", SIGABRT, false, "main"},
                                           CrashCase{"thread", SIGSEGV, true, "CrashByNullWrite"},
                                           CrashCase{"thread-bare", SIGSEGV, true, "CrashByNullWrite"},
                                           CrashCase{"overflow", SIGSEGV, false, "Recurse"}),
                         [](const auto& info) {
                           std::string name = info.param.mode;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "thread-bare" becomes "thread_bare".
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST_F(CrashHandlerTest, ACrashInAProgramLibraryNamesItAsTheDumpModule) {
  const ProbeRun run = RunProbe({"library"}, m_reporter.string());
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // A library is given by its bare file name, while a crash in the program itself gives the full
  // path, as CrashCases checks.
  EXPECT_EQ(Fields(ReporterArgs()).at("dumpmodule"), "libcrash_probe_lib.so");
  EXPECT_NE(Report().find("CrashProbeLibraryWrite"), std::string::npos);
}

TEST_F(CrashHandlerTest, TheSignedInUserAndTheReportAddressReachTheReporter) {
  const ProbeRun run = RunProbe({"user"}, m_reporter.string());
  ASSERT_TRUE(WIFEXITED(run.status));
  const auto fields = Fields(ReporterArgs());
  // The probe registers a function that returns 20001, not the number itself, so this value shows
  // that the function was called and its result formatted.
  EXPECT_EQ(fields.at("useridx"), "20001");
  EXPECT_EQ(fields.at("reporturl"), "http://127.0.0.1:7180/dumpreport.aspx");
}

// The probe's user function reads through a null pointer, so a second fault happens while the
// first one is being handled. It may cost only the user's id, not the reporter's start or the exit
// code.
TEST_F(CrashHandlerTest, AFaultWhileReadingTheUserGivesUserZeroAndTheCrashIsStillReported) {
  const ProbeRun run = RunProbe({"user-fault"}, m_reporter.string());
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(Fields(ReporterArgs()).at("useridx"), "0");
}

TEST_F(CrashHandlerTest, ModulesAreTheProgramsAndLibrariesNotOtherMappedFiles) {
  const ProbeRun run = RunProbe({"mapped-data"}, m_reporter.string());
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  // The data file is mapped (the dump's memory map shows it) but is no module.
  const auto blocks = DumpBlocks(ReadBytes(DumpPath()));
  ASSERT_TRUE(blocks.count(4));
  EXPECT_NE(blocks.at(4).find("probe-data.bin"), std::string::npos);
  const std::string report = Report();
  const auto modules = report.find("Modules:\r\n");
  const auto registers = report.find("\r\nRegisters:\r\n", modules);
  // Both positions are asserted before the cut. The search for the file name is limited to the
  // module list, so a mention elsewhere in the report would not matter.
  ASSERT_NE(modules, std::string::npos);
  ASSERT_NE(registers, std::string::npos);
  const std::string listed = report.substr(modules, registers - modules);
  EXPECT_EQ(listed.rfind("Modules:\r\n Name: crash_probe\r\n", 0), 0u) << listed.substr(0, 300);
  EXPECT_NE(listed.find(" Name: libmorvia_core.so\r\n"), std::string::npos);
  EXPECT_EQ(listed.find("probe-data.bin"), std::string::npos) << listed;
}

TEST_F(CrashHandlerTest, TwoCrashesAppendTwoReportsAndTheDumpHoldsTheLast) {
  const ProbeRun first = RunProbe({"null"}, "");
  const ProbeRun second = RunProbe({"abort"}, "");
  ASSERT_TRUE(WIFEXITED(first.status) && WIFEXITED(second.status));
  // Without a reporter the process still ends with 0 once the dump is written.
  EXPECT_EQ(WEXITSTATUS(first.status), 0);
  EXPECT_EQ(WEXITSTATUS(second.status), 0);
  const std::string report = Report();
  std::size_t frames = 0;
  // Each report opens and closes with a line of 53 dashes, so two reports give 4. Comparing all 55
  // characters rejects single hyphens in paths or other text.
  for (auto at = report.find(std::string(53, '-')); at != std::string::npos; at = report.find('-', at + 53)) {
    if (report.compare(at, 55, std::string(53, '-') + "\r\n") == 0) ++frames;
  }
  EXPECT_EQ(frames, 4u);
  EXPECT_NE(report.find("Process ID: " + HexText(first.pid)), std::string::npos);
  EXPECT_NE(report.find("Process ID: " + HexText(second.pid)), std::string::npos);
  const auto blocks = DumpBlocks(ReadBytes(DumpPath()));
  DumpCrashInfo info{};
  std::memcpy(&info, blocks.at(1).data(), sizeof(info));
  // The report file grows with each crash, but the dump is replaced, so its facts belong to the
  // second process alone.
  EXPECT_EQ(info.pid, second.pid);
  EXPECT_EQ(int(info.signal), SIGABRT);
}

TEST_F(CrashHandlerTest, AReporterThatCannotStartLeavesTheCrashToTheSystem) {
  const fs::path broken = m_dir / "not-a-program";
  std::ofstream(broken) << "\x01\x02 not a program";
  // The file may be executed, so the start fails because of its content and not for lack of
  // permission.
  fs::permissions(broken, fs::perms::owner_all);
  const ProbeRun run = RunProbe({"null"}, broken.string());
#if defined(__SANITIZE_ADDRESS__)
  // The disposition before the handler's is the sanitizer's: it reports the
  // fault and exits with its own code.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_NE(WEXITSTATUS(run.status), 0);
#else
  // With no reporter started, the process must end by the original signal and not with code 0. The
  // dump is expected all the same.
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.output;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
#endif
  EXPECT_NE(run.output.find("Unknown Error! Ostrin not found!"), std::string::npos);
  EXPECT_TRUE(fs::exists(DumpPath()));
}

TEST_F(CrashHandlerTest, TheReportNeverShowsAPasswordOrSessionKeyOfTheCommandLine) {
  const ProbeRun run = RunProbe({"null", "--password=hunter2", "-sessionkey", "5e55104k3y", "pwd:abc", "room=5001"},
                                m_reporter.string());
  ASSERT_TRUE(WIFEXITED(run.status));
  const std::string args = ReporterArgs();
  EXPECT_EQ(args.find("hunter2"), std::string::npos);
  const std::string report = Report();
  // Covers a value after an equals sign, after a colon and in the next argument. Each becomes
  // three asterisks whatever its length, so the length isn't shown either, and the ordinary room
  // argument stays readable.
  EXPECT_NE(report.find("Command Line: " + std::string(CRASH_PROBE_PATH) +
                        " null --password=*** -sessionkey *** pwd:*** room=5001\r\n"),
            std::string::npos);
  EXPECT_EQ(report.find("hunter2"), std::string::npos);
  EXPECT_EQ(report.find("5e55104k3y"), std::string::npos);
  EXPECT_EQ(report.find("abc"), std::string::npos);
}

// A folder another user prepared, in the shared temporary folder or in the
// dump folder's place: the crash writes nothing into it and nothing through
// its links.
struct HostileFolder {
  // The name also becomes the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  fs::perms mode;
  bool otherOwner;  // owned by "nobody" (needs root to set up)
};

class HostileFolders : public CrashHandlerTest, public ::testing::WithParamInterface<HostileFolder> {};

TEST_P(HostileFolders, AreNeverWrittenNorWrittenThrough) {
  const HostileFolder& c = GetParam();
  if (c.otherOwner && ::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const fs::path victim = m_dir / "victim";
  std::ofstream(victim) << "the victim's own text";
  // Both places are prepared in the same way, so that neither can serve as a usable substitute for
  // the other.
  for (const fs::path& folder : {m_tmp / "qndumps", m_dumps}) {
    fs::create_directories(folder);
    fs::create_symlink(victim, folder / "dumpInpro.dmp");
    fs::create_symlink(victim, folder / "Errorcode.exception");
    // Set explicitly after creation, because the mode given by create_directories is reduced by
    // the umask.
    fs::permissions(folder, c.mode);
    if (c.otherOwner) ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
  }
  RunProbe({"null"}, m_reporter.string());
  EXPECT_EQ(ReadBytes(victim), "the victim's own text");
  for (const fs::path& folder : {m_tmp / "qndumps", m_dumps}) {
    EXPECT_TRUE(fs::is_symlink(folder / "dumpInpro.dmp")) << folder;
    EXPECT_TRUE(fs::is_symlink(folder / "Errorcode.exception")) << folder;
    // Exactly the two links may remain. A higher count would reveal a new file, such as a
    // temporary one left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 2u) << folder;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, HostileFolders,
    ::testing::Values(HostileFolder{"open_to_all", fs::perms::all, false},
                      HostileFolder{"group_may_enter",
                                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, false},
                      HostileFolder{"another_owner", fs::perms::owner_all, true},
                      HostileFolder{"another_owner_open_to_all", fs::perms::all, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashHandlerTest, TheOwnFolderIsMadePrivateAndLinksInItAreNotFollowed) {
  const ProbeRun first = RunProbe({"null"}, m_reporter.string());
  ASSERT_TRUE(WIFEXITED(first.status)) << first.output;
  // The mask leaves out the set-id and sticky bits, so only the nine access bits are compared:
  // 0700 for the folder and 0600 for the two files.
  EXPECT_EQ(fs::status(m_dumps).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(DumpPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(m_dumps / "Errorcode.exception").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Links in place of both files: the dump is made anew beside the victim,
  // the report is not appended through the link.
  const fs::path victim = m_dir / "victim";
  std::ofstream(victim) << "the victim's own text";
  fs::remove(DumpPath());
  fs::remove(m_dumps / "Errorcode.exception");
  fs::create_symlink(victim, DumpPath());
  fs::create_symlink(victim, m_dumps / "Errorcode.exception");
  fs::remove(m_dir / "reporter-args");
  RunProbe({"abort"}, m_reporter.string());
  EXPECT_EQ(ReadBytes(victim), "the victim's own text");
  // The two files differ here: the dump's link gives way to a new regular file, while the report's
  // link stays in place and nothing is appended to its target.
  EXPECT_FALSE(fs::is_symlink(DumpPath()));
  EXPECT_EQ(ReadBytes(DumpPath()).rfind("MVDUMP01", 0), 0u);
  EXPECT_TRUE(fs::is_symlink(m_dumps / "Errorcode.exception"));
}

TEST(CrashReporterCommandLine, IsFormattedInTheFixedOrder) {
  CrashHandler::CrashReportFields f;
  f.pid = 42;
  f.tid = 43;
  // A negative value checks that the address is printed as a signed number. The param field is not
  // set and must still appear with nothing after its equals sign.
  f.excaddr = -5;
  f.apppath = "/opt/morvia/morvia";
  f.useridx = "20001";
  f.dumpmodule = "liblobby.so";
  f.reporturl = "http://127.0.0.1:7180/dumpreport.aspx";
  char out[512];
  CrashHandler::FormatReporterCommandLine(f, out, sizeof(out));
  EXPECT_STREQ(out,
               "pid=42;tid=43;excaddr=-5;param=;apppath=/opt/morvia/morvia;useridx=20001;dumpmodule=liblobby.so;"
               "reporturl=http://127.0.0.1:7180/dumpreport.aspx");
  char small[8];
  // Eight bytes hold seven characters and the terminator. The result is the number of characters
  // written, unlike snprintf, which returns the length the full text would have needed.
  EXPECT_EQ(CrashHandler::FormatReporterCommandLine(f, small, sizeof(small)), 7u);
  EXPECT_STREQ(small, "pid=42;");
}

}  // namespace
