// Fonts and text: the one mapping of face names, LOGFONTW -> QFont,
// DrawText with the DT_ formats, TextOut, extents and metrics.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>
#include <cwchar>
#include <mutex>

#include "gdi_internal.h"

namespace platform {

namespace {

// Faces the client asks for and the installed faces that stand in for
// them, best first. Chinese faces and the dialog faces take the installed
// CJK sans face so Chinese text is legible everywhere.
struct FaceMapping {
  // The name as the client writes it. MapFontFace compares the whole name and ignores case.
  const wchar_t* asked;
  // Tried from left to right. Unused slots are nullptr and skipped, but the first must be set
  // because MapFontFace falls back to it without a check.
  const char* candidates[4];
};
// Chinese and English names of one face need separate rows, since each row matches a single
// spelling. A face without a row goes to Qt under its own name.
const FaceMapping kFaceMap[] = {
    {L"微软雅黑", {"Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"}},
    {L"Microsoft YaHei", {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback", nullptr}},
    {L"宋体", {"SimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "AR PL UMing CN"}},
    {L"SimSun", {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "AR PL UMing CN", nullptr}},
    {L"新宋体", {"NSimSun", "WenQuanYi Micro Hei Mono", "WenQuanYi Micro Hei", nullptr}},
    {L"NSimSun", {"WenQuanYi Micro Hei Mono", "WenQuanYi Micro Hei", nullptr, nullptr}},
    {L"黑体", {"SimHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr}},
    {L"SimHei", {"WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr, nullptr}},
    {L"楷体", {"KaiTi", "AR PL UKai CN", "WenQuanYi Micro Hei", nullptr}},
    {L"MS Shell Dlg", {"WenQuanYi Micro Hei", "DejaVu Sans", nullptr, nullptr}},
    {L"MS Shell Dlg 2", {"WenQuanYi Micro Hei", "DejaVu Sans", nullptr, nullptr}},
    {L"MS Sans Serif", {"WenQuanYi Micro Hei", "DejaVu Sans", nullptr, nullptr}},
    {L"System", {"WenQuanYi Micro Hei", "DejaVu Sans", nullptr, nullptr}},
    {L"Tahoma", {"WenQuanYi Micro Hei", "DejaVu Sans", nullptr, nullptr}},
    {L"Arial", {"Liberation Sans", "WenQuanYi Micro Hei", "DejaVu Sans", nullptr}},
    {L"Verdana", {"DejaVu Sans", "WenQuanYi Micro Hei", nullptr, nullptr}},
    {L"Segoe UI", {"WenQuanYi Micro Hei", "DejaVu Sans", nullptr, nullptr}},
    {L"Courier New", {"Liberation Mono", "DejaVu Sans Mono", "WenQuanYi Micro Hei Mono", nullptr}},
};

// The family list is read once, on the first call made with an application object, so fonts added
// later are not seen. Calls before that return false without filling the cache; otherwise an early
// call could fix a useless list for good.
bool Installed(const QString& family) {
  if (!QGuiApplication::instance()) return false;
  static QStringList* families = nullptr;
  if (!families) families = new QStringList(QFontDatabase::families());
  return families->contains(family, Qt::CaseInsensitive);
}

}  // namespace

// Gives the first installed candidate of the matching row. If "simsun" is asked for and only Noto
// Sans CJK SC is installed, the SimSun row matches despite the case, WenQuanYi Micro Hei fails,
// and "Noto Sans CJK SC" is returned. The candidates alone are tried, so a listed face such as
// Arial is replaced even where it is installed itself.
CString MapFontFace(const CString& face) {
  QString asked = face.ToQString();
  for (const FaceMapping& m : kFaceMap) {
    if (QString::fromWCharArray(m.asked).compare(asked, Qt::CaseInsensitive) != 0) continue;
    for (const char* c : m.candidates)
      if (c && Installed(QString::fromUtf8(c))) return CString(QString::fromUtf8(c));
    // Nothing of the list: the first choice, which Qt substitutes.
    return CString(QString::fromUtf8(m.candidates[0]));
  }
  // A face without a row passes through unchanged, installed or not.
  return face;
}

bool IsFontFaceAvailable(const CString& face) { return Installed(MapFontFace(face).ToQString()); }

namespace {

// Cell height: the pixel size whose line height comes closest.
void FitCellHeight(QFont& f, int h) {
  // The font must come in with pixel size h, because the correction scales h by h / cell, rounded
  // to nearest. For h = 16 and a measured height of 19 this gives (256 + 9) / 19 = 13 pixels. A
  // font that already fits is left alone, never enlarged.
  const int cell = QFontMetrics(f).height();
  if (cell > h) f.setPixelSize(std::max(1, (h * h + cell / 2) / cell));
}

// Everything of a logical font but the fitting of a cell height, which
// FitCellHeight does (the pixel size is the cell height until then).
QFont UnfittedFont(const LOGFONTW& lf) {
  // One element more than the face field and zeroed, so a name that fills all of lfFaceName still
  // ends in a terminator.
  wchar_t name[LF_FACESIZE + 1] = {};
  std::wmemcpy(name, lf.lfFaceName, LF_FACESIZE);
  QFont f(MapFontFace(CString(name)).ToQString());
  const int h = lf.lfHeight;
  // A negative height is the character height and is used directly: -12 gives 12 pixels. A
  // positive one is a cell height and only provisional here. Zero falls back to 12.
  f.setPixelSize(h < 0 ? -h : h > 0 ? h : 12);
  // Weight 0 means "don't care" and becomes 400; the rest is clamped to the range 100 to 900.
  f.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.lfWeight ? lf.lfWeight : 400, 100, 900)));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  if (lf.lfQuality == 3) f.setStyleStrategy(QFont::NoAntialias);  // NONANTIALIASED_QUALITY
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

}  // namespace

// Fits at once, for callers that want a plain QFont; fonts behind a handle are fitted later, in
// FontOf.
QFont FontFromLogFont(const LOGFONTW& lf) {
  QFont f = UnfittedFont(lf);
  if (lf.lfHeight > 0) FitCellHeight(f, lf.lfHeight);
  return f;
}

namespace gdi {

// Every use of a font object's QFont in the drawing and measuring functions below goes through
// here, since before the first call a cell-height font still has its provisional size. The
// reference points into the object and lives no longer than it does.
const QFont& FontOf(Object* font) {
  // Fonts are drawn with on the interface's thread, and now and then
  // measured elsewhere: the fitting is done once.
  static std::mutex fitting;
  // Test, fitting and clearing of the flag happen under one lock. Two threads fitting in turn
  // would break FitCellHeight's precondition, as the second would start from an already reduced
  // size.
  std::lock_guard lock(fitting);
  if (font->fitCellHeight) {
    FitCellHeight(font->font, font->logFont.lfHeight);
    font->fitCellHeight = false;
  }
  return font->font;
}

}  // namespace gdi

}  // namespace platform

using namespace platform::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  auto o = std::make_unique<Object>(Kind::Font);
  o->logFont = *lf;
  // Terminates the stored copy, so later readers of logFont can treat the face as a string.
  o->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
  o->font = platform::UnfittedFont(o->logFont);
  // Only positive heights are cell heights. Measuring is put off until FontOf first needs the
  // font, so creating a font that is never used costs no metrics.
  o->fitCellHeight = o->logFont.lfHeight > 0;
  return static_cast<HFONT>(Table::Get().Add(std::move(o)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
  // Zeroed first, so that the copy of at most LF_FACESIZE - 1 characters below is always
  // terminated, and a null face leaves the name empty.
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

namespace {

// Any negative count means "up to the terminator". Otherwise exactly count characters are read, so
// the text then needs no terminator but must be at least that long.
QString TextOf(LPCWSTR text, int count) {
  if (!text) return {};
  size_t n = count < 0 ? std::wcslen(text) : static_cast<size_t>(count);
  return QString::fromWCharArray(text, static_cast<qsizetype>(n));
}

// Translates DT_ bits to Qt alignment and text flags. Where formats conflict, centre wins over
// right, and single line wins over word break.
int QtFlags(UINT format) {
  int f = 0;
  if (format & DT_CENTER)
    f |= Qt::AlignHCenter;
  else if (format & DT_RIGHT)
    f |= Qt::AlignRight;
  else
    f |= Qt::AlignLeft;
  // Vertical placement applies to single lines only.
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
    f |= Qt::AlignVCenter;
  else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
    f |= Qt::AlignBottom;
  else
    f |= Qt::AlignTop;
  if (format & DT_SINGLELINE)
    f |= Qt::TextSingleLine;
  else if (format & DT_WORDBREAK)
    f |= Qt::TextWordWrap;
  if (format & DT_EXPANDTABS) f |= Qt::TextExpandTabs;
  // By default an ampersand marks the next character with an underline. DT_HIDEPREFIX drops the
  // ampersand without underlining, and DT_NOPREFIX leaves it in the text as it is.
  if (!(format & DT_NOPREFIX)) f |= (format & DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
  return f;
}

// Elides each line to the width when an ellipsis format asks for it.
QString Elide(const QString& s, const QFontMetrics& fm, UINT format, int width) {
  if (!(format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))) return s;
  // The path format wins when several are given and cuts in the middle, which keeps the file
  // name's end visible; the other two both cut at the end.
  Qt::TextElideMode mode = (format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
  // A single line must not break, so its newlines become spaces and it is cut as a whole.
  // Otherwise each line is cut on its own.
  QStringList lines = (format & DT_SINGLELINE) ? QStringList{QString(s).replace('\n', ' ')} : s.split('\n');
  for (QString& l : lines) l = fm.elidedText(l, mode, width);
  return lines.join('\n');
}

}  // namespace

int DrawTextW(HDC h, LPCWSTR text, int count, LPRECT rect, UINT format) {
  Dc* dc = Table::Get().FindDc(h);
  if (!dc || !rect) return 0;
  QString s = TextOf(text, count);
  QFont font = FontOf(CurrentFont(dc));
  QFontMetrics fm(font);
  int flags = QtFlags(format);
  // QRect's corner constructor includes the bottom right point, while RECT excludes it, hence the
  // - 1: left 0 and right 10 give a width of 10.
  QRect box(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
  // Measuring only: the rectangle's right and bottom are rewritten, left and top stay, and nothing
  // is painted.
  if (format & DT_CALCRECT) {
    QRect bound;
    if (s.isEmpty()) {
      bound = QRect(rect->left, rect->top, 0, (format & DT_SINGLELINE) ? fm.height() : 0);
    } else if (format & DT_WORDBREAK && !(format & DT_SINGLELINE)) {
      // Only the width limits wrapped text; the height of 1 << 20 is room enough not to matter.
      // The width is kept at 1 or more for empty or reversed rectangles.
      int width = std::max(1, box.width());
      bound = fm.boundingRect(QRect(rect->left, rect->top, width, 1 << 20), flags & ~Qt::AlignVertical_Mask, s);
      // A word longer than the width widens the rectangle, as GDI does.
      bound.moveLeft(rect->left);
    } else {
      // Without wrapping the text is measured in a huge box, aligned left and top, so neither the
      // alignment asked for nor the rectangle's size affects the result. The old width matters
      // only for the ellipsis.
      QString e = Elide(s, fm, format, box.width());
      bound = fm.boundingRect(
          QRect(rect->left, rect->top, 1 << 20, 1 << 20),
          Qt::AlignLeft | Qt::AlignTop |
              (flags & (Qt::TextSingleLine | Qt::TextExpandTabs | Qt::TextShowMnemonic | Qt::TextHideMnemonic)),
          e);
      bound.moveTopLeft(QPoint(rect->left, rect->top));
    }
    rect->right = rect->left + bound.width();
    rect->bottom = rect->top + bound.height();
    return bound.height();
  }
  s = Elide(s, fm, format, box.width());
  QPainter p;
  BeginPainter(p, dc);
  p.setFont(font);
  // Intersects with the clip the painter already has instead of replacing it.
  if (!(format & DT_NOCLIP)) p.setClipRect(box, Qt::IntersectClip);
  p.setPen(ToQColor(dc->state.textColor));
  QRect drawn;
  if (dc->state.bkMode != OPAQUE && !s.isEmpty() && font.pixelSize() > 0) {
    // The painter lays the text out once and tells where it went; a font
    // sized in pixels measures the same on the surface as on the screen.
    p.drawText(box, flags, s, &drawn);
    return drawn.height();
  }
  // An opaque background has to be filled before the text is drawn, so the extent is measured
  // first. The fill is kept inside the box even with DT_NOCLIP.
  drawn = fm.boundingRect(box, flags, s);
  if (dc->state.bkMode == OPAQUE) p.fillRect(drawn.intersected(box), ToQColor(dc->state.bkColor));
  p.drawText(box, flags, s);
  return drawn.height();
}

// The rectangle fill does not depend on the text: with ETO_OPAQUE and null text this is a plain
// fill, which CDC::FillSolidRect uses. The last parameter, the character spacing, is ignored.
BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT*) {
  Dc* dc = Table::Get().FindDc(h);
  if (!dc) return FALSE;
  if ((options & ETO_OPAQUE) && rect) {
    // The painter lives in this block so that it has ended before the second one begins; Qt allows
    // one active painter per paint device.
    QPainter p;
    BeginPainter(p, dc);
    p.fillRect(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)),
               ToQColor(dc->state.bkColor));
  }
  if (!text || count == 0) return TRUE;
  Object* f = CurrentFont(dc);
  QFontMetrics fm(FontOf(f));
  QString s = TextOf(text, static_cast<int>(count));
  int width = fm.horizontalAdvance(s);
  UINT align = dc->state.textAlign;
  int left = x;
  // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE the TA_BOTTOM bit, so the wider value is
  // compared in full and tested first.
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - width / 2;
  else if (align & TA_RIGHT)
    left = x - width;
  // Qt draws from the baseline, while y is the top of the cell by default. With ascent 12 and
  // descent 3, y = 10 gives baseline 22, or 7 for TA_BOTTOM.
  int baseline = y + fm.ascent();
  if ((align & TA_BASELINE) == TA_BASELINE)
    baseline = y;
  else if (align & TA_BOTTOM)
    baseline = y - fm.descent();
  QPainter p;
  BeginPainter(p, dc);
  // Set before the rotation, so the clip rectangle stays upright when the text is turned.
  if ((options & ETO_CLIPPED) && rect)
    p.setClipRect(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)), Qt::IntersectClip);
  p.setFont(FontOf(f));
  // Escapement turns the text counter-clockwise around its start point.
  if (f->logFont.lfEscapement) {
    // lfEscapement is in tenths of a degree and Qt's positive angles turn clockwise, so 900
    // becomes -90. The two translations make (x, y) the fixed point.
    p.translate(x, y);
    p.rotate(-f->logFont.lfEscapement / 10.0);
    p.translate(-x, -y);
  }
  if (dc->state.bkMode == OPAQUE)
    p.fillRect(QRect(left, baseline - fm.ascent(), width, fm.height()), ToQColor(dc->state.bkColor));
  p.setPen(ToQColor(dc->state.textColor));
  p.drawText(QPoint(left, baseline), s);
  return TRUE;
}

// Unlike ExtTextOutW, which returns TRUE for null text, this fails. A negative count is resolved
// here because the callee takes it unsigned.
BOOL TextOutW(HDC h, int x, int y, LPCWSTR text, int count) {
  if (!text) return FALSE;
  if (count < 0) count = static_cast<int>(std::wcslen(text));
  return ExtTextOutW(h, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL GetTextExtentPoint32W(HDC h, LPCWSTR text, int count, LPSIZE size) {
  Dc* dc = Table::Get().FindDc(h);
  if (!dc || !size) return FALSE;
  QFontMetrics fm(FontOf(CurrentFont(dc)));
  // Measured as one line without regard to escapement. The height is the font's, even for empty
  // text.
  size->cx = fm.horizontalAdvance(TextOf(text, count));
  size->cy = fm.height();
  return TRUE;
}

BOOL GetTextMetricsW(HDC h, TEXTMETRICW* tm) {
  Dc* dc = Table::Get().FindDc(h);
  if (!dc || !tm) return FALSE;
  Object* f = CurrentFont(dc);
  QFontMetrics fm(FontOf(f));
  *tm = TEXTMETRICW{};
  tm->tmAscent = fm.ascent();
  tm->tmDescent = fm.descent();
  tm->tmHeight = fm.ascent() + fm.descent();
  // The part of the cell beyond the pixel size: a height of 16 at 13 pixels leaves 3.
  tm->tmInternalLeading = std::max(0, tm->tmHeight - FontOf(f).pixelSize());
  tm->tmExternalLeading = std::max(0, fm.leading());
  tm->tmAveCharWidth = fm.averageCharWidth();
  tm->tmMaxCharWidth = fm.maxWidth();
  // From here to the pitch, the values are those asked for at creation, not those of the face Qt
  // resolved; a weight given as 0 is reported as 0.
  tm->tmWeight = f->logFont.lfWeight;
  tm->tmItalic = f->logFont.lfItalic;
  tm->tmUnderlined = f->logFont.lfUnderline;
  tm->tmStruckOut = f->logFont.lfStrikeOut;
  tm->tmCharSet = f->logFont.lfCharSet;
  tm->tmPitchAndFamily = f->logFont.lfPitchAndFamily;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFF;
  tm->tmDefaultChar = L'?';
  tm->tmBreakChar = L' ';
  return TRUE;
}
