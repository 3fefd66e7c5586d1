#include "RichEditEx.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>

#include <platform/kernel_widget.h>

#include "MenuXP.h"
#include "UMessageBox.h"

namespace richedit {

CString FaceCode(int number, bool vip) {
  CString s;
  s.Format(vip ? L"[/VIP%d]" : L"[/%d]", number);
  return s;
}

bool CanInsertFace(int faceTextLength, int number, int limit) {
  return faceTextLength + FaceCode(number, false).GetLength() <= limit;
}

bool CanType(int faceTextLength, int limit) { return faceTextLength < limit; }

int PasteTake(int faceTextLength, int clip, int limit, bool* eaten) {
  if (limit < clip + faceTextLength) {
    *eaten = true;
    return limit > faceTextLength ? limit - faceTextLength : 0;
  }
  *eaten = false;
  return clip;
}

int ImeTake(int faceTextLength, int length, int limit) {
  if (faceTextLength >= limit) return -1;
  if (faceTextLength + length <= limit) return length;
  return limit - faceTextLength;
}

CString TruncateText(const CString& text, int n) { return text.GetLength() > n ? text.Left(n) : text; }

}  // namespace richedit

namespace {

constexpr int kFaceNumberProperty = QTextFormat::UserProperty + 1;

// The text edit of the box: typed characters, pastes and input-method
// results pass the box's limit first.
class FaceTextEdit : public platform::KernelWidget<QTextEdit> {
 public:
  FaceTextEdit(QWidget* parent, CRichEditEx* box) : platform::KernelWidget<QTextEdit>(parent), m_box(box) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    CString text;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_box->m_onEnter) {
      m_box->m_onEnter();
      return;
    }
    // A key that would change the text while the hint shows (the hint was
    // put in after the box had the keyboard) takes the hint away first, as
    // a click does: no key edits the hint into what is typed.
    if (m_box->m_bHintShown && EditsText(e)) m_box->TakeHintAway();
    if (e->matches(QKeySequence::Paste)) {
      if (m_box->m_bLimitPaste) {
        m_box->PasteText(CString(QGuiApplication::clipboard()->text()));
        return;
      }
    } else if (!e->text().isEmpty() && e->text().at(0).isPrint()) {
      m_box->GetFaceText(text, m_box->m_bVipCodes);
      if (!richedit::CanType(text.GetLength(), m_box->m_nMaxLength)) return;
    } else if (e->key() == Qt::Key_Backspace) {
      m_box->GetFaceText(text, m_box->m_bVipCodes);
      if (!richedit::CanType(text.GetLength(), m_box->m_nMaxLength)) return;  // swallowed at the limit too
    }
    platform::KernelWidget<QTextEdit>::keyPressEvent(e);
  }
  // Typed characters (a tab too), deletions, pastes and cuts.
  static bool EditsText(QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)) return true;
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
    const QString text = e->text();
    return !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\t'));
  }
  // The first click into a box that shows its grey hint empties it and
  // turns the text black; the owner clears the hint flag.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && m_box->m_bHintShown) m_box->TakeHintAway();
    platform::KernelWidget<QTextEdit>::mousePressEvent(e);
  }
  // The background picture, in whole tiles only, under the text.
  void paintEvent(QPaintEvent* e) override {
    if (m_box->m_background.IsLoaded()) {
      QPainter painter(viewport());
      m_box->TileBackground(painter, viewport()->width(), viewport()->height());
    }
    platform::KernelWidget<QTextEdit>::paintEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    setFocus();
    const QPoint at = e->globalPos();
    m_box->ShowContextMenu(POINT{at.x(), at.y()});
  }
  // Drops and pastes as data carry plain text only, under the box's limit.
  bool canInsertFromMimeData(const QMimeData* source) const override { return source && source->hasText(); }
  void insertFromMimeData(const QMimeData* source) override {
    if (!source || !source->hasText()) return;
    if (m_box->m_bHintShown) m_box->TakeHintAway();
    m_box->InsertLimitedText(CString(source->text()));
  }
  void inputMethodEvent(QInputMethodEvent* e) override {
    if (m_box->m_bHintShown && !e->commitString().isEmpty()) m_box->TakeHintAway();
    if (m_box->m_bLimitIme && !e->commitString().isEmpty()) {
      m_box->CommitInputMethodText(CString(e->commitString()));
      QInputMethodEvent none;
      platform::KernelWidget<QTextEdit>::inputMethodEvent(&none);
      return;
    }
    platform::KernelWidget<QTextEdit>::inputMethodEvent(e);
  }

 private:
  CRichEditEx* m_box;
};

QTextEdit* Edit(const CWnd* w) { return qobject_cast<QTextEdit*>(platform::WidgetFromHandle(w->GetSafeHwnd())); }

}  // namespace

namespace {

std::function<void(const CString&)>& PictureFailureReporter() {
  static std::function<void(const CString&)> report = [](const CString& text) {
    UMessageBox box(nullptr);
    box.Show(text, L"系统提示", MB_OK);
  };
  return report;
}

void ReportPictureFailure(const CString& text) {
  if (const auto& report = PictureFailureReporter()) report(text);
}

}  // namespace

void CRichEditEx::SetPictureFailureReporter(std::function<void(const CString&)> report) {
  PictureFailureReporter() = std::move(report);
}

CRichEditEx::CRichEditEx() = default;

QWidget* CRichEditEx::CreateWidget(QWidget* parent) {
  auto* edit = new FaceTextEdit(parent, this);
  edit->setAcceptRichText(false);
  // Scroll bars only where the style asks for them; a box without
  // ES_MULTILINE is one line that scrolls sideways as the text runs on.
  if (!(m_createStyle & WS_VSCROLL)) edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (!(m_createStyle & WS_HSCROLL)) edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (!(m_createStyle & ES_MULTILINE)) edit->setLineWrapMode(QTextEdit::NoWrap);
  return edit;
}

BOOL CRichEditEx::InsertImage(LPCWSTR picturePath, int faceNumber) {
  QTextEdit* edit = Edit(this);
  if (!edit || !picturePath) return FALSE;
  const QString path = QString::fromWCharArray(picturePath);
  QImage image(path);
  if (image.isNull()) {
    ReportPictureFailure(CString(L"无法加载表情图片：") + CString(path));
    return FALSE;
  }
  const QString name = QStringLiteral("face:%1:%2").arg(faceNumber).arg(path);
  edit->document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
  QTextImageFormat format;
  format.setName(name);
  format.setProperty(kFaceNumberProperty, faceNumber);
  format.setVerticalAlignment(QTextCharFormat::AlignBottom);
  edit->textCursor().insertImage(format);
  edit->ensureCursorVisible();
  return TRUE;
}

BOOL CRichEditEx::InsertFace(LPCWSTR picturePath, int faceNumber) {
  if (!richedit::CanInsertFace(FaceTextLength(false), faceNumber, m_nMaxLength)) return FALSE;
  return InsertImage(picturePath, faceNumber);
}

BOOL CRichEditEx::AppendText(LPCWSTR text, BOOL select) {
  QTextEdit* edit = Edit(this);
  if (!edit || !text) return TRUE;
  QTextCursor cursor(edit->document());
  cursor.movePosition(QTextCursor::End);
  const int start = cursor.position();
  cursor.insertText(QString::fromWCharArray(text));
  if (select)
    cursor.setPosition(start, QTextCursor::KeepAnchor);
  else
    cursor.clearSelection();
  edit->setTextCursor(cursor);
  return TRUE;
}

int CRichEditEx::GetFaceText(CString& out, BOOL vipCodes) const {
  out.Empty();
  QTextEdit* edit = Edit(this);
  if (!edit) return 0;
  int pictures = 0;
  std::wstring text;
  for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
    if (block != edit->document()->begin()) text += L"\r\n";
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat format = f.charFormat();
      if (format.isImageFormat() && format.hasProperty(kFaceNumberProperty)) {
        // One object character per picture in the fragment.
        for (int i = 0; i < f.length(); ++i) {
          text += richedit::FaceCode(format.intProperty(kFaceNumberProperty), vipCodes).str();
          ++pictures;
        }
      } else {
        text += f.text().toStdWString();
      }
    }
  }
  out = CString(text);
  return pictures;
}

int CRichEditEx::FaceTextLength(bool vip) const {
  CString text;
  GetFaceText(text, vip);
  return text.GetLength();
}

void CRichEditEx::SetFaceText(LPCTSTR input, LPCTSTR format) {
  if (!input) return;
  const std::wstring s(input);
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t open = s.find(L"[/", pos);
    if (open == std::wstring::npos) break;
    AppendText(s.substr(pos, open - pos).c_str(), FALSE);
    const size_t close = s.find(L']', open + 2);
    if (close == std::wstring::npos) {
      AppendText(s.substr(open).c_str(), FALSE);
      return;
    }
    const std::wstring inner = s.substr(open + 2, close - open - 2);
    bool digits = !inner.empty() && inner.size() < 9;
    for (wchar_t c : inner) digits = digits && c >= L'0' && c <= L'9';
    if (digits) {
      const int n = static_cast<int>(wcstol(inner.c_str(), nullptr, 10));
      CString path;
      path.Format(format ? format : L"%d", n);
      if (QTextEdit* edit = Edit(this)) edit->moveCursor(QTextCursor::End);
      InsertImage(path, n);
      pos = close + 1;
    } else {
      AppendText(L"[/", FALSE);
      pos = open + 2;
    }
  }
  if (pos < s.size()) AppendText(s.substr(pos).c_str(), FALSE);
}

int CRichEditEx::GetVipFaceCount() const {
  QTextEdit* edit = Edit(this);
  if (!edit) return 0;
  int count = 0;
  for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isImageFormat() && format.intProperty(kFaceNumberProperty) > richedit::kVipFaceNumber)
        count += it.fragment().length();
    }
  return count;
}

void CRichEditEx::SetDefaultFont(const LOGFONTW& font, COLORREF colour) {
  QTextEdit* edit = Edit(this);
  if (!edit) return;
  QTextCharFormat format;
  QFont f(QString::fromWCharArray(font.lfFaceName));
  f.setPixelSize(font.lfHeight != 0 ? std::abs(static_cast<int>(font.lfHeight)) : 14);
  f.setBold(font.lfWeight != 400 && font.lfWeight != 0 ? font.lfWeight >= 600 : false);
  f.setItalic(font.lfItalic != 0);
  f.setUnderline(font.lfUnderline != 0);
  format.setFont(f);
  format.setForeground(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
  edit->setCurrentCharFormat(format);
  // The blocks' own format too: a box the user empties (all selected and
  // deleted) types in it again, not in the widget's font.
  QTextCursor all(edit->document());
  all.select(QTextCursor::Document);
  all.mergeBlockCharFormat(format);
  // Changing a block's own format throws away the lines laid out for it
  // but reports no change of its text, so the document never lays it out
  // again: a box already shown then paints nothing (the room's hint, set
  // before the room's font; the text after any focus change) until a key
  // changes the text. Its contents are marked changed, to be laid out anew.
  edit->document()->markContentsDirty(0, edit->document()->characterCount());
}

void CRichEditEx::Clear() {
  QTextEdit* edit = Edit(this);
  if (!edit) return;
  // Emptying the document drops the typing format: what the user chose
  // (font, size, colour) stays for the next text typed.
  const QTextCharFormat typing = edit->currentCharFormat();
  edit->clear();
  edit->setCurrentCharFormat(typing);
}

void CRichEditEx::TakeHintAway() {
  QTextEdit* edit = Edit(this);
  if (!edit) return;
  edit->clear();
  m_crHint = 0;
  QTextCursor all(edit->document());
  all.select(QTextCursor::Document);
  QTextCharFormat black;
  black.setForeground(QColor(0, 0, 0));
  all.mergeCharFormat(black);
  QTextCharFormat typing = edit->currentCharFormat();
  typing.setForeground(QColor(0, 0, 0));
  edit->setCurrentCharFormat(typing);
}

void CRichEditEx::TileBackground(QPainter& painter, int width, int height) const {
  SIZE tile{};
  if (!m_background.GetSize(&tile) || tile.cx <= 0 || tile.cy <= 0) return;
  const int right = width / tile.cx * tile.cx;
  const int bottom = height / tile.cy * tile.cy;
  for (int y = 0; y < bottom; y += tile.cy)
    for (int x = 0; x < right; x += tile.cx) m_background.Render(painter, x, y);
}

void CRichEditEx::PasteText(const CString& clip) {
  bool eaten = false;
  const int take = richedit::PasteTake(FaceTextLength(false), clip.GetLength(), m_nMaxLength, &eaten);
  if (eaten) {
    AppendText(clip.Left(take), FALSE);
  } else if (QTextEdit* edit = Edit(this)) {
    edit->textCursor().insertText(clip.ToQString());
  }
}

void CRichEditEx::InsertLimitedText(const CString& text) {
  QTextEdit* edit = Edit(this);
  if (!edit || text.IsEmpty()) return;
  const int room = m_nMaxLength - FaceTextLength(false);
  if (room <= 0) return;
  edit->textCursor().insertText(text.Left(room).ToQString());
}

UINT CRichEditEx::ShowContextMenu(POINT screen, const std::function<UINT(CMenuXP&)>& choose) {
  QTextEdit* edit = Edit(this);
  if (!edit) return 0;
  CMenuXP menu;
  menu.AppendText(1, L"复制");
  menu.AppendText(2, L"粘贴");
  if (!edit->textCursor().hasSelection()) menu.EnableMenuItem(1, MF_GRAYED);
  const QString clip = QGuiApplication::clipboard()->text();
  if (clip.isEmpty()) menu.EnableMenuItem(2, MF_GRAYED);
  const UINT chosen =
      choose ? choose(menu)
             : menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x, screen.y, this);
  if (chosen == 1 && edit->textCursor().hasSelection()) edit->copy();
  if (chosen == 2 && !clip.isEmpty()) PasteText(CString(clip));
  return chosen;
}

void CRichEditEx::CommitInputMethodText(const CString& text) {
  const int take = richedit::ImeTake(FaceTextLength(m_bVipCodes != 0), text.GetLength(), m_nMaxLength);
  if (take < 0) return;
  if (take == text.GetLength()) {
    if (QTextEdit* edit = Edit(this)) edit->textCursor().insertText(text.ToQString());
    return;
  }
  AppendText(text.Left(take), FALSE);
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_RICHEDIT_TEXTCUT, 0, 0);
}
