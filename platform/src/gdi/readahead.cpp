// Picture files read ahead on a worker thread (ReadPicturesAhead), taken by
// LoadImageW. The first window's pictures are decoded while the program makes
// its fonts and windows, instead of one after another on the way to it.
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "../window/handover.h"
#include "gdi_internal.h"

namespace platform::gdi {

namespace {

enum class State { Waiting, Reading, Done };

struct Entry {
  State state = State::Waiting;
  DecodedFile decoded;
};

struct ReadAhead {
  std::mutex mutex;
  std::condition_variable done;
  std::map<QString, Entry> entries;  // by clean complete path
  std::vector<std::wstring> readWithout;
  std::vector<QString> listed;  // the last list, in its order
  std::atomic<bool> active{false};
};

ReadAhead& Shared() {
  static ReadAhead* shared = new ReadAhead();  // a worker may outlive static destructors
  return *shared;
}

QString KeyOf(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

void ReadInTurn(const std::vector<QString>& keys) {
  ReadAhead& r = Shared();
  for (const QString& key : keys) {
    {
      std::lock_guard lock(r.mutex);
      auto it = r.entries.find(key);
      // Taken already, or being read by LoadImageW itself.
      if (it == r.entries.end() || it->second.state != State::Waiting) continue;
      it->second.state = State::Reading;
    }
    DecodedFile decoded = DecodeImageFile(key);
    {
      std::lock_guard lock(r.mutex);
      auto it = r.entries.find(key);
      if (it != r.entries.end()) {
        it->second.decoded = std::move(decoded);
        it->second.state = State::Done;
      }
    }
    r.done.notify_all();
  }
}

// Reads the keys on this thread and, from the second picture on, on
// `besideReaders` threads more, each taking the next picture nobody has
// taken: the window asks for them faster than one thread decodes. The first
// picture carries the image readers' one-time set-up (the list of their
// format plugins): the others start once it is done rather than wait for it
// beside this thread, holding up the window's first. Returns when all are
// done.
void ReadWithReadersBeside(const std::vector<QString>& keys, int besideReaders) {
  if (keys.empty()) return;
  ReadInTurn({keys.front()});
  std::vector<std::thread> beside;
  for (int i = 0; i < besideReaders; ++i) beside.emplace_back([keys] { ReadInTurn(keys); });
  ReadInTurn(keys);
  for (std::thread& reader : beside) reader.join();
}

}  // namespace

bool TakePictureReadAhead(const QString& path, DecodedFile* out) {
  ReadAhead& r = Shared();
  if (!r.active.load(std::memory_order_acquire)) return false;
  const QString key = KeyOf(path);
  std::unique_lock lock(r.mutex);
  auto it = r.entries.find(key);
  if (it == r.entries.end()) {
    if (r.readWithout.size() < 512) r.readWithout.push_back(key.toStdWString());
    return false;
  }
  if (it->second.state == State::Waiting) {
    // The worker has not come to it: read here rather than wait.
    r.entries.erase(it);
    return false;
  }
  r.done.wait(lock, [&] {
    it = r.entries.find(key);
    return it == r.entries.end() || it->second.state == State::Done;
  });
  if (it == r.entries.end()) return false;
  *out = std::move(it->second.decoded);
  r.entries.erase(it);
  return true;
}

}  // namespace platform::gdi

namespace platform {

namespace {

// Puts the files on the list to read ahead and returns the keys new to it.
// A list that replaces the last one drops the pictures read ahead earlier
// that it does not name (a list made before the screen was known is
// replaced by the screen's); an added one keeps them.
enum class Listing { Replace, Add };
std::vector<QString> ListAhead(const std::vector<std::wstring>& files, Listing listing) {
  gdi::ReadAhead& r = gdi::Shared();
  std::vector<QString> keys;
  std::lock_guard lock(r.mutex);
  std::vector<QString> named;
  for (const std::wstring& file : files) {
    const QString key = gdi::KeyOf(QString::fromStdWString(file));
    named.push_back(key);
    if (r.entries.emplace(key, gdi::Entry{}).second) keys.push_back(key);
  }
  if (listing == Listing::Replace) {
    r.readWithout.clear();
    // A reader that finds its entry gone keeps its result to itself.
    std::erase_if(r.entries,
                  [&](const auto& entry) { return std::find(named.begin(), named.end(), entry.first) == named.end(); });
    r.listed = std::move(named);
  }
  if (!keys.empty()) r.active.store(true, std::memory_order_release);
  return keys;
}

// Reads the keys on a thread of Qt's pool. A pool thread that exists already
// takes the task through Qt's own locks, which the thread sanitizer does not
// see: the task says so itself, once it holds its keys, or every start would
// report a race on them.
void ReadOnPoolThread(std::vector<QString> keys, int besideReaders) {
  static const char handOff = 0;
  std::function<void()> task = [keys = std::move(keys), besideReaders] {
    detail::TakenOver(&handOff);
    gdi::ReadWithReadersBeside(keys, besideReaders);
  };
  detail::HandedOver(&handOff);
  QThreadPool::globalInstance()->start(std::move(task));
}

}  // namespace

void ReadPicturesAhead(const std::vector<std::wstring>& files) {
  std::vector<QString> keys = ListAhead(files, Listing::Replace);
  if (keys.empty()) return;
  ReadOnPoolThread(std::move(keys), 1);
}

void ListPicturesAhead(const std::vector<std::wstring>& files) { ListAhead(files, Listing::Replace); }

void AddPicturesAhead(const std::vector<std::wstring>& files) {
  std::vector<QString> keys = ListAhead(files, Listing::Add);
  if (keys.empty()) return;
  ReadOnPoolThread(std::move(keys), 0);
}

void ReadListedPicturesHere(int besideReaders) {
  std::vector<QString> keys;
  {
    gdi::ReadAhead& r = gdi::Shared();
    std::lock_guard lock(r.mutex);
    keys = r.listed;
  }
  gdi::ReadWithReadersBeside(keys, besideReaders);
}

std::vector<std::wstring> PicturesReadAheadNotTaken() {
  gdi::ReadAhead& r = gdi::Shared();
  std::lock_guard lock(r.mutex);
  std::vector<std::wstring> files;
  for (const auto& [key, entry] : r.entries) files.push_back(key.toStdWString());
  return files;
}

std::vector<std::wstring> PicturesReadWithoutReadAhead() {
  gdi::ReadAhead& r = gdi::Shared();
  std::lock_guard lock(r.mutex);
  return r.readWithout;
}

}  // namespace platform
