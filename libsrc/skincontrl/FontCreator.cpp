/*
 * Builds the shared fonts, in one of two faces, and deletes them at the end. The constructor first
 * asks whether the UI face is available, and MakeFont follows that answer from then on; Fixed12
 * alone is made later and always in the fallback face. During static initialization a probe is
 * registered, through which the site configuration can read the normal 12 font.
 */
#include "FontCreator.h"

#include "core/AppConfig.h"

namespace {
const wchar_t kUiFace[] = L"微软雅黑";
const wchar_t kFallbackFace[] = L"宋体";

// The site configuration's default font starts from the factory's.
bool ProbeFontFactory(LOGFONTW& normal12, bool& uiFaceFound) {
  CFontCreator* fonts = CFontCreator::Instance();
  uiFaceFound = fonts->IsFaceFound();
  return fonts->Normal12() && GetObjectW(fonts->Normal12(), sizeof normal12, &normal12) != 0;
}
const bool g_probeInstalled = (SetFontFactoryProbe(&ProbeFontFactory), true);
}  // namespace

CFontCreator::CFontCreator() {
  // Must come before the MakeFont calls below, which read this flag to choose the face.
  m_bFaceFound = platform::IsFontFaceAvailable(CString(kUiFace));
  m_hNormal12 = MakeFont(12, FW_NORMAL);
  m_hBold12 = MakeFont(12, FW_BOLD);
  m_hNormal13 = MakeFont(13, FW_NORMAL);
  m_hBold13 = MakeFont(13, FW_BOLD);
  m_hNormal14 = MakeFont(14, FW_NORMAL);
  m_hBold14 = MakeFont(14, FW_BOLD);
}

HFONT CFontCreator::Fixed12() const {
  // Bypasses MakeFont, so asking for this font leaves UsesUiFace unchanged.
  if (!m_hFixed12)
    m_hFixed12 = CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFallbackFace);
  return m_hFixed12;
}

CFontCreator::~CFontCreator() {
  for (HFONT f : {m_hFixed12, m_hNormal12, m_hBold12, m_hNormal13, m_hBold13, m_hNormal14, m_hBold14})
    if (f) DeleteObject(f);
}

int CFontCreator::UiFaceHeight(int height) {
  switch (height) {
    case 12:
      return -12;
    case 13:
      return -13;
    case 14:
      // From 14 to 16 the size grows by one more: 14 gives -15, while 13 gives -13.
      return -15;
    case 15:
      return -16;
    case 16:
      return -17;
    case -12:
      return -12;
    case -13:
      return -13;
    default:
      return height;
  }
}

HFONT CFontCreator::MakeFont(int height, int weight) {
  if (m_bFaceFound) {
    m_bLastMadeUiFace = true;
    return CreateFontW(UiFaceHeight(height), 0, 0, 0, weight, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 2 /* VARIABLE_PITCH */ | FF_SWISS, kUiFace);
  }
  m_bLastMadeUiFace = false;
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFallbackFace);
}
