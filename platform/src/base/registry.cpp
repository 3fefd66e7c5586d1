/*
 * Provides the Windows registry calls on top of one text file per user. A single Store holds the
 * parsed keys in a map sorted by lower-cased full path, and open handles map to such paths. Most
 * calls create an Access, which locks the process mutex and a lock file shared with other
 * processes, then parses the store again if the file on disk has changed. Changes are made in
 * memory and Save writes the whole file. A batch keeps the lock file locked and puts off saving
 * until it ends, where the write may be handed to a worker thread.
 */
#include <platform/registry.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <platform/codepage.h>
#include <platform/path.h>
#include <platform/shell.h>

#include "file_io.h"

namespace {

// Names and paths match without regard to case by comparing this form. It maps character for
// character and keeps the length, which Children relies on.
std::wstring Lower(std::wstring_view s) {
  std::wstring r(s);
  for (auto& c : r) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return r;
}

// String data always holds whole wchar_t units and ends in a NUL, since both RegSetValueExW and
// ParseStore build it with WideBytes.
struct Value {
  std::wstring name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;  // REG_SZ/REG_EXPAND_SZ: wchar_t units with the NUL
};

struct Key {
  std::wstring path;  // as created, e.g. "HKCU\Software\morvia"
  std::vector<Value> values;
  // An empty name finds the default value. The pointer goes stale once a value is added to or
  // erased from this key.
  Value* Find(std::wstring_view name) {
    std::wstring l = Lower(name);
    for (auto& v : values)
      if (Lower(v.name) == l) return &v;
    return nullptr;
  }
};

// ---- file format ---------------------------------------------------------
// ; comment
// ["HKCU\\Software\\morvia"]
// "name"=sz:"text"        (also expand_sz)
// "name"=dword:0000002a   (also qword)
// "name"=hex(3):01,ff     (any other type, raw bytes)
// @ is the default (unnamed) value.

std::string Quote(std::wstring_view s) {
  std::string utf8 = platform::Encode(CP_UTF8, s);
  std::string out = "\"";
  // Works on UTF-8 bytes; those above 0x7F pass through unchanged, so text in other scripts stays
  // readable in the file.
  for (unsigned char c : utf8) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The remaining control bytes become two hex digits, as in \x01. Together with the cases
        // above, this keeps a stored string on one line, which the line-based parser needs.
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Reads a quoted string at s[*pos]; advances past it.
std::optional<std::wstring> Unquote(const std::string& s, size_t* pos) {
  // *pos moves only when a closing quote is reached; callers then check what follows the string.
  size_t i = *pos;
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  std::string out;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      // Needed because \x escapes can spell out bytes that are not valid UTF-8.
      if (!platform::IsValidUtf8(out)) return std::nullopt;
      return platform::Decode(CP_UTF8, out);
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        // At this point i is on the "x", so both digits must lie at i + 1 and i + 2. Checking them
        // first also keeps stoi from throwing.
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
          return std::nullopt;
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// Room for one more unit, left at zero, supplies the NUL: "ab" becomes 3 units, which is 12 bytes
// where wchar_t has 4.
std::vector<BYTE> WideBytes(std::wstring_view s) {
  std::vector<BYTE> b((s.size() + 1) * sizeof(wchar_t), 0);
  std::memcpy(b.data(), s.data(), s.size() * sizeof(wchar_t));
  return b;
}

// Reverses WideBytes: stops at the first NUL and ignores bytes at the end that do not fill a unit.
std::wstring WideOf(const std::vector<BYTE>& b) {
  size_t n = b.size() / sizeof(wchar_t);
  std::wstring s(n, L'\0');
  std::memcpy(s.data(), b.data(), n * sizeof(wchar_t));
  size_t nul = s.find(L'\0');
  if (nul != std::wstring::npos) s.resize(nul);
  return s;
}

// The map order puts a parent ahead of its children. Keys without values are written too, or they
// would be gone after the next load.
std::string SerializeStore(const std::map<std::wstring, Key>& keys) {
  std::string out = "; per-user settings store; edit only while no program of this user runs\n";
  for (const auto& [lower, key] : keys) {
    out += "\n[" + Quote(key.path) + "]\n";
    for (const auto& v : key.values) {
      out += v.name.empty() ? std::string("@") : Quote(v.name);
      out += "=";
      char buf[32];
      // A number whose data has an unexpected size falls through to the hex form, which keeps its
      // bytes as they are.
      if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
        out += v.type == REG_SZ ? "sz:" : "expand_sz:";
        out += Quote(WideOf(v.data));
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d;
        std::memcpy(&d, v.data.data(), 4);
        // Written as a number rather than as bytes in memory order: 42 gives dword:0000002a.
        std::snprintf(buf, sizeof(buf), "dword:%08x", d);
        out += buf;
      } else if (v.type == REG_QWORD && v.data.size() == 8) {
        UINT64 q;
        std::memcpy(&q, v.data.data(), 8);
        std::snprintf(buf, sizeof(buf), "qword:%016llx", static_cast<unsigned long long>(q));
        out += buf;
      } else {
        std::snprintf(buf, sizeof(buf), "hex(%u):", v.type);
        out += buf;
        for (size_t i = 0; i < v.data.size(); ++i) {
          std::snprintf(buf, sizeof(buf), i ? ",%02x" : "%02x", v.data[i]);
          out += buf;
        }
      }
      out += "\n";
    }
  }
  return out;
}

// Demands the exact number of digits. Callers ask for 8 or 16, which fit in 64 bits, so stoull
// cannot throw.
bool ParseHexNumber(const std::string& s, size_t digits, UINT64* out) {
  if (s.size() != digits) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  *out = std::stoull(s, nullptr, 16);
  return true;
}

// Parses the store; malformed lines are skipped and reported.
std::map<std::wstring, Key> ParseStore(const std::string& text, bool* malformed) {
  std::map<std::wstring, Key> keys;
  *malformed = false;
  // Points into the map. This stays valid while keys are added, because std::map does not move its
  // entries.
  Key* current = nullptr;
  size_t start = 0;
  // text.size() + 1 marks the end, so a last line without a break is still handled. Text that ends
  // in a break yields one more empty line, which is skipped.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? text.size() + 1 : nl + 1;
    // Accepts a file saved with "\r\n" by an editor.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    // Set only once a line has been understood to its end. A value ahead of the first header
    // leaves it false and so counts as malformed.
    bool ok = false;
    if (line[0] == '[') {
      size_t pos = 1;
      auto path = Unquote(line, &pos);
      if (path && pos + 1 == line.size() && line[pos] == ']' && !path->empty()) {
        // A key that appears twice is merged into one entry, and the first spelling of its path is
        // kept.
        Key& k = keys[Lower(*path)];
        if (k.path.empty()) k.path = *path;
        current = &k;
        ok = true;
      }
    } else if (current) {
      size_t pos = 0;
      std::optional<std::wstring> name;
      if (line[0] == '@') {
        name = std::wstring();
        pos = 1;
      } else {
        name = Unquote(line, &pos);
      }
      if (name && pos < line.size() && line[pos] == '=') {
        std::string rest = line.substr(pos + 1);
        Value v;
        v.name = *name;
        UINT64 num = 0;
        if (rest.rfind("sz:", 0) == 0 || rest.rfind("expand_sz:", 0) == 0) {
          bool expand = rest[0] == 'e';
          // The length of the prefix, so that Unquote starts at the opening quote.
          size_t p = expand ? 10 : 3;
          auto text = Unquote(rest, &p);
          // Refuses text after the closing quote.
          if (text && p == rest.size()) {
            v.type = expand ? REG_EXPAND_SZ : REG_SZ;
            v.data = WideBytes(*text);
            ok = true;
          }
        } else if (rest.rfind("dword:", 0) == 0 && ParseHexNumber(rest.substr(6), 8, &num)) {
          v.type = REG_DWORD;
          DWORD d = static_cast<DWORD>(num);
          v.data.resize(4);
          std::memcpy(v.data.data(), &d, 4);
          ok = true;
        } else if (rest.rfind("qword:", 0) == 0 && ParseHexNumber(rest.substr(6), 16, &num)) {
          v.type = REG_QWORD;
          v.data.resize(8);
          std::memcpy(v.data.data(), &num, 8);
          ok = true;
        } else if (rest.rfind("hex(", 0) == 0) {
          // For hex(3):01,ff the close is at 5, so the type is "3" and the bytes start at 7.
          // Requiring close > 4 rules out an empty type.
          size_t close = rest.find("):");
          if (close != std::string::npos && close > 4) {
            std::string t = rest.substr(4, close - 4);
            std::string bytes = rest.substr(close + 2);
            // At most 9 digits keep the type below 2^32, so neither stoul nor the cast can
            // overflow.
            bool good = t.find_first_not_of("0123456789") == std::string::npos && t.size() < 10;
            std::vector<BYTE> data;
            for (size_t i = 0; good && i < bytes.size();) {
              if (i + 2 > bytes.size() || !std::isxdigit(static_cast<unsigned char>(bytes[i])) ||
                  !std::isxdigit(static_cast<unsigned char>(bytes[i + 1]))) {
                good = false;
                break;
              }
              data.push_back(static_cast<BYTE>(std::stoi(bytes.substr(i, 2), nullptr, 16)));
              i += 2;
              // A comma must be followed by another byte. "01,ff" moves i from 0 to 3 to 5 and
              // ends well; "01," reaches the end right after the comma and is refused.
              if (i < bytes.size()) {
                if (bytes[i] != ',') good = false;
                ++i;
                if (i == bytes.size()) good = false;
              }
            }
            if (good) {
              v.type = static_cast<DWORD>(std::stoul(t));
              v.data = std::move(data);
              ok = true;
            }
          }
        }
        if (ok) {
          // When a name is repeated within a key, the last line wins.
          if (Value* existing = current->Find(v.name))
            *existing = std::move(v);
          else
            current->values.push_back(std::move(v));
        }
      }
    }
    // One bad line does not stop the load; Refresh uses the flag to put a copy of the file aside.
    if (!ok) *malformed = true;
  }
  // Every key's ancestors exist.
  std::vector<Key> parents;
  // HKCU\A\B needs HKCU\A and HKCU. Missing ones are collected first so that the map does not grow
  // while it is walked; one found twice is harmless, as emplace keeps the first.
  for (const auto& [lower, key] : keys) {
    std::wstring p = key.path;
    for (size_t s = p.rfind(L'\\'); s != std::wstring::npos && s > 0; s = p.rfind(L'\\', s - 1)) {
      std::wstring parent = p.substr(0, s);
      if (!keys.count(Lower(parent))) parents.push_back(Key{parent, {}});
      if (s == 0) break;
    }
  }
  for (auto& k : parents) keys.emplace(Lower(k.path), std::move(k));
  return keys;
}

// ---- the store -------------------------------------------------------------

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileId IdentifyFile(const std::string& file) {
  struct stat st {};
  FileId id;
  if (::stat(file.c_str(), &st) == 0) id = FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return id;
}

// Apart from Reset, which locks for itself, the methods expect the caller to hold mutex. Those
// that read or change keys also expect to run between Begin and End or within a batch.
class Store {
 public:
  std::recursive_mutex mutex;
  std::map<std::wstring, Key> keys;
  // Handles hold paths and not Key pointers, because Refresh rebuilds the map and would leave such
  // pointers dangling.
  std::unordered_map<std::uintptr_t, std::wstring> handles;  // open key -> lower path
  std::uintptr_t nextHandle = 0x1000;

  // The path is worked out once and kept until Reset. A non-empty environment variable takes
  // precedence over the application data folder.
  const std::string& file() {
    if (file_.empty()) {
      const char* env = std::getenv("MORVIA_REGISTRY_FILE");
      if (env && *env)
        file_ = platform::NativePath(platform::WidePath(env));
      else
        file_ = platform::NativePath(platform::ShellFolder(CSIDL_APPDATA) + L"/morvia/registry.ini");
    }
    return file_;
  }

  void Reset() {
    std::lock_guard lock(mutex);
    // Must come before the close: the worker still uses this descriptor to unlock.
    FinishBackgroundSave(true);
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    file_.clear();
    keys.clear();
    loaded_ = false;
  }

  // Takes the file lock (shared or exclusive) and brings the copy in memory
  // up to date. Returns false when the lock file cannot be made.
  bool Begin(bool write) {
    // A batch holds the exclusive lock (and the copy in memory is the
    // latest: nobody else can have written) until it ends.
    if (batchDepth > 0 && batchLocked_) return true;
    // While a batch's file is written in the background its lock is held:
    // the copy in memory is the latest, so reads take it as it is; a change
    // waits for the write to end.
    if (FinishBackgroundSave(write)) return true;
    std::string f = file();
    if (lockFd_ < 0) {
      // Only a write creates the folder. A read without one finds no lock file, goes on unlocked
      // and sees an empty store.
      if (write) platform::MakeFolders(platform::ParentPath(platform::WidePath(f)));
      // The descriptor stays open between calls. O_CLOEXEC matters because a flock lasts as long
      // as any copy of the descriptor does, so a program started from here could otherwise keep
      // the lock.
      lockFd_ = ::open((f + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (lockFd_ >= 0) {
      // A signal can interrupt the wait; it is then started again.
      while (::flock(lockFd_, write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    } else if (write) {
      return false;
    }
    // Runs after locking, so that other processes using the same lock cannot write between the
    // check and the read.
    Refresh();
    return true;
  }
  void End() {
    if (batchDepth > 0 && batchLocked_) return;
    // A read during a background write took no lock of its own, and unlocking the shared
    // descriptor here would release the worker's.
    if (saving_.load()) return;  // the lock is the background write's
    if (lockFd_ >= 0) ::flock(lockFd_, LOCK_UN);
  }

  // Batches (RegistryWriteBatch): the outermost takes the exclusive lock for
  // its whole life; changes made meanwhile are written once, at its end.
  int batchDepth = 0;
  void BeginBatch() {
    // Inner batches only count; the lock and the pending changes belong to the outermost one.
    if (batchDepth++ > 0) return;
    // Without the lock, batchLocked_ stays false and Save writes at once instead of putting
    // changes off.
    batchLocked_ = Begin(true) && lockFd_ >= 0;
    pending_ = false;
  }
  bool EndBatch() {
    // An inner batch reports true although nothing has been written yet; the outcome is known only
    // when the outermost one ends.
    if (batchDepth == 0 || --batchDepth > 0) return true;
    const bool locked = batchLocked_;
    batchLocked_ = false;
    bool ok = true;
    if (pending_) {
      pending_ = false;
      // The depth is 0 by now, so Save writes instead of marking the change as pending again. The
      // lock is released only after that.
      ok = Save();
    }
    if (locked) End();
    return ok;
  }

  // Ends the outermost batch with its file written on a worker thread, which
  // holds the lock until the file is on the disk (see Begin).
  void EndBatchInBackground() {
    if (batchDepth == 0 || --batchDepth > 0) return;
    const bool locked = batchLocked_;
    batchLocked_ = false;
    if (!pending_ || !locked) {
      // Nothing to write, or no lock to hand over: as a batch always ends.
      if (std::exchange(pending_, false)) Save();
      if (locked) End();
      return;
    }
    pending_ = false;
    // Set before the thread starts, so that the End of a later read leaves the lock alone. No
    // earlier worker can be left at this point, as the Begin(true) of this batch waited for it;
    // assigning over a joinable thread would end the program.
    saving_ = true;
    save_.finished = false;
    // The worker gets its own copies of the path, the text and the descriptor, so keys may be read
    // while it runs.
    save_.worker = std::thread([this, f = file(), text = SerializeStore(keys), fd = lockFd_] {
      platform::MakeFolders(platform::ParentPath(platform::WidePath(f)));
      const bool ok = platform::detail::WriteFileAtomic(f, text, true);
      // Taken before unlocking; afterwards another process could write, and its file would pass
      // for the one held in memory.
      const FileId id = IdentifyFile(f);
      ::flock(fd, LOCK_UN);
      {
        // Setting finished under the mutex keeps a waiter from missing the wake-up between its
        // test and its wait.
        std::lock_guard lock(save_.mutex);
        save_.ok = ok;
        save_.id = id;
        save_.finished = true;
      }
      save_.done.notify_all();
    });
  }

  // Takes the result of a background write: waits for it when `wait`, or
  // when it is done; true when it is still going (not waited for).
  bool FinishBackgroundSave(bool wait) {
    // A joinable thread means that a result has not been collected yet.
    if (!save_.worker.joinable()) return false;
    {
      std::unique_lock lock(save_.mutex);
      if (!save_.finished && !wait) return true;
      save_.done.wait(lock, [&] { return save_.finished; });
    }
    save_.worker.join();
    saving_ = false;
    // No lock is needed once the worker has been joined. Taking over its file identity keeps
    // Refresh from parsing this process's own write again.
    if (save_.ok)
      id_ = save_.id;
    else
      loaded_ = false;  // re-read the file next time
    return false;
  }

  bool Save() {
    // Within a locked batch this reports success without writing; a real failure shows up when the
    // batch ends.
    if (batchDepth > 0 && batchLocked_) {
      pending_ = true;
      return true;
    }
    std::string f = file();
    platform::MakeFolders(platform::ParentPath(platform::WidePath(f)));
    if (!platform::detail::WriteFileAtomic(f, SerializeStore(keys), true)) {
      // Memory now holds a change that the file lacks. Loading again drops it, so the two agree.
      loaded_ = false;  // re-read the file next time
      return false;
    }
    // Recorded while the caller still holds the lock, so the next Refresh recognises the file and
    // skips the parse.
    id_ = Identify();
    return true;
  }

 private:
  FileId Identify() { return IdentifyFile(file()); }
  void Refresh() {
    FileId id = Identify();
    // The usual case: nothing has changed since the last load or save, so one stat call is all it
    // costs.
    if (loaded_ && id == id_) return;
    std::string text;
    keys.clear();
    if (id.size >= 0 && platform::detail::ReadWholeFile(file(), &text)) {
      bool malformed = false;
      keys = ParseStore(text, &malformed);
      if (malformed) {
        // Keep the damaged original beside the store before anything can
        // overwrite it.
        std::string bad = file() + ".bad";
        platform::detail::WriteFileAtomic(bad, text);
      }
    }
    // This identity was taken before the read, so a change made during the read still shows up as
    // a difference next time.
    id_ = id;
    loaded_ = true;
  }

  std::string file_;
  int lockFd_ = -1;
  bool loaded_ = false;
  bool batchLocked_ = false;
  bool pending_ = false;
  FileId id_;
  std::atomic<bool> saving_{false};
  // Has a mutex of its own because FinishBackgroundSave waits while its caller holds Store::mutex.
  // A worker that needed that one would deadlock.
  struct {
    std::thread worker;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ok = true;
    FileId id;
  } save_;
};

Store* g_store = nullptr;

// The store is never deleted, so registry calls from destructors at program exit still find it.
Store& GetStore() {
  static Store* s = g_store = new Store;  // lives to the end of the process
  return *s;
}

// A write still going in the background when the program ends is finished.
struct BackgroundSaveAtExit {
  ~BackgroundSaveAtExit() {
    // Looks at the plain pointer because GetStore() would create a store just to find nothing to
    // finish.
    if (!g_store) return;
    std::lock_guard lock(g_store->mutex);
    g_store->FinishBackgroundSave(true);
  }
} g_backgroundSaveAtExit;

// Scoped store access.
class Access {
 public:
  // The mutex is locked before Begin runs, and the destructor calls End before lock_ is released.
  // This depends on lock_ being a member that outlives the destructor's body.
  Access(bool write) : store_(GetStore()), lock_(store_.mutex) { ok_ = store_.Begin(write); }
  ~Access() { store_.End(); }
  Store* operator->() { return &store_; }
  // False only for a write that could not open the lock file; reads go ahead without one.
  bool ok() const { return ok_; }

 private:
  Store& store_;
  std::lock_guard<std::recursive_mutex> lock_;
  bool ok_ = false;
};

// Accepts both slashes and drops empty parts, so A\\B/ gives A and B.
std::vector<std::wstring> SplitPath(std::wstring_view p) {
  std::vector<std::wstring> parts;
  std::wstring cur;
  for (wchar_t c : p) {
    if (c == L'\\' || c == L'/') {
      if (!cur.empty()) parts.push_back(cur), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Full path (as given, not lower-cased) of key + subKey; nullopt for an
// unknown handle.
std::optional<std::wstring> Resolve(Store& s, HKEY key, LPCWSTR subKey) {
  std::wstring base;
  auto k = reinterpret_cast<std::uintptr_t>(key);
  if (key == HKEY_CURRENT_USER)
    base = L"HKCU";
  else if (key == HKEY_LOCAL_MACHINE)
    base = L"HKLM";
  else if (key == HKEY_CLASSES_ROOT)
    base = L"HKCR";
  else {
    auto it = s.handles.find(k);
    if (it == s.handles.end()) return std::nullopt;
    // The stored path gives the spelling used at creation. If the key has been deleted, the
    // lower-cased path stands in, and the caller's own lookup then fails.
    auto kit = s.keys.find(it->second);
    base = kit != s.keys.end() ? kit->second.path : it->second;
  }
  // A null or empty subKey leaves the path of the key itself.
  for (const auto& part : SplitPath(subKey ? subKey : L"")) base += L"\\" + part;
  return base;
}

// Roots count as existing even when the store has no entry for them, so callers test this before
// or beside FindKey.
bool IsRoot(const std::wstring& path) { return path.find(L'\\') == std::wstring::npos; }

Key* FindKey(Store& s, const std::wstring& path) {
  auto it = s.keys.find(Lower(path));
  return it == s.keys.end() ? nullptr : &it->second;
}

// Handle validity: a deleted key behind an open handle.
LSTATUS KeyFor(Store& s, HKEY key, Key** out, std::wstring* path = nullptr) {
  // The pointer handed out is good only within the caller's Access, since a later one may reload
  // the map.
  auto p = Resolve(s, key, nullptr);
  if (!p) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (path) *path = *p;
  *out = FindKey(s, *p);
  if (!*out) {
    if (IsRoot(*p)) {
      // A root is added in memory when first needed and reaches the file with the next save.
      Key& root = s.keys[Lower(*p)];
      root.path = *p;
      *out = &root;
      return ERROR_SUCCESS;
    }
    return static_cast<LSTATUS>(ERROR_KEY_DELETED);
  }
  return ERROR_SUCCESS;
}

HKEY NewHandle(Store& s, const std::wstring& path) {
  std::uintptr_t h = s.nextHandle;
  // Numbers are not handed out again after a close, so a stale handle is reported as invalid
  // instead of reaching another key.
  s.nextHandle += 4;
  s.handles[h] = Lower(path);
  return reinterpret_cast<HKEY>(h);
}

std::vector<std::wstring> Children(Store& s, const std::wstring& path) {
  // The closing backslash keeps HKCU\AB from passing as a child of HKCU\A.
  std::wstring prefix = Lower(path) + L"\\";
  std::vector<std::wstring> out;
  // Sorting puts the paths that share the prefix next to one another, so the walk ends at the
  // first that does not. Another backslash after the prefix marks a deeper level, which is
  // skipped.
  for (auto it = s.keys.lower_bound(prefix); it != s.keys.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    if (it->first.find(L'\\', prefix.size()) == std::wstring::npos)
      out.push_back(it->second.path.substr(prefix.size()));
  }
  return out;
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, const void*, PHKEY result,
                        LPDWORD disposition) {
  if (!result) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  {
    // A key that is there is only opened: no write access, which would wait
    // for other writers (and this process's write in the background).
    Access r(false);
    auto path = Resolve(*r.operator->(), key, subKey);
    if (!path) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    if (IsRoot(*path) || FindKey(*r.operator->(), *path)) {
      if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
      *result = NewHandle(*r.operator->(), *path);
      return ERROR_SUCCESS;
    }
  }
  Access a(true);
  // Everything is looked up again, because the lock was given up in between and another thread or
  // process may have created or deleted the key.
  auto path = Resolve(*a.operator->(), key, subKey);
  if (!path) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (IsRoot(*path)) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    *result = NewHandle(*a.operator->(), *path);
    return ERROR_SUCCESS;
  }
  Store& s = *a.operator->();
  if (FindKey(s, *path)) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    *result = NewHandle(s, *path);
    return ERROR_SUCCESS;
  }
  // Tested only now, so that a key that exists can be opened even where the store cannot be
  // written.
  if (!a.ok()) return static_cast<LSTATUS>(ERROR_CANTWRITE);
  // The base key behind a handle must still exist.
  Key* base = nullptr;
  // Without this, creating a subkey through the handle of a deleted key would bring that key back.
  LSTATUS st = KeyFor(s, key, &base);
  if (st != ERROR_SUCCESS) return st;
  std::wstring cur;
  for (const auto& part : SplitPath(*path)) {
    cur = cur.empty() ? part : cur + L"\\" + part;
    // An empty path marks an entry that has just been made. For HKCU\A\B this visits HKCU, HKCU\A
    // and HKCU\A\B and leaves the spelling of existing ones alone.
    Key& k = s.keys[Lower(cur)];
    if (k.path.empty()) k.path = cur;
  }
  if (!s.Save()) return static_cast<LSTATUS>(ERROR_CANTWRITE);
  if (disposition) *disposition = REG_CREATED_NEW_KEY;
  *result = NewHandle(s, *path);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
  return RegCreateKeyExW(key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  Access a(false);
  Store& s = *a.operator->();
  auto path = Resolve(s, key, subKey);
  if (!path) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (!IsRoot(*path) && !FindKey(s, *path)) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  *result = NewHandle(s, *path);
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
  return RegOpenKeyExW(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  Store& s = GetStore();
  // Handles live in memory only, so the mutex is enough and the file lock is not taken.
  std::lock_guard lock(s.mutex);
  return s.handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS
                                                                : static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (data && !dataSize) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  Access a(false);
  Key* k = nullptr;
  LSTATUS st = KeyFor(*a.operator->(), key, &k);
  if (st != ERROR_SUCCESS) return st;
  Value* v = k->Find(valueName ? valueName : L"");
  if (!v) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  if (type) *type = v->type;
  // Counted in bytes and, for strings, including the NUL.
  DWORD need = static_cast<DWORD>(v->data.size());
  if (!data) {
    if (dataSize) *dataSize = need;
    return ERROR_SUCCESS;
  }
  // Nothing is copied when the buffer is too small; the caller learns the size and can ask again.
  if (*dataSize < need) {
    *dataSize = need;
    return static_cast<LSTATUS>(ERROR_MORE_DATA);
  }
  std::memcpy(data, v->data.data(), need);
  *dataSize = need;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (dataSize && !data) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  Value v;
  v.name = valueName ? valueName : L"";
  v.type = type;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Callers may or may not count the NUL in dataSize. Cutting at the first one and adding one
    // back stores the same bytes either way.
    std::wstring text(dataSize / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    v.data = WideBytes(text);
  } else if (type == REG_DWORD) {
    // Too few bytes are refused, and extra ones are dropped, so the stored data has exactly the
    // size that the number form in the file needs.
    if (dataSize < 4) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    v.data.assign(data, data + 4);
  } else if (type == REG_QWORD) {
    if (dataSize < 8) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    v.data.assign(data, data + 8);
  } else {
    v.data.assign(data, data + dataSize);
  }
  Access a(true);
  if (!a.ok()) return static_cast<LSTATUS>(ERROR_CANTWRITE);
  Key* k = nullptr;
  LSTATUS st = KeyFor(*a.operator->(), key, &k);
  if (st != ERROR_SUCCESS) return st;
  if (Value* old = k->Find(v.name)) {
    // The store was just read again under the file's lock: a value that is
    // already there as given needs no write (and no flush to the disk),
    // which is every start's version and address values after the first.
    if (old->name == v.name && old->type == v.type && old->data == v.data) return ERROR_SUCCESS;
    *old = std::move(v);
  } else {
    k->values.push_back(std::move(v));
  }
  return a->Save() ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_CANTWRITE);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  Access a(true);
  Key* k = nullptr;
  LSTATUS st = KeyFor(*a.operator->(), key, &k);
  if (st != ERROR_SUCCESS) return st;
  std::wstring l = Lower(valueName ? valueName : L"");
  auto it = std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return Lower(v.name) == l; });
  if (it == k->values.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  k->values.erase(it);
  return a->Save() ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_CANTWRITE);
}

namespace {
LSTATUS DeleteKey(HKEY key, LPCWSTR subKey, bool tree) {
  Access a(true);
  Store& s = *a.operator->();
  auto path = Resolve(s, key, subKey);
  if (!path) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  // The roots are fixed starting points and cannot be removed.
  if (IsRoot(*path)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  std::wstring lower = Lower(*path);
  if (!s.keys.count(lower)) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  std::wstring prefix = lower + L"\\";
  // If there are subkeys, the first one sorts at or after the prefix, so a single lookup tells.
  // Deleting A\B as a tree takes A\B\C along but not A\BC.
  auto first = s.keys.lower_bound(prefix);
  bool hasChildren = first != s.keys.end() && first->first.rfind(prefix, 0) == 0;
  if (hasChildren && !tree) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  while (first != s.keys.end() && first->first.rfind(prefix, 0) == 0) first = s.keys.erase(first);
  // Handles to the deleted keys stay in the table; using one for values then gives
  // ERROR_KEY_DELETED.
  s.keys.erase(lower);
  return s.Save() ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_CANTWRITE);
}
}  // namespace

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  // An empty name would resolve to the key behind the handle itself. RegDeleteTreeW does allow
  // that.
  if (!subKey || !*subKey) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  return DeleteKey(key, subKey, false);
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, true); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR, LPDWORD,
                      FILETIME* lastWrite) {
  if (!name || !nameSize) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  Access a(false);
  Key* k = nullptr;
  std::wstring path;
  LSTATUS st = KeyFor(*a.operator->(), key, &k, &path);
  if (st != ERROR_SUCCESS) return st;
  // Built anew on each call and sorted by lower-cased name. Deleting or adding subkeys during an
  // enumeration therefore shifts the indexes.
  auto children = Children(*a.operator->(), k->path);
  if (index >= children.size()) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
  const std::wstring& c = children[index];
  // The size counts characters, going in with the NUL and coming out without it: "abc" needs 4 and
  // reports 3.
  if (*nameSize < c.size() + 1) return static_cast<LSTATUS>(ERROR_MORE_DATA);
  std::wmemcpy(name, c.c_str(), c.size() + 1);
  *nameSize = static_cast<DWORD>(c.size());
  // The store keeps no times, so zero is reported.
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  if (!name || !nameSize || (data && !dataSize)) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  Access a(false);
  Key* k = nullptr;
  LSTATUS st = KeyFor(*a.operator->(), key, &k);
  if (st != ERROR_SUCCESS) return st;
  if (index >= k->values.size()) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
  const Value& v = k->values[index];
  if (*nameSize < v.name.size() + 1) return static_cast<LSTATUS>(ERROR_MORE_DATA);
  DWORD need = static_cast<DWORD>(v.data.size());
  // Both sizes are checked before anything is copied, so neither buffer is touched when one of
  // them is too small.
  if (data && *dataSize < need) {
    *dataSize = need;
    return static_cast<LSTATUS>(ERROR_MORE_DATA);
  }
  std::wmemcpy(name, v.name.c_str(), v.name.size() + 1);
  *nameSize = static_cast<DWORD>(v.name.size());
  if (type) *type = v.type;
  if (data) std::memcpy(data, v.data.data(), need);
  if (dataSize) *dataSize = need;
  return ERROR_SUCCESS;
}

namespace platform {
std::wstring RegistryFile() {
  Store& s = GetStore();
  // Needed even for this query, because file() may fill in the cached path.
  std::lock_guard lock(s.mutex);
  return WidePath(s.file());
}
// The next access works out the path and reads the file again. Open handles carry on, since they
// hold paths.
void ReloadRegistry() { GetStore().Reset(); }

RegistryWriteBatch::RegistryWriteBatch() {
  Store& s = GetStore();
  // The mutex is held only for this call, not for the life of the batch. Other threads can go on
  // working, and what they change meanwhile is saved with the batch.
  std::lock_guard lock(s.mutex);
  s.BeginBatch();
}

// The result is lost here; a caller that must know whether the file was written calls Commit
// itself.
RegistryWriteBatch::~RegistryWriteBatch() { Commit(); }

bool RegistryWriteBatch::Commit() {
  // Makes a second call harmless: the depth must go down only once per batch, or an outer batch
  // would end too early.
  if (!open_) return true;
  open_ = false;
  Store& s = GetStore();
  std::lock_guard lock(s.mutex);
  return s.EndBatch();
}

// Returns before the file is on the disk and reports no failure; after a failed write the store is
// loaded from the file again.
void RegistryWriteBatch::CommitInBackground() {
  if (!open_) return;
  open_ = false;
  Store& s = GetStore();
  std::lock_guard lock(s.mutex);
  s.EndBatchInBackground();
}
}  // namespace platform
