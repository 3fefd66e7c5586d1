#include "crash/CrashHandler.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <platform/process.h>
#include <platform/shell.h>

extern char** environ;

namespace CrashHandler {
namespace crash_internal {

constexpr std::size_t kPathMax = 4096;
constexpr std::size_t kAltStackSize = 128 * 1024;
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int kMaxLibraries = 128;
constexpr int kLaunchFailed = 1023;

// --- State worked out at installation ------------------------------------------
bool g_installed = false;
struct sigaction g_previous[kSignalCount];
char g_programPath[kPathMax];
char g_programFolder[kPathMax];
char g_commandLine[8192];
char g_dumpFolder[kPathMax];
constexpr const char* kDumpName = "dumpInpro.dmp";
constexpr const char* kReportName = "Errorcode.exception";
char g_dumpPath[kPathMax];
char g_reportPath[kPathMax];
char g_reporterPath[kPathMax];
char g_libraries[kMaxLibraries][256];
int g_libraryCount = 0;
char g_dumpModule[kPathMax];
bool g_dumpModuleNoted = false;
long g_utcOffsetSeconds = 0;  // local time minus universal time at installation
long g_clockTicks = 100;
long long g_bootTime = 0;  // seconds since the epoch
alignas(16) char g_mainAltStack[kAltStackSize];

std::atomic<std::int64_t (*)()> g_userSource{nullptr};
char g_reportUrls[2][2048];
std::atomic<int> g_reportUrlSlot{-1};  // -1: none

// --- State of the crash ---------------------------------------------------------
std::atomic<long> g_crashingThread{0};
std::atomic<bool> g_inUserLookup{false};
sigjmp_buf g_userLookupJump;
char g_maps[1 << 20];
std::size_t g_mapsLength = 0;
char g_fileBuffer[8192];
char g_lineBuffer[8192];
char g_symbolName[1025];
unsigned char g_sectionHeaders[64 * sizeof(Elf64_Shdr)];
unsigned char g_symbols[256 * sizeof(Elf64_Sym)];
void* g_frames[64];
char g_command[8192];
char g_userText[32];
CrashReportFields g_fields;

// --- Small helpers safe inside the handler ---------------------------------------
std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

// Appends text to out (size includes the NUL); keeps out terminated.
void Append(char* out, std::size_t size, const char* text) {
  std::size_t n = Length(out);
  for (std::size_t i = 0; text && text[i] && n + 1 < size; ++i) out[n++] = text[i];
  if (n < size) out[n] = '\0';
}

void Copy(char* out, std::size_t size, const char* text) {
  if (size == 0) return;
  out[0] = '\0';
  Append(out, size, text);
}

// Decimal text of a signed number into out (at least 21 characters).
char* Decimal(long long value, char* out) {
  char digits[24];
  int n = 0;
  unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  int o = 0;
  if (value < 0) out[o++] = '-';
  while (n) out[o++] = digits[--n];
  out[o] = '\0';
  return out;
}

// Upper-case hexadecimal text with at least minDigits digits.
char* Hex(unsigned long long value, int minDigits, char* out) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
  } while (value);
  while (n < minDigits) digits[n++] = '0';
  int o = 0;
  while (n) out[o++] = digits[--n];
  out[o] = '\0';
  return out;
}

char* TwoDigits(int value, int digits, char* out) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = char('0' + value % 10);
    value /= 10;
  }
  out[digits] = '\0';
  return out;
}

// Civil date of a day count since 1970-01-01.
void CivilFromDays(long long days, int& year, int& month, int& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// "%02d:%02d:%02d.%03d %d/%d/%d (D/M/Y)" of seconds and milliseconds since the epoch.
void FormatTime(long long seconds, int millis, char* out, std::size_t size) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int year, month, day;
  CivilFromDays(days, year, month, day);
  char n[24];
  out[0] = '\0';
  Append(out, size, TwoDigits(int(rest / 3600), 2, n));
  Append(out, size, ":");
  Append(out, size, TwoDigits(int(rest / 60 % 60), 2, n));
  Append(out, size, ":");
  Append(out, size, TwoDigits(int(rest % 60), 2, n));
  Append(out, size, ".");
  Append(out, size, TwoDigits(millis, 3, n));
  Append(out, size, " ");
  Append(out, size, Decimal(day, n));
  Append(out, size, "/");
  Append(out, size, Decimal(month, n));
  Append(out, size, "/");
  Append(out, size, Decimal(year, n));
  Append(out, size, " (D/M/Y)");
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // The system call itself: a sanitizer's write() would check the bytes
    // and refuse the stack's guard zones, which the dump copies as they are.
    const ssize_t n = ::syscall(SYS_write, fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads a whole (small) file into buffer, NUL-terminated; the length read.
std::size_t ReadFile(const char* path, char* buffer, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t total = 0;
  while (total + 1 < size) {
    const ssize_t n = ::read(fd, buffer + total, size - 1 - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buffer[total] = '\0';
  return total;
}

long CurrentThreadId() { return ::syscall(SYS_gettid); }

// --- The text report: UTF-16LE, written through a fixed buffer ------------------
class ReportWriter {
 public:
  explicit ReportWriter(int fd) : m_fd(fd) {}
  ~ReportWriter() { Flush(); }

  // UTF-8 text in, UTF-16LE out; bytes that are no UTF-8 become U+FFFD.
  ReportWriter& operator<<(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s) {
      unsigned cp = *s++;
      int more = 0;
      if (cp >= 0xF0 && cp < 0xF8) {
        cp &= 0x07;
        more = 3;
      } else if (cp >= 0xE0) {
        cp &= 0x0F;
        more = 2;
      } else if (cp >= 0xC0) {
        cp &= 0x1F;
        more = 1;
      } else if (cp >= 0x80) {
        cp = 0xFFFD;
      }
      for (; more > 0; --more) {
        if ((*s & 0xC0) != 0x80) {
          cp = 0xFFFD;
          break;
        }
        cp = (cp << 6) | (*s++ & 0x3F);
      }
      if (cp >= 0x10000) {
        cp -= 0x10000;
        Unit(char16_t(0xD800 + (cp >> 10)));
        Unit(char16_t(0xDC00 + (cp & 0x3FF)));
      } else {
        Unit(char16_t(cp));
      }
    }
    return *this;
  }
  ReportWriter& Dec(long long value) {
    char n[24];
    return *this << Decimal(value, n);
  }
  ReportWriter& Hex(unsigned long long value, int digits = 8) {
    char n[24];
    return *this << crash_internal::Hex(value, digits, n);
  }

  void Flush() {
    if (m_fd >= 0 && m_count) WriteAll(m_fd, m_units, m_count * 2);
    m_count = 0;
  }

 private:
  void Unit(char16_t u) {
    if (m_count == sizeof(m_units) / sizeof(m_units[0])) Flush();
    m_units[m_count++] = static_cast<char16_t>(u);
  }

  int m_fd;
  char16_t m_units[4096];
  std::size_t m_count = 0;
};

// --- Memory map of the process -------------------------------------------------
struct Mapping {
  unsigned long long start = 0, end = 0, offset = 0;
  char perms[5] = {};
  const char* path = nullptr;  // into g_maps, up to the end of the line
  std::size_t pathLength = 0;
};

void ReadMaps() { g_mapsLength = ReadFile("/proc/self/maps", g_maps, sizeof(g_maps)); }

unsigned long long ParseHex(const char*& p) {
  unsigned long long v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9')
      v = v * 16 + unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = v * 16 + unsigned(c - 'A' + 10);
    else
      return v;
  }
}

// The mapping on the line at p; p moves to the next line. False at the end.
bool NextMapping(const char*& p, Mapping& m) {
  const char* end = g_maps + g_mapsLength;
  if (p >= end || !*p) return false;
  m = Mapping{};
  m.start = ParseHex(p);
  if (*p == '-') ++p;
  m.end = ParseHex(p);
  while (*p == ' ') ++p;
  for (int i = 0; i < 4 && *p && *p != ' '; ++i) m.perms[i] = *p++;
  while (*p == ' ') ++p;
  m.offset = ParseHex(p);
  // device and inode
  for (int field = 0; field < 2; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ' && *p != '\n') ++p;
  }
  while (*p == ' ') ++p;
  m.path = p;
  while (*p && *p != '\n') ++p;
  m.pathLength = static_cast<std::size_t>(p - m.path);
  if (*p == '\n') ++p;
  return true;
}

bool SamePath(const Mapping& a, const Mapping& b) {
  return a.pathLength == b.pathLength && a.pathLength > 0 && std::memcmp(a.path, b.path, a.pathLength) == 0;
}

void PathOf(const Mapping& m, char* out, std::size_t size) {
  const std::size_t n = m.pathLength < size - 1 ? m.pathLength : size - 1;
  std::memcpy(out, m.path, n);
  out[n] = '\0';
}

bool FindMapping(unsigned long long address, Mapping& found) {
  const char* p = g_maps;
  Mapping m;
  while (NextMapping(p, m)) {
    if (address >= m.start && address < m.end) {
      found = m;
      return true;
    }
  }
  return false;
}

// The first mapping above address, when it starts within 1 MiB of it.
bool MappingAbove(unsigned long long address, Mapping& found) {
  const char* p = g_maps;
  Mapping m;
  while (NextMapping(p, m)) {
    if (m.start > address) {
      if (m.start - address > (1u << 20)) return false;
      found = m;
      return true;
    }
  }
  return false;
}

// The lowest mapping of the same file (the image's start).
unsigned long long ImageBase(const Mapping& of) {
  const char* p = g_maps;
  Mapping m;
  unsigned long long base = of.start;
  while (NextMapping(p, m))
    if (SamePath(m, of) && m.offset == 0 && m.start < base) base = m.start;
  return base;
}

// --- ELF look-ups through the file, with pread only --------------------------------
struct Place {
  char module[kPathMax] = {};
  char section[9] = {};
  unsigned long long sectionOffset = 0;
  bool inSection = false;
  char* symbol = nullptr;  // g_symbolName, or null
  unsigned long long displacement = 0;
};
Place g_place;

bool PreadAll(int fd, void* out, std::size_t size, off_t offset) {
  char* p = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// The name at offset in the string table section, into out.
void ReadName(int fd, const Elf64_Shdr& table, unsigned offset, char* out, std::size_t size) {
  out[0] = '\0';
  if (offset >= table.sh_size) return;
  std::size_t n = table.sh_size - offset;
  if (n > size - 1) n = size - 1;
  const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(table.sh_offset + offset));
  out[got > 0 ? got : 0] = '\0';
}

bool ReadSectionHeader(int fd, const Elf64_Ehdr& eh, unsigned index, Elf64_Shdr& out) {
  if (index >= eh.e_shnum) return false;
  return PreadAll(fd, &out, sizeof(out), static_cast<off_t>(eh.e_shoff + index * sizeof(Elf64_Shdr)));
}

// Finds the section and the function symbol that hold address (in a file
// mapped from base); fills g_place.
void LookUpElf(const char* path, unsigned long long base, unsigned long long address) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Elf64_Ehdr eh;
  if (!PreadAll(fd, &eh, sizeof(eh), 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) {
    ::close(fd);
    return;
  }
  // The load bias: where the first loaded segment went, less its address.
  unsigned long long firstLoad = 0;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (!PreadAll(fd, &ph, sizeof(ph), static_cast<off_t>(eh.e_phoff + i * sizeof(ph)))) break;
    if (ph.p_type == PT_LOAD) {
      firstLoad = ph.p_vaddr & ~static_cast<unsigned long long>(ph.p_align ? ph.p_align - 1 : 0);
      break;
    }
  }
  const unsigned long long vaddr = address - (base - firstLoad);
  Elf64_Shdr names;
  const bool haveNames = ReadSectionHeader(fd, eh, eh.e_shstrndx, names);
  int symtab = -1, dynsym = -1;
  for (unsigned first = 0; first < eh.e_shnum; first += 64) {
    const unsigned count = eh.e_shnum - first < 64 ? eh.e_shnum - first : 64;
    if (!PreadAll(fd, g_sectionHeaders, count * sizeof(Elf64_Shdr),
                  static_cast<off_t>(eh.e_shoff + first * sizeof(Elf64_Shdr))))
      break;
    for (unsigned i = 0; i < count; ++i) {
      Elf64_Shdr sh;
      std::memcpy(&sh, g_sectionHeaders + i * sizeof(Elf64_Shdr), sizeof(sh));
      if (sh.sh_type == SHT_SYMTAB) symtab = int(first + i);
      if (sh.sh_type == SHT_DYNSYM) dynsym = int(first + i);
      if (!g_place.inSection && (sh.sh_flags & SHF_ALLOC) && sh.sh_addr <= vaddr && vaddr < sh.sh_addr + sh.sh_size) {
        g_place.inSection = true;
        g_place.sectionOffset = vaddr - sh.sh_addr;
        if (haveNames) ReadName(fd, names, sh.sh_name, g_place.section, sizeof(g_place.section));
      }
    }
  }
  // The function that holds the address: the full symbol table, else the dynamic one.
  for (const int table : {symtab, dynsym}) {
    Elf64_Shdr sh, strings;
    if (table < 0 || !ReadSectionHeader(fd, eh, unsigned(table), sh) || sh.sh_entsize != sizeof(Elf64_Sym) ||
        !ReadSectionHeader(fd, eh, sh.sh_link, strings))
      continue;
    const unsigned long long total = sh.sh_size / sizeof(Elf64_Sym);
    bool found = false;
    for (unsigned long long first = 0; first < total && !found; first += 256) {
      const unsigned long long count = total - first < 256 ? total - first : 256;
      if (!PreadAll(fd, g_symbols, count * sizeof(Elf64_Sym),
                    static_cast<off_t>(sh.sh_offset + first * sizeof(Elf64_Sym))))
        break;
      for (unsigned long long i = 0; i < count; ++i) {
        Elf64_Sym sym;
        std::memcpy(&sym, g_symbols + i * sizeof(Elf64_Sym), sizeof(sym));
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0) continue;
        if (sym.st_value <= vaddr && vaddr < sym.st_value + (sym.st_size ? sym.st_size : 1)) {
          ReadName(fd, strings, sym.st_name, g_symbolName, sizeof(g_symbolName));
          g_place.symbol = g_symbolName[0] ? g_symbolName : nullptr;
          g_place.displacement = vaddr - sym.st_value;
          found = true;
          break;
        }
      }
    }
    if (found) break;
  }
  ::close(fd);
}

// Where an address lies: module file, section, offset and function. False
// when it lies in no mapped file.
bool FindPlace(unsigned long long address) {
  g_place = Place{};
  Mapping m;
  if (!FindMapping(address, m) || m.pathLength == 0 || m.path[0] != '/') return false;
  PathOf(m, g_place.module, sizeof(g_place.module));
  LookUpElf(g_place.module, ImageBase(m), address);
  return true;
}

// " 0x%08X [%hs]:0x%08X %s" or " 0x%08X [UNKNOWN]" after prefix.
void WritePlace(ReportWriter& w, const char* prefix, unsigned long long address) {
  w << prefix << "0x";
  w.Hex(address);
  if (FindPlace(address) && g_place.inSection) {
    w << " [" << g_place.section << "]:0x";
    w.Hex(g_place.sectionOffset);
    w << " " << g_place.module;
    NoteDumpModule(g_place.module);
  } else if (g_place.module[0]) {
    w << " [UNKNOWN] " << g_place.module;
    NoteDumpModule(g_place.module);
  } else {
    w << " [UNKNOWN]";
  }
}

// --- Threads -------------------------------------------------------------------
struct LinuxDirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// The fields of /proc/self/task/<tid>/stat after the command name, by
// number as the proc manual counts them (3 = state).
bool StatField(const char* stat, int number, long long& value) {
  const char* p = stat;
  const char* close = nullptr;
  for (const char* q = stat; *q; ++q)
    if (*q == ')') close = q;
  if (!close) return false;
  p = close + 1;
  for (int field = 3; *p; ++field) {
    while (*p == ' ') ++p;
    if (field == number) {
      bool negative = *p == '-';
      if (negative) ++p;
      long long v = 0;
      while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
      value = negative ? -v : v;
      return true;
    }
    while (*p && *p != ' ') ++p;
  }
  return false;
}

void WriteThreads(ReportWriter& w) {
  w << "\r\nThreads:\r\n";
  const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    w << " Failed to list the threads, Error:";
    w.Dec(errno) << "\r\n";
    return;
  }
  alignas(8) static char entries[8192];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, entries, sizeof(entries));
    if (n <= 0) break;
    for (long offset = 0; offset < n;) {
      const auto* e = reinterpret_cast<const LinuxDirent64*>(entries + offset);
      offset += e->d_reclen;
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      long long tid = 0;
      for (const char* c = e->d_name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
      w << "  Thread ID: 0x";
      w.Hex(static_cast<unsigned long long>(tid)) << "\r\n";
      char path[64] = "/proc/self/task/";
      Append(path, sizeof(path), e->d_name);
      const std::size_t base = Length(path);
      Append(path, sizeof(path), "/comm");
      ReadFile(path, g_lineBuffer, 64);
      for (char* c = g_lineBuffer; *c; ++c)
        if (*c == '\n') *c = '\0';
      w << "  Name: " << g_lineBuffer << "\r\n";
      path[base] = '\0';
      Append(path, sizeof(path), "/stat");
      if (ReadFile(path, g_lineBuffer, sizeof(g_lineBuffer)) == 0) {
        w << "\r\n";
        continue;
      }
      long long priority = 0, nice = 0, utime = 0, stime = 0, start = 0;
      StatField(g_lineBuffer, 18, priority);
      StatField(g_lineBuffer, 19, nice);
      StatField(g_lineBuffer, 14, utime);
      StatField(g_lineBuffer, 15, stime);
      const bool haveStart = StatField(g_lineBuffer, 22, start);
      w << "  Priority Level: ";
      w.Dec(priority) << "\r\n  Delta Priority: ";
      w.Dec(nice) << "\r\n";
      if (haveStart && g_bootTime > 0) {
        const long long ticks = start;
        char when[64];
        FormatTime(g_bootTime + ticks / g_clockTicks, int(ticks % g_clockTicks * 1000 / g_clockTicks), when,
                   sizeof(when));
        w << "  Creation Time: " << when << "\r\n";
      }
      w << "  Kernel Time (Seconds): ";
      w.Dec(stime / g_clockTicks) << "\r\n  User Time: (Seconds) ";
      w.Dec(utime / g_clockTicks) << "\r\n\r\n";
    }
  }
  ::close(dir);
}

// --- Modules: one entry per mapped program or library ----------------------------------
bool IsElfImage(const Mapping& m) {
  if (m.offset != 0 || m.perms[0] != 'r' || m.end - m.start < 4) return false;
  return std::memcmp(reinterpret_cast<const void*>(m.start), ELFMAG, SELFMAG) == 0;
}

void WriteModules(ReportWriter& w) {
  w << "Modules:\r\n";
  const char* p = g_maps;
  Mapping m, current;
  bool open = false;
  unsigned long long low = 0, high = 0;
  auto finish = [&] {
    if (!open) return;
    char path[kPathMax];
    PathOf(current, path, sizeof(path));
    const char* name = path;
    for (const char* c = path; *c; ++c)
      if (*c == '/') name = c + 1;
    w << " Name: " << name << "\r\n Path: " << path << "\r\n HMODULE: ";
    w.Hex(low) << "\r\n Size: ";
    w.Dec(static_cast<long long>(high - low)) << "\r\n";
    open = false;
  };
  bool skipping = false;
  while (NextMapping(p, m)) {
    if (m.pathLength == 0 || m.path[0] != '/') continue;
    if ((open || skipping) && SamePath(m, current)) {
      if (open && m.end > high) high = m.end;
      continue;
    }
    finish();
    current = m;
    // A module is a program or library: a file whose first mapping holds
    // its ELF header. Other mapped files (the locale archive, shared memory,
    // a sanitizer's shadow of read-only memory) are not listed.
    skipping = !IsElfImage(m);
    if (skipping) continue;
    low = m.start;
    high = m.end;
    open = true;
  }
  finish();
}

// --- Registers -----------------------------------------------------------------
void WriteRegisters(ReportWriter& w, const ucontext_t* uc) {
  w << "\r\nRegisters:\r\n";
#if defined(__x86_64__)
  const greg_t* r = uc->uc_mcontext.gregs;
  struct Named {
    const char* label;
    int index;
  };
  static constexpr Named kGeneral[] = {
      {" RAX    ", REG_RAX}, {" RBX    ", REG_RBX}, {" RCX    ", REG_RCX}, {" RDX    ", REG_RDX}, {" RSI    ", REG_RSI},
      {" RDI    ", REG_RDI}, {" R8     ", REG_R8},  {" R9     ", REG_R9},  {" R10    ", REG_R10}, {" R11    ", REG_R11},
      {" R12    ", REG_R12}, {" R13    ", REG_R13}, {" R14    ", REG_R14}, {" R15    ", REG_R15},
  };
  for (const Named& n : kGeneral) {
    w << n.label;
    w.Hex(static_cast<unsigned long long>(r[n.index]), 16) << "\r\n";
  }
  const unsigned long long segments = static_cast<unsigned long long>(r[REG_CSGSFS]);
  w << " CS:RIP ";
  w.Hex(segments & 0xFFFF, 4) << ":";
  w.Hex(static_cast<unsigned long long>(r[REG_RIP]), 16) << "\r\n SS:RSP ";
  w.Hex((segments >> 48) & 0xFFFF, 4) << ":";
  w.Hex(static_cast<unsigned long long>(r[REG_RSP]), 16) << "\r\n RBP    ";
  w.Hex(static_cast<unsigned long long>(r[REG_RBP]), 16) << "\r\n FS     ";
  w.Hex((segments >> 32) & 0xFFFF, 4) << "\r\n GS     ";
  w.Hex((segments >> 16) & 0xFFFF, 4) << "\r\n Flags  ";
  w.Hex(static_cast<unsigned long long>(r[REG_EFL])) << "\r\n";
#else
  (void)uc;
  w << " (the registers of this processor are not listed)\r\n";
#endif
}

unsigned long long ProgramCounter(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.pc;
#else
  (void)uc;
  return 0;
#endif
}

unsigned long long StackPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.sp;
#else
  (void)uc;
  return 0;
#endif
}

// --- Call stack ----------------------------------------------------------------
void WriteCallStack(ReportWriter& w, const ucontext_t* uc) {
  w << "\r\nCall Stack:\r\n";
  // The unwinder walks through the signal frame into the code that faulted;
  // the handler's own frames, up to the faulting instruction, are left out.
  const int count = ::backtrace(g_frames, int(sizeof(g_frames) / sizeof(g_frames[0])));
  const unsigned long long pc = ProgramCounter(uc);
  int first = 0;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<unsigned long long>(g_frames[i]) == pc) {
      first = i;
      break;
    }
  }
  for (int i = first; i < count; ++i) {
    unsigned long long address = reinterpret_cast<unsigned long long>(g_frames[i]);
    // Above the first frame the addresses are return addresses: look up the call.
    const unsigned long long lookUp = i == first ? address : address - 1;
    WritePlace(w, " ", address);
    if (lookUp != address) FindPlace(lookUp);
    if (g_place.symbol) {
      w << " " << g_place.symbol << "+";
      w.Hex(g_place.displacement, 1);
    }
    w << "\r\n  Variables\r\n\r\n";
  }
}

const char* const kDashes = "-----------------------------------------------------";  // 53

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    default:
      return "signal";
  }
}

// The crash files go only into the user's own folder (made 0700, refused
// when another user owns it or may enter it) and never through a link.
int OpenCrashFile(const char* name, bool fresh) {
  const int dir = platform::OpenPrivateFolder(g_dumpFolder, true);
  if (dir < 0) return -1;
  const int fd = platform::OpenPrivateFile(dir, name, fresh);
  ::close(dir);
  return fd;
}

void WriteReport(int sig, const siginfo_t* info, const ucontext_t* uc) {
  const int fd = OpenCrashFile(kReportName, false);
  if (fd < 0) return;
  ReportWriter w(fd);
  w << kDashes << "\r\n";
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char when[64];
  FormatTime(now.tv_sec + g_utcOffsetSeconds, int(now.tv_nsec / 1000000), when, sizeof(when));
  w << "Time of Exception: " << when << "\r\n";
  w << "Exception Code: 0x";
  w.Hex(static_cast<unsigned>(sig)) << " (" << SignalName(sig) << ", code ";
  w.Dec(info ? info->si_code : 0) << ")\r\n";
  // Only a fault the processor raised has an address; a signal sent by
  // another process (si_code <= 0) has none.
  if ((sig == SIGSEGV || sig == SIGBUS) && info && info->si_code > 0) {
#if defined(__x86_64__)
    const bool write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    const bool write = false;
#endif
    w << "Access Violation Exception: Due to the thread attempting to " << (write ? "write to" : "read from")
      << " an inaccessible address\r\n";
    w << "Access Violation Address: 0x";
    w.Hex(reinterpret_cast<unsigned long long>(info->si_addr)) << "\r\n";
  }
  w << "Exception is noncontinuable\r\n";
  WritePlace(w, "Exception Address Details: ", ProgramCounter(uc));
  w << "\r\n";
  w << "Process Path: " << g_programPath << "\r\n";
  const ssize_t cwd = ::readlink("/proc/self/cwd", g_fileBuffer, sizeof(g_fileBuffer) - 1);
  g_fileBuffer[cwd > 0 ? cwd : 0] = '\0';
  w << "Current Directory: " << g_fileBuffer << "\r\n";
  w << "Command Line: " << g_commandLine << "\r\n";
  w << "Process ID: 0x";
  w.Hex(static_cast<unsigned>(::getpid())) << "\r\n";
  w << "Thread ID where exception has occurred: 0x";
  w.Hex(static_cast<unsigned long long>(CurrentThreadId())) << "\r\n";
  WriteThreads(w);
  WriteModules(w);
  WriteRegisters(w, uc);
  WriteCallStack(w, uc);
  w << kDashes << "\r\n";
  w.Flush();
  ::close(fd);
}

// --- The dump: tagged blocks of what a post-mortem needs ---------------------------
enum DumpBlock : std::uint32_t {
  kCrashInfo = 1,  // struct CrashInfoBlock
  kContext = 2,    // the ucontext_t as the kernel gave it
  kStack = 3,      // u64 start address, then the stack's bytes from there
  kMaps = 4,       // /proc/self/maps as text
  kProgram = 5,    // the program path
  kThreadIds = 6,  // the thread ids, one u32 each
};

struct CrashInfoBlock {
  std::uint32_t signal;
  std::int32_t code;
  std::uint64_t faultAddress;
  std::uint64_t programCounter;
  std::uint64_t stackPointer;
  std::int32_t pid;
  std::int32_t tid;
  std::int64_t time;
};

bool WriteBlock(int fd, std::uint32_t tag, const void* data, std::uint64_t size, const void* prefix = nullptr,
                std::uint64_t prefixSize = 0) {
  const std::uint32_t head[2] = {tag, 0};
  const std::uint64_t length = size + prefixSize;
  return WriteAll(fd, head, sizeof(head)) && WriteAll(fd, &length, sizeof(length)) &&
         (prefixSize == 0 || WriteAll(fd, prefix, prefixSize)) && (size == 0 || WriteAll(fd, data, size));
}

bool WriteDump(int sig, const siginfo_t* info, const ucontext_t* uc) {
  const int fd = OpenCrashFile(kDumpName, true);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, "MVDUMP01", 8);
  CrashInfoBlock crash{};
  crash.signal = static_cast<std::uint32_t>(sig);
  crash.code = info ? info->si_code : 0;
  crash.faultAddress = info ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
  crash.programCounter = ProgramCounter(uc);
  crash.stackPointer = StackPointer(uc);
  crash.pid = ::getpid();
  crash.tid = static_cast<std::int32_t>(CurrentThreadId());
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  crash.time = now.tv_sec;
  ok = ok && WriteBlock(fd, kCrashInfo, &crash, sizeof(crash));
  ok = ok && WriteBlock(fd, kContext, uc, sizeof(*uc));
  ok = ok && WriteBlock(fd, kProgram, g_programPath, Length(g_programPath));
  ok = ok && WriteBlock(fd, kMaps, g_maps, g_mapsLength);
  // The faulting thread's stack from just below the stack pointer (the red
  // zone) to the end of its mapping, at most 64 KiB. write(2) refuses
  // unreadable memory with EFAULT instead of faulting.
  // After a stack overflow the pointer lies in the guard gap below the
  // stack: its bytes are those from the start of the mapping above.
  Mapping stack;
  if (ok && (FindMapping(crash.stackPointer, stack) || MappingAbove(crash.stackPointer, stack))) {
    std::uint64_t from = crash.stackPointer >= stack.start + 128 ? crash.stackPointer - 128 : stack.start;
    std::uint64_t to = stack.end - from > 64 * 1024 ? from + 64 * 1024 : stack.end;
    ok = WriteBlock(fd, kStack, reinterpret_cast<const void*>(from), to - from, &from, sizeof(from));
  }
  ::close(fd);
  return ok;
}

// --- The reporter --------------------------------------------------------------
const char* UserIdText() {
  std::int64_t (*source)() = g_userSource.load();
  std::int64_t id = 0;
  if (source) {
    // The lobby may be half torn down: a fault while reading the id comes
    // back here and leaves it 0.
    // The handler was installed with SA_NODEFER, but whoever delivers the
    // signal may still block it while the handler runs (ThreadSanitizer's
    // signal wrapper blocks every signal); a fault then would end the
    // process without a report. The fault signals are let through for the
    // lookup only: the jump back restores the mask saved here.
    sigset_t faults;
    ::sigemptyset(&faults);
    for (int s : kSignals)
      if (s != SIGABRT) ::sigaddset(&faults, s);
    g_inUserLookup = true;
    if (sigsetjmp(g_userLookupJump, 1) == 0) {
      sigset_t before;
      ::pthread_sigmask(SIG_UNBLOCK, &faults, &before);
      id = source();
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    g_inUserLookup = false;
  }
  return Decimal(id, g_userText);
}

int LaunchReporter(const CrashReportFields& fields) {
  if (!g_reporterPath[0]) return 0;
  FormatReporterCommandLine(fields, g_command, sizeof(g_command));
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return kLaunchFailed;
  // _Fork runs no fork handlers (they may take locks the crash left held).
  const pid_t child = ::_Fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return kLaunchFailed;
  }
  if (child == 0) {
    ::setsid();  // outlives the crashed process and its terminal's group
    // No descriptor of the crashed process goes to the reporter. Closed by
    // the system call itself: a wrapper (a thread sanitizer's) would take
    // this single-threaded child for the parent, whose other threads still
    // wait on these descriptors, since _Fork tells it nothing.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != pipeFds[1]) ::syscall(SYS_close, fd);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s : kSignals) ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char* argv[] = {g_reporterPath, g_command, nullptr};
    ::execve(g_reporterPath, argv, environ);
    const int error = errno;
    WriteAll(pipeFds[1], &error, sizeof(error));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  int error = 0;
  ssize_t n;
  do {
    n = ::read(pipeFds[0], &error, sizeof(error));
  } while (n < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  return n > 0 ? kLaunchFailed : 0;
}

void RestorePreviousAndRaise(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  // The previous disposition (by default: end with a core) takes over as
  // the signal comes again.
  ::raise(sig);
}

void Handler(int sig, siginfo_t* info, void* context) {
  const long self = CurrentThreadId();
  long expected = 0;
  if (!g_crashingThread.compare_exchange_strong(expected, self)) {
    if (expected == self) {
      // A fault inside the handler itself.
      if (g_inUserLookup) siglongjmp(g_userLookupJump, 1);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      ::sigaction(sig, &dfl, nullptr);
      ::raise(sig);
      ::_exit(128 + sig);
    }
    // Another thread is handling its crash: this one waits for the end.
    for (;;) {
      timespec pause{1, 0};
      ::nanosleep(&pause, nullptr);
    }
  }
  const auto* uc = static_cast<const ucontext_t*>(context);
  ReadMaps();
  const bool dumped = WriteDump(sig, info, uc);
  WriteReport(sig, info, uc);

  CrashReportFields& f = g_fields;
  f.pid = ::getpid();
  f.tid = static_cast<int>(self);
  f.excaddr = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(info));
  f.param = "";
  f.apppath = g_programPath;
  f.dumpmodule = g_dumpModule;
  f.useridx = UserIdText();
  const int slot = g_reportUrlSlot.load();
  f.reporturl = slot >= 0 ? g_reportUrls[slot] : "";
  const int launched = LaunchReporter(f);
  if (launched == kLaunchFailed) {
    static const char kText[] = "ERROR: Unknown Error! Ostrin not found!\n";
    WriteAll(STDERR_FILENO, kText, sizeof(kText) - 1);
  }
  if (dumped && launched == 0) ::_exit(0);
  g_crashingThread = 0;
  RestorePreviousAndRaise(sig);
}

void ReadProgramLibraries() {
  g_libraryCount = 0;
  DIR* dir = ::opendir(g_programFolder);
  if (!dir) return;
  static const char* const kExcluded[] = {"ImageOle.dll", "mfc100u.dll", "msvcp100.dll", "msvcr100.dll"};
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (e->d_type == DT_DIR) continue;
    const std::size_t n = Length(name);
    // Shared libraries: "*.so" and versioned "*.so.N".
    const char* so = std::strstr(name, ".so");
    if (!so || (so[3] != '\0' && so[3] != '.') || n >= sizeof(g_libraries[0])) continue;
    bool excluded = false;
    for (const char* x : kExcluded) excluded = excluded || std::strcmp(x, name) == 0;
    if (excluded || g_libraryCount == kMaxLibraries) continue;
    Copy(g_libraries[g_libraryCount++], sizeof(g_libraries[0]), name);
  }
  ::closedir(dir);
}

void ReadCommandLine() {
  static char raw[8192];
  const std::size_t n = ReadFile("/proc/self/cmdline", raw, sizeof(raw));
  const char* argv[256];
  int argc = 0;
  for (std::size_t i = 0; i < n && argc < 256;) {
    argv[argc++] = raw + i;
    i += Length(raw + i) + 1;
  }
  MaskedCommandLine(argv, argc, g_commandLine, sizeof(g_commandLine));
  // At start the dump module is the program as started.
  Copy(g_dumpModule, sizeof(g_dumpModule), argc > 0 ? argv[0] : "");
}

void ReadClock() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  g_utcOffsetSeconds = local.tm_gmtoff;
  g_clockTicks = ::sysconf(_SC_CLK_TCK);
  if (g_clockTicks <= 0) g_clockTicks = 100;
  static char stat[16384];
  ReadFile("/proc/stat", stat, sizeof(stat));
  if (const char* b = std::strstr(stat, "\nbtime ")) g_bootTime = std::atoll(b + 7);
}

void ReadPaths() {
  const ssize_t n = ::readlink("/proc/self/exe", g_programPath, sizeof(g_programPath) - 1);
  g_programPath[n > 0 ? n : 0] = '\0';
  // The program folder: the installation folder when the tests name one.
  const char* install = std::getenv("MORVIA_INSTALL_DIR");
  if (install && *install) {
    Copy(g_programFolder, sizeof(g_programFolder), install);
    if (g_programFolder[Length(g_programFolder) - 1] != '/') Append(g_programFolder, sizeof(g_programFolder), "/");
  } else {
    Copy(g_programFolder, sizeof(g_programFolder), g_programPath);
    char* slash = std::strrchr(g_programFolder, '/');
    if (slash) slash[1] = '\0';
  }
  Copy(g_dumpFolder, sizeof(g_dumpFolder), platform::NativePath(platform::CrashDumpFolder()).c_str());
  Copy(g_dumpPath, sizeof(g_dumpPath), g_dumpFolder);
  Append(g_dumpPath, sizeof(g_dumpPath), "/");
  Append(g_dumpPath, sizeof(g_dumpPath), kDumpName);
  Copy(g_reportPath, sizeof(g_reportPath), g_dumpFolder);
  Append(g_reportPath, sizeof(g_reportPath), "/");
  Append(g_reportPath, sizeof(g_reportPath), kReportName);
}

bool SecretName(const char* name, std::size_t length) {
  static const char* const kWords[] = {"pass", "pwd", "key", "session", "token", "secret"};
  for (const char* word : kWords) {
    const std::size_t w = Length(word);
    for (std::size_t i = 0; i + w <= length; ++i) {
      bool same = true;
      for (std::size_t j = 0; j < w && same; ++j) {
        char c = name[i + j];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        same = c == word[j];
      }
      if (same) return true;
    }
  }
  return false;
}

struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory, kAltStackSize);
  }
};
thread_local AltStack t_altStack;

}  // namespace crash_internal

using namespace crash_internal;

void Install() {
  if (g_installed) return;
  ReadPaths();
  ReadCommandLine();
  ReadProgramLibraries();
  ReadClock();
  FindReporter();
  // The unwinder's library is loaded now, not inside the handler.
  ::backtrace(g_frames, 4);

  stack_t stack{};
  stack.ss_sp = g_mainAltStack;
  stack.ss_size = sizeof(g_mainAltStack);
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = &Handler;
  // SA_NODEFER: a fault while the handler reads the lobby's user id comes
  // back to the handler, which recovers from it.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  ::sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
  g_installed = true;
  static bool atExit = false;
  if (!atExit) {
    atExit = true;
    std::atexit(&Uninstall);
  }
}

void Uninstall() {
  if (!g_installed) return;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed = false;
}

bool IsInstalled() { return g_installed; }

void PrepareThread() {
  if (t_altStack.memory) return;
  void* memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, kAltStackSize);
    return;
  }
  t_altStack.memory = memory;
}

const char* FindReporter() {
  const char* chosen = std::getenv("MORVIA_CRASH_REPORTER");
  if (chosen && *chosen) {
    Copy(g_reporterPath, sizeof(g_reporterPath), chosen);
  } else {
    Copy(g_reporterPath, sizeof(g_reporterPath), g_programFolder);
    const std::wstring name = platform::ProgramFileName(L"Ostrin.exe");
    char narrow[64] = {};
    for (std::size_t i = 0; i < name.size() && i + 1 < sizeof(narrow); ++i) narrow[i] = char(name[i]);
    Append(g_reporterPath, sizeof(g_reporterPath), narrow);
  }
  if (::access(g_reporterPath, X_OK) != 0) g_reporterPath[0] = '\0';
  return g_reporterPath;
}

void SetCurrentUserSource(std::int64_t (*source)()) { g_userSource = source; }

void SetReportUrl(const wchar_t* url) {
  if (!url || !*url) {
    g_reportUrlSlot = -1;
    return;
  }
  // Written into the slot not in use, then switched: the handler never
  // sees a half-written address.
  const int slot = g_reportUrlSlot.load() == 0 ? 1 : 0;
  char* out = g_reportUrls[slot];
  std::size_t n = 0;
  const std::size_t cap = sizeof(g_reportUrls[0]) - 4;
  for (const wchar_t* c = url; *c && n < cap; ++c) {
    const unsigned cp = static_cast<unsigned>(*c);
    if (cp < 0x80) {
      out[n++] = char(cp);
    } else if (cp < 0x800) {
      out[n++] = char(0xC0 | (cp >> 6));
      out[n++] = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out[n++] = char(0xE0 | (cp >> 12));
      out[n++] = char(0x80 | ((cp >> 6) & 0x3F));
      out[n++] = char(0x80 | (cp & 0x3F));
    } else {
      out[n++] = char(0xF0 | (cp >> 18));
      out[n++] = char(0x80 | ((cp >> 12) & 0x3F));
      out[n++] = char(0x80 | ((cp >> 6) & 0x3F));
      out[n++] = char(0x80 | (cp & 0x3F));
    }
  }
  out[n] = '\0';
  g_reportUrlSlot = slot;
}

bool NoteDumpModule(const char* modulePath) {
  if (g_dumpModuleNoted || !modulePath) return false;
  const char* name = modulePath;
  for (const char* c = modulePath; *c; ++c)
    if (*c == '/') name = c + 1;
  for (int i = 0; i < g_libraryCount; ++i) {
    if (std::strcmp(g_libraries[i], name) == 0) {
      Copy(g_dumpModule, sizeof(g_dumpModule), name);
      g_dumpModuleNoted = true;
      return true;
    }
  }
  return false;
}

std::size_t FormatReporterCommandLine(const CrashReportFields& f, char* out, std::size_t size) {
  if (size == 0) return 0;
  char n[24];
  out[0] = '\0';
  Append(out, size, "pid=");
  Append(out, size, Decimal(f.pid, n));
  Append(out, size, ";tid=");
  Append(out, size, Decimal(f.tid, n));
  Append(out, size, ";excaddr=");
  Append(out, size, Decimal(f.excaddr, n));
  Append(out, size, ";param=");
  Append(out, size, f.param);
  Append(out, size, ";apppath=");
  Append(out, size, f.apppath);
  Append(out, size, ";useridx=");
  Append(out, size, f.useridx);
  Append(out, size, ";dumpmodule=");
  Append(out, size, f.dumpmodule);
  Append(out, size, ";reporturl=");
  Append(out, size, f.reporturl);
  return Length(out);
}

std::size_t MaskedCommandLine(const char* const* argv, int argc, char* out, std::size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  bool maskNext = false;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (i > 0) Append(out, size, " ");
    if (maskNext) {
      Append(out, size, "***");
      maskNext = false;
      continue;
    }
    const char* equals = nullptr;
    for (const char* c = arg; *c && !equals; ++c)
      if (*c == '=' || *c == ':') equals = c;
    if (i > 0 && equals && SecretName(arg, static_cast<std::size_t>(equals - arg))) {
      const std::size_t keep = static_cast<std::size_t>(equals - arg) + 1;
      std::size_t n = Length(out);
      for (std::size_t j = 0; j < keep && n + 1 < size; ++j) out[n++] = arg[j];
      out[n] = '\0';
      Append(out, size, "***");
      continue;
    }
    Append(out, size, arg);
    // "-password secret", "--session-key value": the next argument is the value.
    if (i > 0 && !equals && arg[0] == '-' && SecretName(arg, Length(arg))) maskNext = true;
  }
  return Length(out);
}

const char* DumpFolder() { return g_dumpFolder; }
const char* DumpPath() { return g_dumpPath; }
const char* ReportPath() { return g_reportPath; }

}  // namespace CrashHandler
