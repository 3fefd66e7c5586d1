#include "ScreenVeil.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <platform/onscreen.h>

#include "AlphaWnd.h"

bool ClearLayerBuffer(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || ::GetObjectW(bitmap, sizeof bm, &bm) != sizeof bm || !bm.bmBits || bm.bmBitsPixel != 32 ||
      bm.bmWidth <= 0)
    return false;
  // A high-density buffer holds more pixel rows than its height in units.
  const int density = std::max(1, static_cast<int>(bm.bmWidthBytes) / (4 * static_cast<int>(bm.bmWidth)));
  std::memset(bm.bmBits, 0, static_cast<size_t>(bm.bmWidthBytes) * static_cast<size_t>(bm.bmHeight) * density);
  return true;
}

namespace {

// A window that lies in (or is) the overlay: not under it.
bool OfOverlay(const QWidget* window, const QWidget* overlay) {
  for (const QWidget* w = window; w; w = w->parentWidget())
    if (w == overlay) return true;
  return false;
}

}  // namespace

// While the overlay shows, watches the program's other windows and draws
// the overlay again when one of them changed: at most every quarter of a
// second, so a page that animates under a guide costs little. Windows that
// came up after the overlay lie over it and are not drawn under it.
class CScreenVeil::Follower : public QObject {
 public:
  Follower(QWidget* overlay, std::function<void()> redraw)
      : QObject(overlay), m_overlay(overlay), m_redraw(std::move(redraw)) {
    overlay->installEventFilter(this);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Redraw(); });
    if (overlay->isVisible()) Watch(true);
  }
  ~Follower() override { Watch(false); }

  bool Above(const QWidget* window) const {
    return std::any_of(m_above.begin(), m_above.end(), [window](const QPointer<QWidget>& w) { return w == window; });
  }

 protected:
  bool eventFilter(QObject* target, QEvent* e) override {
    if (target == m_overlay) {
      if (e->type() == QEvent::Show) Watch(true);
      if (e->type() == QEvent::Hide) Watch(false);
      return false;
    }
    if (m_drawing || !target->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(target);
    switch (e->type()) {
      case QEvent::UpdateRequest:
        if (!OfOverlay(widget->window(), m_overlay)) Changed();
        break;
      case QEvent::Show:
        if (widget->isWindow() && !OfOverlay(widget, m_overlay)) {
          m_above.emplace_back(widget);
          Changed();
        }
        break;
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
        if (widget->isWindow() && !OfOverlay(widget, m_overlay)) Changed();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static constexpr int kFirstDelay = 40;  // ms after the first change
  static constexpr int kLeastGap = 250;   // ms between two drawings

  void Watch(bool on) {
    if (on == m_watching) return;
    m_watching = on;
    m_above.clear();
    if (on) {
      qApp->installEventFilter(this);
    } else {
      qApp->removeEventFilter(this);
      m_timer.stop();
    }
  }
  void Changed() {
    if (!m_watching || m_timer.isActive()) return;
    const qint64 since = m_last.isValid() ? m_last.elapsed() : kLeastGap;
    m_timer.start(std::max<qint64>(kFirstDelay, kLeastGap - since));
  }
  void Redraw() {
    if (!m_watching || !m_overlay->isVisible()) return;
    m_drawing = true;
    m_redraw();
    m_drawing = false;
    m_last.start();
  }

  QWidget* m_overlay;
  std::function<void()> m_redraw;
  QTimer m_timer;
  QElapsedTimer m_last;
  std::vector<QPointer<QWidget>> m_above;
  bool m_watching = false;
  bool m_drawing = false;
};

CScreenVeil::CScreenVeil() = default;
CScreenVeil::~CScreenVeil() { delete m_follower.data(); }

bool CScreenVeil::DrawsUnder() { return !platform::CompositingActive(); }

void CScreenVeil::Follow(CWnd& overlay) {
  if (m_follower) return;
  QWidget* widget = overlay.GetWidget();
  if (!widget) return;
  CWnd* target = &overlay;
  std::function<void()> redraw;
  if (auto* layered = dynamic_cast<CAlphaWnd*>(target))
    redraw = [layered] { layered->UpdateLayered(); };
  else
    redraw = [target] { target->Invalidate(FALSE); };
  m_follower = new Follower(widget, std::move(redraw));
  // The pages under it go on drawing for it, though the display reports
  // their windows covered.
  platform::ShowsWhatLiesUnder(widget);
}

void CScreenVeil::TakeUnder(CWnd& overlay) {
  if (!DrawsUnder() || !overlay.GetSafeHwnd()) return;
  Follow(overlay);
  if (overlay.IsWindowVisible()) return;
  CRect window;
  overlay.GetWindowRect(&window);
  // What lies under is the owner's window: painted now, so that a part just
  // shown (the lobby after a room's tab closed) is on the screen as it is.
  if (const HWND owner = ::GetParent(overlay.GetSafeHwnd()))
    if (const HWND top = ::GetAncestorTopLevel(owner)) ::UpdateWindow(top);
  m_screen = platform::ScreenPicture(window);
}

std::unique_ptr<platform::Picture> CScreenVeil::Under(CWnd& overlay) {
  QWidget* self = overlay.GetWidget();
  if (!DrawsUnder() || !self) return nullptr;
  CRect area;
  overlay.GetWindowRect(&area);
  if (area.IsRectEmpty()) return nullptr;
  QImage picture(area.Width(), area.Height(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  if (m_screen) p.drawImage(QRect(0, 0, area.Width(), area.Height()), m_screen->Frame());
  // The program's windows under the overlay, each as it is now: the window
  // the overlay lies over first, the small ones (tips, badges) last.
  const QRect rect(area.left, area.top, area.Width(), area.Height());
  QWidget* ownerTop = self->parentWidget() ? self->parentWidget()->window() : nullptr;
  std::vector<QWidget*> under;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->isMinimized() || OfOverlay(w, self) || (m_follower && m_follower->Above(w))) continue;
    if (!w->geometry().intersects(rect)) continue;
    under.push_back(w);
  }
  std::stable_sort(under.begin(), under.end(), [ownerTop](const QWidget* a, const QWidget* b) {
    auto rank = [ownerTop](const QWidget* w) {
      const Qt::WindowType type = w->windowType();
      return w == ownerTop ? 0 : type == Qt::Tool || type == Qt::ToolTip ? 2 : 1;
    };
    return rank(a) < rank(b);
  });
  for (QWidget* w : under) {
    const QPoint at = w->geometry().topLeft() - rect.topLeft();
    p.save();
    if (!w->mask().isEmpty()) p.setClipRegion(w->mask().translated(at));
    p.drawPixmap(at, w->grab());
    p.restore();
  }
  p.end();
  return platform::Picture::FromImage(picture);
}

void CScreenVeil::DrawLayer(CWnd& overlay, CDC& buffer, HBITMAP bitmap, const CString& veilPicture) {
  if (!DrawsUnder() || !bitmap) return;
  TakeUnder(overlay);
  CRect window;
  overlay.GetWindowRect(&window);
  ClearLayerBuffer(bitmap);
  const std::unique_ptr<platform::Picture> under = Under(overlay);
  if (!under) return;
  platform::Graphics g(buffer);
  g.DrawImage(under.get(), 0, 0, window.Width(), window.Height());
  if (std::unique_ptr<platform::Picture> veil = platform::Picture::FromFile(veilPicture))
    g.DrawImage(veil.get(), 0, 0, window.Width(), window.Height());
}

bool CScreenVeil::Paint(CWnd& overlay, CDC& dc, int width, int height, COLORREF colour, BYTE alpha) {
  if (!DrawsUnder()) return false;
  const std::unique_ptr<platform::Picture> under = Under(overlay);
  if (!under) return false;
  platform::Graphics g(dc);
  g.DrawImage(under.get(), 0, 0, width, height);
  g.FillRectangle(platform::MakeARGB(alpha, GetRValue(colour), GetGValue(colour), GetBValue(colour)), 0, 0, width,
                  height);
  return true;
}
