// The process-wide cache of skin images, and the skin image folder.
//
// Each image file is loaded once and kept until the pool is destroyed at
// shutdown; callers never delete what the pool hands out. Keys are the
// paths exactly as asked for (two spellings of one file are two entries).
//
// Folder-name case: skin files sit on disk in one spelling (the skin's own
// folders as shipped, e.g. "Common/"), while callers spell some folders
// differently ("common/"). Finding the file behind a path is done in one
// place, ResolveSkinFile: a path that does not exist as spelled is looked up
// component by component without regard to letter case, and '\' counts as
// '/'.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QStringList>

#include <core/Singleton.h>
#include <platform/cstring.h>
#include <platform/dc.h>
#include <platform/image.h>

#include "BitmapEx.h"

class BitmapPool : public Singleton<BitmapPool> {
 public:
  BitmapPool();
  ~BitmapPool() override;

  static BitmapPool* Instance() { return Singleton<BitmapPool>::Instance(); }

  // The pooled bitmap of a path, loaded on first use. FALSE (and a log
  // line) when the file cannot be loaded; every later call tries again.
  BOOL GetBitmap(const CString& path, HBITMAP* out);
  // The pooled picture (per-pixel alpha, frames) of a path; null, silently,
  // when it cannot be loaded.
  platform::Picture* GetImage(const CString& path);
  // Frees every pooled bitmap and picture (the destructor does it).
  void Clear();

  // Number of file loads done so far (tests).
  int LoadCount() const { return m_nLoads; }

 private:
  std::map<CString, HBITMAP> m_bitmaps;
  std::map<CString, std::unique_ptr<platform::Picture>> m_images;
  int m_nLoads = 0;
};

// The file a skin path names on disk (see above); the path itself when no
// spelling of it exists.
CString ResolveSkinFile(const CString& path);

// The names in a folder (hidden ones too), sorted as plain text: read from
// the folder alone, without each entry's file information or a locale sort.
QStringList FolderEntryNames(const QString& folder);

// The skin image root: the site configuration's skin folder followed by
// "/", built once on first use.
CString GetSkinFolder();
// A picture of the site's own folder of the skin, "<skin>/<site id>/<name>",
// joined with one "/" between the parts (the skin folder's own without a
// site id).
CString SiteSkinFile(const wchar_t* name);
// Fills the library's own copy of the skin folder (the lobby's start does
// it once; any control resolving a relative path does it on first use).
void InitSkinFolderCache();
// Starts reading the pictures the skin's first window draws (the skin's
// startup.txt) ahead, on a worker thread, so that the main frame finds them
// decoded. Returns the files it asked for (none when the skin names none).
// When ListStartupPicturesBeforeScreen listed them for this screen already,
// it leaves their reading to the one that listed them.
std::vector<std::wstring> ReadStartupPicturesAhead();
// Starts reading the pictures the list marks "after-paint" (the program's
// icons), which the first window sets once it has painted: the frame asks
// for them at its first paint. Returns the files it asked for.
std::vector<std::wstring> ReadAfterPaintPicturesAhead();
// True when the primary screen (or none) shows the skin's plain pictures,
// not their 2x twins: ListStartupPicturesBeforeScreen's list is its own.
bool ScreenShowsPlainPictures();
// Lists the same pictures as a screen at 1x shows them, for a worker that
// starts before the application object exists and reads them
// (platform::ReadListedPicturesHere) once it does. ReadStartupPicturesAhead
// then finds them listed on a 1x screen and lists the 2x twins on a 2x one.
void ListStartupPicturesBeforeScreen();
// A control's image path resolved against the library's copy of the skin
// folder: a relative path lands under it, a complete one stays as it is.
CString ResolveSkinPath(const CString& path);

// Attaches the pooled bitmap of the path (taken exactly as given) to the
// target, detaching (not deleting) what it held; FALSE and the target
// untouched when the image cannot be loaded. The target is a CBitmapEx,
// which never deletes its handle: a plain CBitmap would delete the shared
// picture when it goes, and every other user of it would draw black.
BOOL LoadPooledBitmap(const CString& path, CBitmapEx* target);
