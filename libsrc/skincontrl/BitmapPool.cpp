#include "BitmapPool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <map>
#include <mutex>

#include <core/AppConfig.h>
#include <platform/path.h>
#include <members/MemberBmpMgr.h>
#include <uiskin/Logger.h>

bool ScreenShowsPlainPictures() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return !screen || screen->devicePixelRatio() < 1.5;
}

namespace {

// The "<name>@2x.<ext>" twin of a skin file when the primary screen is at
// 2x (or near it) and the twin is on disk; empty otherwise.
QString DoubleFile(const CString& file) {
  if (ScreenShowsPlainPictures()) return {};
  const QString path = file.ToQString();
  const qsizetype dot = path.lastIndexOf('.'), slash = path.lastIndexOf('/');
  const QString twin =
      dot > slash ? path.left(dot) + QStringLiteral("@2x") + path.mid(dot) : path + QStringLiteral("@2x");
  const QString found = ResolveSkinFile(CString(twin)).ToQString();
  return QFileInfo::exists(found) ? found : QString();
}

}  // namespace

BitmapPool::BitmapPool() = default;

BitmapPool::~BitmapPool() { Clear(); }

BOOL BitmapPool::GetBitmap(const CString& path, HBITMAP* out) {
  if (path.IsEmpty()) return FALSE;  // no picture asked for: nothing to load
  auto it = m_bitmaps.find(path);
  if (it != m_bitmaps.end()) {
    if (out) *out = it->second;
    return TRUE;
  }
  ++m_nLoads;
  const CString file = ResolveSkinFile(path);
  // A 2x twin keeps the size in units of the plain image, so the controls'
  // frame arithmetic is the same at either scale.
  const QString twin = DoubleFile(file);
  HBITMAP bitmap = nullptr;
  if (!twin.isEmpty()) {
    bitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, CString(twin).GetString(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (QImage* image = platform::ImageOfBitmap(bitmap)) image->setDevicePixelRatio(2);
  }
  if (!bitmap)
    bitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, file.GetString(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!bitmap) {
    LOGGER_ERROR(L"LoadImage Failed,path=%s,errorcode=%d", path.GetString(), static_cast<int>(GetLastError()));
    return FALSE;
  }
  m_bitmaps[path] = bitmap;
  if (out) *out = bitmap;
  return TRUE;
}

platform::Picture* BitmapPool::GetImage(const CString& path) {
  auto it = m_images.find(path);
  if (it != m_images.end()) return it->second.get();
  ++m_nLoads;
  // Decoded whole from a memory copy of the file: nothing stays open.
  const CString file = ResolveSkinFile(path);
  const QString twin = DoubleFile(file);
  std::unique_ptr<platform::Picture> picture;
  if (!twin.isEmpty() && (picture = platform::Picture::FromFile(CString(twin)))) picture->SetDevicePixelRatio(2);
  if (!picture) picture = platform::Picture::FromFile(file);
  if (!picture) return nullptr;
  platform::Picture* raw = picture.get();
  m_images[path] = std::move(picture);
  return raw;
}

void BitmapPool::Clear() {
  for (auto& [path, bitmap] : m_bitmaps) DeleteObject(bitmap);
  m_bitmaps.clear();
  m_images.clear();
}

namespace {

// Walks parts[i..] below the folder `current`, trying at each level the
// spelling as asked first and then every other spelling on disk: a skin may
// hold a folder in two spellings ("common/" beside "Common/"), and the file
// asked for may sit in either.
bool FindSpelling(const QString& current, const QStringList& parts, qsizetype i, QString& found) {
  if (i == parts.size()) {
    found = current;
    return true;
  }
  const QString& part = parts[i];
  const QDir dir(current);
  const QString asked = dir.filePath(part);
  if (QFileInfo::exists(asked) && FindSpelling(asked, parts, i + 1, found)) return true;
  for (const QString& e : FolderEntryNames(current))
    if (e != part && e.compare(part, Qt::CaseInsensitive) == 0 && FindSpelling(dir.filePath(e), parts, i + 1, found))
      return true;
  return false;
}

// Folders found spelled otherwise on disk than asked, by the spelling asked:
// a window asks for several pictures of one such folder in a row.
struct FolderSpellings {
  std::mutex mutex;
  std::map<QString, QString> onDisk;
};
FolderSpellings& Spellings() {
  static FolderSpellings spellings;
  return spellings;
}

QString FolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QString() : path.left(slash);
}

}  // namespace

QStringList FolderEntryNames(const QString& folder) {
  // QDir's own listing builds each entry's file information and sorts by
  // locale, several times the cost of the names alone.
  QStringList names;
  for (QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); it.hasNext();)
    names << it.nextFileInfo().fileName();
  names.sort();
  return names;
}

CString ResolveSkinFile(const CString& path) {
  QString p = path.ToQString();
  p.replace('\\', '/');
  if (p.isEmpty() || QFileInfo::exists(p)) return CString(p);
  const QString folder = FolderOf(p);
  FolderSpellings& spellings = Spellings();
  {
    std::lock_guard lock(spellings.mutex);
    if (auto it = spellings.onDisk.find(folder); it != spellings.onDisk.end()) {
      const QString there = it->second + p.mid(folder.size());
      if (QFileInfo::exists(there)) return CString(there);
    }
  }
  // Walk the components, taking each one's spelling on disk; below the
  // skin's own folder, when it is on disk as the configuration spells it,
  // the walk starts there rather than at the root.
  const bool absolute = p.startsWith('/');
  QString start = absolute ? QStringLiteral("/") : QStringLiteral(".");
  QString below = p;
  if (const QString skin = GetSkinFolder().ToQString();
      skin.endsWith('/') && p.startsWith(skin) && QFileInfo::exists(skin)) {
    start = skin.chopped(1);
    below = p.mid(skin.size());
  }
  const QStringList parts = below.split('/', Qt::SkipEmptyParts);
  QString current;
  if (!FindSpelling(start, parts, 0, current)) return path;
  if (!absolute && current.startsWith(QLatin1String("./"))) current = current.mid(2);
  if (const QString found = FolderOf(current); !folder.isEmpty() && !found.isEmpty() && found != folder) {
    std::lock_guard lock(spellings.mutex);
    spellings.onDisk[folder] = found;
  }
  return CString(current);
}

namespace {

CString& LibrarySkinFolder() {
  static CString folder;
  return folder;
}

}  // namespace

CString GetSkinFolder() {
  static CString folder;
  if (folder.IsEmpty() && g_pAppConfig && !g_pAppConfig->m_strSkinFolder.IsEmpty()) {
    folder = g_pAppConfig->m_strSkinFolder;
    folder.Replace(L'\\', L'/');
    if (folder.Right(1) != L"/") folder += L"/";
  }
  return folder;
}

CString SiteSkinFile(const wchar_t* name) {
  const std::wstring site = g_pAppConfig ? g_pAppConfig->m_strSiteId.str() : std::wstring();
  return CString(platform::JoinPath(platform::JoinPath(GetSkinFolder().str(), site), name ? name : L""));
}

void InitSkinFolderCache() { LibrarySkinFolder() = GetSkinFolder(); }

CString ResolveSkinPath(const CString& path) {
  CString& folder = LibrarySkinFolder();
  if (folder.IsEmpty()) folder = GetSkinFolder();
  if (path.IsEmpty()) return folder;
  const wchar_t first = path.GetAt(0);
  if (first == L'/' || first == L'\\') return path;  // already complete
  CString result = folder;
  if (!result.IsEmpty() && result.Right(1) != L"/" && result.Right(1) != L"\\") result += L"/";
  return result + path;
}

BOOL LoadPooledBitmap(const CString& path, CBitmapEx* target) {
  HBITMAP bitmap = nullptr;
  if (!BitmapPool::Instance()->GetBitmap(path, &bitmap)) return FALSE;
  if (!target) return TRUE;
  target->Detach();
  target->Attach(bitmap);
  return TRUE;
}

namespace {

struct StartupLine {
  CString path;
  bool exact = false;
  bool afterPaint = false;
};

// A member picture the first window's header shows before anyone signs in,
// named in the list by its part of the header: its path from the member
// pictures' tables, empty when they have none.
CString SignedOutMemberPicture(const QString& name) {
  if (name == QLatin1String("@signed-out-avatar")) return CMemberBmpMgr::Instance()->SignedOutAvatarPath();
  if (name == QLatin1String("@signed-out-level")) return CMemberBmpMgr::Instance()->SignedOutLevelPicture();
  LOGGER_WARN(L"the skin's startup.txt names an unknown member picture %s", name.toStdWString().c_str());
  return {};
}

// The skin's list of the pictures its first window draws, one path below
// the skin folder a line, in the order the window loads them. A line
// starting with "@" names a member picture instead (SignedOutMemberPicture).
std::vector<StartupLine> ReadStartupList(const CString& folder) {
  std::vector<StartupLine> lines;
  QFile list((folder + L"startup.txt").ToQString());
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
    LOGGER_WARN(L"skin %s names no pictures of its first window (startup.txt); they are read as they are drawn",
                folder.GetString());
    return lines;
  }
  while (!list.atEnd()) {
    const QStringList words = QString::fromUtf8(list.readLine()).simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || words[0].startsWith('#')) continue;
    if (words[0].startsWith('@')) {
      // Not a skin picture: it has no 2x twin.
      if (const CString member = SignedOutMemberPicture(words[0]); !member.IsEmpty()) lines.push_back({member, true});
      continue;
    }
    // Lines are spelled as on disk (a test holds them to it), so no
    // spelling is looked up here. "exact": a picture the window loads by its
    // own name, not through the pool (which takes its 2x twin on a 2x
    // screen). "after-paint": one the window wants once it has painted.
    const QStringList marks = words.mid(1);
    lines.push_back({folder + CString(words[0]), marks.contains(QLatin1String("exact")),
                     marks.contains(QLatin1String("after-paint"))});
  }
  return lines;
}

// The skin's list, read once for its folder: the first window's pictures
// and those it reads once it has painted come from the same reading.
std::vector<StartupLine> StartupList(const CString& folder) {
  static std::mutex mutex;
  static CString readFolder;
  static std::vector<StartupLine> lines;
  std::lock_guard lock(mutex);
  if (readFolder.IsEmpty() || readFolder != folder) {
    lines = ReadStartupList(folder);
    readFolder = folder;
  }
  return lines;
}

// The plain pictures listed before the screen was known, by skin folder.
struct ReadBeforeScreen {
  std::mutex mutex;
  CString folder;
  std::vector<std::wstring> files;
};
ReadBeforeScreen& BeforeScreen() {
  static ReadBeforeScreen read;
  return read;
}

// The files of the list's lines wanted before (or after) the first paint,
// as this screen shows them: a 2x screen takes a pooled picture's twin.
std::vector<std::wstring> ScreenFiles(const std::vector<StartupLine>& lines, bool afterPaint) {
  std::vector<std::wstring> files;
  for (const StartupLine& line : lines) {
    if (line.afterPaint != afterPaint) continue;
    const QString twin = line.exact ? QString() : DoubleFile(line.path);
    files.push_back(twin.isEmpty() ? line.path.GetString() : CString(twin).GetString());
  }
  return files;
}

}  // namespace

void ListStartupPicturesBeforeScreen() {
  const CString folder = GetSkinFolder();
  if (folder.IsEmpty()) return;
  std::vector<std::wstring> files;
  for (const StartupLine& line : StartupList(folder))
    if (!line.afterPaint) files.push_back(line.path.GetString());
  {
    ReadBeforeScreen& read = BeforeScreen();
    std::lock_guard lock(read.mutex);
    read.folder = folder;
    read.files = files;
  }
  platform::ListPicturesAhead(files);
}

std::vector<std::wstring> ReadStartupPicturesAhead() {
  const CString folder = GetSkinFolder();
  if (folder.IsEmpty()) return {};
  if (ScreenShowsPlainPictures()) {
    // Listed already, as this screen shows them; the lister reads them.
    ReadBeforeScreen& read = BeforeScreen();
    std::lock_guard lock(read.mutex);
    if (!read.files.empty() && read.folder == folder) return read.files;
  }
  std::vector<std::wstring> files = ScreenFiles(StartupList(folder), false);
  platform::ReadPicturesAhead(files);
  return files;
}

std::vector<std::wstring> ReadAfterPaintPicturesAhead() {
  const CString folder = GetSkinFolder();
  if (folder.IsEmpty()) return {};
  std::vector<std::wstring> files = ScreenFiles(StartupList(folder), true);
  platform::AddPicturesAhead(files);
  return files;
}
