#include "PPToolTip.h"

#include <algorithm>
#include <chrono>

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <platform/dc.h>
#include <platform/escape.h>
#include <platform/kernel_widget.h>
#include <platform/system.h>
#include <platform/walkarea.h>

namespace {
constexpr UINT_PTR kPollTimer = 1;

QColor Sys(int index) {
  const COLORREF c = ::GetSysColor(index);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QFont TipFont() {
  QFont f(QStringLiteral("Verdana"));
  f.setPointSize(10);
  return f;
}
}  // namespace

CPPToolTip::CPPToolTip() = default;

CPPToolTip::~CPPToolTip() {
  if (m_hWnd) DestroyWindow();
  m_rules.Clear();
}

long long CPPToolTip::Now() const {
  if (m_clock) return m_clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QWidget* CPPToolTip::CreateWidget(QWidget* parent) {
  auto* w = new platform::KernelWidget<QWidget>(parent);
  platform::MakeTranslucentWindow(w);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  m_pLabel = new QLabel(w);
  // Plain text, never markup: tips and notices may carry text from outside.
  m_pLabel->setTextFormat(Qt::PlainText);
  m_pLabel->setOpenExternalLinks(false);
  m_pLabel->setTextInteractionFlags(Qt::NoTextInteraction);
  m_pLabel->setFont(TipFont());
  QPalette pal = m_pLabel->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  m_pLabel->setPalette(pal);
  m_pLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  return w;
}

BOOL CPPToolTip::Create(CWnd* parent) {
  if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"CPPToolTip", L"", WS_POPUP, CRect(0, 0, 0, 0), parent, 0))
    return FALSE;
  // Like the system's tips, the balloon is a tooltip to the window manager
  // and never takes the mouse: shown by the pointer (the bag's items, the
  // member rows), framed or not, it would otherwise take the click or
  // double-click meant for the item under it.
  platform::MakeTipWindow(m_hWnd);
  const HWND self = m_hWnd;
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, GetWidget(),
                   [this, self](Qt::ApplicationState s) {
                     if (s != Qt::ApplicationActive && ::IsWindow(self)) {
                       m_rules.OnDeactivate();
                       Sync();
                     }
                   });
  return TRUE;
}

void CPPToolTip::AddTool(CWnd* window, const CString& text, const RECT* rect, UINT id) {
  if (!window) return;
  m_rules.AddTool(window->GetSafeHwnd(), text, rect, id);
  // An area of the window with a tip of its own is a place a user clicks.
  if (rect) platform::NoteWalkArea(window->GetSafeHwnd(), id, *rect, text.GetString());
}

void CPPToolTip::SetToolRect(CWnd* window, UINT id, const RECT& rect) {
  if (!window) return;
  m_rules.SetToolRect(window->GetSafeHwnd(), id, rect);
  for (const tips::ToolTipRules::Tool& tool : m_rules.tools())
    if (tool.owner == window->GetSafeHwnd() && tool.id == id)
      platform::NoteWalkArea(tool.owner, id, rect, tool.text.GetString());
}

bool CPPToolTip::IsTipVisible() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }

void CPPToolTip::RelayEvent(MSG* msg) {
  if (!msg) return;
  switch (msg->message) {
    case WM_MOUSEMOVE: {
      POINT client{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
      POINT screen = client;
      ::ClientToScreen(msg->hwnd, &screen);
      CRect rc;
      ::GetClientRect(msg->hwnd, &rc);
      const int tool = m_rules.HitTest(msg->hwnd, client, SIZE{rc.Width(), rc.Height()});
      bool overTip = msg->hwnd == m_hWnd && m_hWnd;
      if (!overTip && IsTipVisible()) {
        CRect tip;
        GetWindowRect(&tip);
        overTip = tip.PtInRect(screen) != FALSE;
      }
      m_rules.OnMouseMove(tool, screen, overTip, Now());
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      m_rules.OnDismissInput();
      break;
    default:
      return;
  }
  Sync();
}

void CPPToolTip::ShowNotice(POINT screen, const CString& text) {
  m_rules.ShowNotice(screen, text);
  Sync();
}

void CPPToolTip::HideTooltip() {
  if (m_rules.shown() == tips::ToolTipRules::Shown::None) return;
  m_rules.Hide();
  Sync();
}

void CPPToolTip::Poll() {
  const long long now = Now();
  // Under an open pop-up (a menu, a drop-down list) the tool hears no rest:
  // its tip waits until the pop-up has gone.
  if (m_rules.pending() && !platform::HoverReaches(m_rules.pendingOwner())) {
    m_rules.HoldPending(now);
    m_heldUnderPopup = true;
  } else if (m_heldUnderPopup) {
    m_heldUnderPopup = false;
    // The pointer went on inside the pop-up, unseen by the tool: its tip
    // comes only when the pointer rests on the tool's area still.
    if (m_rules.pending() && !PointerOnPendingTool()) m_rules.DropPending();
  }
  if (m_rules.Tick(now)) Sync();
}

bool CPPToolTip::PointerOnPendingTool() const {
  const HWND owner = m_rules.pendingOwner();
  POINT at{0, 0};
  if (!owner || !::GetCursorPos(&at)) return false;
  ::ScreenToClient(owner, &at);
  CRect rc;
  ::GetClientRect(owner, &rc);
  return rc.PtInRect(at) && m_rules.HitTest(owner, at, SIZE{rc.Width(), rc.Height()}) == m_rules.pendingTool();
}

void CPPToolTip::Sync() {
  if (!m_hWnd) return;  // no window: tools are kept, nothing is shown
  const bool wantTimer = m_rules.pending() || m_rules.shown() == tips::ToolTipRules::Shown::Hover;
  if (wantTimer != m_bTimer) {
    if (wantTimer)
      SetTimer(kPollTimer, 50, nullptr);
    else
      KillTimer(kPollTimer);
    m_bTimer = wantTimer;
  }
  if (m_rules.shown() == tips::ToolTipRules::Shown::None) {
    ShowWindow(SW_HIDE);
    return;
  }
  const QString text = m_rules.text().ToQString();
  m_pLabel->setText(text);
  const QSize textSize = m_pLabel->sizeHint();
  const SIZE body{textSize.width() + 2 * tips::kPpMargin, textSize.height() + 2 * tips::kPpMargin};
  const QRect desk =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry() : QRect(0, 0, 1920, 1080);
  const RECT screen{desk.left(), desk.top(), desk.right() + 1, desk.bottom() + 1};
  const POINT anchor = m_rules.anchor();
  POINT pointer{0, 0};
  ::GetCursorPos(&pointer);
  m_placement = tips::PlaceBalloonClearOf(anchor, body, screen, pointer);
  // The window holds the box, its pointer and the shadow.
  const RECT& b = m_placement.body;
  const int top = m_placement.below ? anchor.y : b.top;
  const int bottom = (m_placement.below ? b.bottom : anchor.y + 1) + tips::kPpShadow;
  const int left = std::min<int>(b.left, anchor.x);
  const int right = std::max<int>(b.right, anchor.x + 1) + tips::kPpShadow;
  const int bodyY = m_placement.below ? tips::kPpPointerLength : 0;
  m_pLabel->setGeometry(b.left - left + tips::kPpMargin, bodyY + tips::kPpMargin, textSize.width(), textSize.height());
  m_origin = POINT{left, top};
  ::SetWindowPos(m_hWnd, nullptr, left, top, right - left, bottom - top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  Invalidate(FALSE);
}

void CPPToolTip::OnPaint() {
  // Validates. The paint DC puts its buffer on the window when it ends, over
  // everything painted before: it ends before the balloon is drawn.
  { CPaintDC dc(this); }
  QWidget* w = GetWidget();
  if (!w || m_rules.shown() == tips::ToolTipRules::Shown::None) return;
  // Drawn where the window was put, the text label's frame: a window
  // manager that moved the window must not move the box off the text.
  const POINT wr{m_origin.x, m_origin.y};
  const RECT& b = m_placement.body;
  const QRectF body(b.left - wr.x + 0.5, b.top - wr.y + 0.5, b.right - b.left - 1, b.bottom - b.top - 1);
  const POINT a = m_rules.anchor();
  const QPointF tip(a.x - wr.x, a.y - wr.y);
  // The pointer's base begins 16 pixels in from the end nearest the anchor.
  const double baseY = m_placement.below ? body.top() : body.bottom();
  double baseX = m_placement.pointerRight ? body.right() - tips::kPpPointerInset - tips::kPpPointerWidth
                                          : body.left() + tips::kPpPointerInset;
  if (m_placement.centred) baseX = tip.x() - tips::kPpPointerWidth / 2.0;
  baseX = std::clamp(baseX, body.left() + 8, body.right() - 8 - tips::kPpPointerWidth);
  QPainterPath path;
  path.addRoundedRect(body, tips::kPpCorner / 2.0, tips::kPpCorner / 2.0);
  QPolygonF pointer;
  pointer << QPointF(baseX, baseY) << tip << QPointF(baseX + tips::kPpPointerWidth, baseY);
  QPainterPath pointerPath;
  pointerPath.addPolygon(pointer);
  pointerPath.closeSubpath();
  path = path.united(pointerPath);
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(w->rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // A soft shadow: the shape laid down a few times, wider and fainter.
  for (int i = 0; i < 4; ++i) {
    p.setPen(QPen(QColor(0, 0, 0, 18), 1 + 2 * i));
    p.setBrush(QColor(0, 0, 0, 14));
    p.drawPath(path.translated(tips::kPpShadow, tips::kPpShadow));
  }
  p.setPen(QPen(Sys(COLOR_INFOTEXT), 1));
  p.setBrush(Sys(COLOR_INFOBK));
  p.drawPath(path);
}

void CPPToolTip::OnShowWindow(BOOL show, UINT status) {
  if (!show && status == SW_PARENTCLOSING) {
    m_rules.OnDismissInput();
    Sync();  // hides the window for good
    return;
  }
  CWnd::OnShowWindow(show, status);
}

void CPPToolTip::OnTimer(UINT_PTR id) {
  if (id == kPollTimer) Poll();
}

void CPPToolTip::OnDestroy() {
  KillTimer(kPollTimer);
  m_bTimer = false;
  m_rules.Clear();
  CWnd::OnDestroy();
}
