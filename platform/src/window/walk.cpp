/*
 * Keeps a tab-separated record of clicks and of where their messages go, and writes a snapshot of
 * the controls on screen when asked. WalkBeforeDispatch pushes a clicked control on a per-thread
 * stack and WalkAfterDispatch pops it, so what is dispatched or posted in between is charged to
 * the innermost click. A timer set by StartWalkLedger polls for the request and builds the
 * snapshot from the handle table and from the areas NoteWalkArea stored. The ledger's path is read
 * from the environment once, so the first use decides whether recording is on.
 */
#include "walk.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <platform/walkarea.h>

#include "kernel.h"

namespace platform::detail {

namespace {

// The first call settles the answer for the whole process. An empty variable counts as unset, so
// null means the ledger is off.
const char* LedgerPath() {
  static const char* path = [] {
    const char* p = std::getenv("MORVIA_WALK_LEDGER");
    return p && *p ? p : nullptr;
  }();
  return path;
}

// Opened for appending on first use and kept open. If the open fails the null is kept too, and
// Write then drops its lines quietly.
std::FILE* Ledger() {
  static std::FILE* file = LedgerPath() ? std::fopen(LedgerPath(), "a") : nullptr;
  return file;
}

// The controls whose click is being handled on this thread, innermost last.
thread_local std::vector<HWND> t_clicks;

// Names the code behind a handle: "gone" when the table no longer has it, "widget:" and the Qt
// class when no owner object is set, else the owner's C++ class.
std::string ClassOf(HWND hwnd) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e) return "gone";
  if (!e->owner) return std::string("widget:") + (e->widget ? e->widget->metaObject()->className() : "?");
  const char* raw = typeid(*e->owner).name();
  int status = 0;
  // The demangler returns memory from malloc, so the deleter must be free and not delete. When it
  // fails the mangled name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : raw;
}

unsigned long Key(HWND hwnd) { return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hwnd)); }

void Write(const QString& line) {
  std::FILE* f = Ledger();
  if (!f) return;
  std::fprintf(f, "%s\n", line.toUtf8().constData());
  // Flushed line by line, so another process can follow the ledger and a later crash does not lose
  // what was written.
  std::fflush(f);
}

bool IsChild(HWND hwnd) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  return e && !e->topLevel && e->widget && !e->widget->isWindow();
}

// Tabs part the fields and a line break ends a record, so text from a control must hold neither:
// "a\tb" becomes "a b".
QString Flat(QString text) {
  return text.replace(QLatin1Char('\t'), QLatin1Char(' '))
      .replace(QLatin1Char('\n'), QLatin1Char(' '))
      .replace(QLatin1Char('\r'), QLatin1Char(' '));
}

// Where a click reaches the control: its centre, else the centre of the part
// of it no other widget covers; none when it is covered wholly.
bool ClickPoint(QWidget* w, QPoint* at) {
  const QRect inside = w->rect();
  const QRegion open = w->visibleRegion();
  // With a control 100 by 20 whose left half is covered, the centre (49, 9) fails and the open
  // part, x from 50 to 99, gives (74, 9). That second point is tested too, as the middle of a
  // bounding box can itself be covered.
  for (const QPoint local : {inside.center(), open.boundingRect().center()}) {
    const QPoint global = w->mapToGlobal(local);
    QWidget* hit = QApplication::widgetAt(global);
    // A hit on a widget inside the control counts as the control. isAncestorOf is false for the
    // widget itself, hence the separate comparison.
    if (hit && (hit == w || w->isAncestorOf(hit))) {
      *at = global;
      return true;
    }
  }
  return false;
}

struct Area {
  // In the control's own coordinates; WriteSnapshot maps it to the screen, so it stays right when
  // the window moves.
  RECT place;
  std::wstring tip;
};
// The noted areas by control and id (UI thread only).
std::map<std::pair<HWND, UINT>, Area>& Areas() {
  static std::map<std::pair<HWND, UINT>, Area> areas;
  return areas;
}

// Builds the columns shared by all snapshot lines, so their order is the file format. The handle
// must be in the table, since its entry is used without a test; the callers look it up first.
QStringList Fields(HWND h, UINT id, QWidget* w, const QRect& place, QPoint at, const QString& text,
                   const QString& tip) {
  WindowEntry* e = HandleTable::Get().Find(h);
  const QString kind = QString::fromStdWString(e->className);
  return {QStringLiteral("control"),
          QString::number(Key(h)),
          QString::number(static_cast<long long>(id)),
          QString::fromStdString(ClassOf(h)),
          QString::fromLatin1(w->metaObject()->className()),
          kind.isEmpty() ? QStringLiteral("-") : Flat(kind),
          QString::number(static_cast<unsigned long long>(e->style), 16),
          QString::number(static_cast<unsigned long long>(w->window()->winId())),
          QString::number(place.x()),
          QString::number(place.y()),
          QString::number(place.width()),
          QString::number(place.height()),
          QString::number(at.x()),
          QString::number(at.y()),
          Flat(text),
          Flat(tip)};
}

// "<ledger>.snap": one line a visible, enabled control that a click reaches,
// then one a noted area of such a control whose centre a click reaches.
void WriteSnapshot() {
  const QString snap = QString::fromLocal8Bit(LedgerPath()) + QStringLiteral(".snap");
  // Written under another name and renamed at the end, so a reader does not meet a half-written
  // ".snap".
  QFile out(snap + QStringLiteral(".part"));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  for (HWND h : HandleTable::Get().All()) {
    WindowEntry* e = HandleTable::Get().Find(h);
    if (!e || !e->widget || e->topLevel || e->widget->isWindow()) continue;
    QWidget* w = e->widget;
    if (!w->isVisible() || !w->isEnabled() || !w->window()->isVisible()) continue;
    QPoint at;
    if (!ClickPoint(w, &at)) continue;
    const QRect place(w->mapToGlobal(QPoint(0, 0)), w->size());
    const QString line =
        Fields(h, static_cast<UINT>(e->id), w, place, at, QString::fromStdWString(WidgetText(w)), w->toolTip())
            .join(QLatin1Char('\t')) +
        QLatin1Char('\n');
    out.write(line.toUtf8());
  }
  for (const auto& [key, area] : Areas()) {
    // Noted areas are not removed with their control, so one whose handle has left the table is
    // skipped here.
    WindowEntry* e = HandleTable::Get().Find(key.first);
    if (!e || !e->widget || e->topLevel || e->widget->isWindow()) continue;
    QWidget* w = e->widget;
    if (!w->isVisible() || !w->isEnabled() || !w->window()->isVisible()) continue;
    // RECT's right and bottom lie just outside the area, while QRect takes a width and height:
    // left 10 and right 30 give width 20.
    const QRect local(area.place.left, area.place.top, area.place.right - area.place.left,
                      area.place.bottom - area.place.top);
    if (local.isEmpty() || !w->rect().contains(local.center())) continue;
    const QPoint at = w->mapToGlobal(local.center());
    QWidget* hit = QApplication::widgetAt(at);
    if (!hit || (hit != w && !w->isAncestorOf(hit))) continue;
    const QString line = Fields(key.first, key.second, w, QRect(w->mapToGlobal(local.topLeft()), local.size()), at,
                                QString(), QString::fromStdWString(area.tip))
                             .join(QLatin1Char('\t')) +
                         QLatin1Char('\n');
    out.write(line.toUtf8());
  }
  // Which control has the keyboard: "focus" and the fields of a control
  // (its place, its text), none while no window of the program has it.
  if (QWidget* focus = QApplication::focusWidget()) {
    // The focus may sit in an inner Qt widget without a handle of its own, so an enclosing one may
    // stand for it.
    const HWND h = HandleOfWidgetOrAncestor(focus);
    WindowEntry* e = h ? HandleTable::Get().Find(h) : nullptr;
    if (e && e->widget) {
      QWidget* w = e->widget;
      const QRect place(w->mapToGlobal(QPoint(0, 0)), w->size());
      // The centre is given without a hit test: this line tells where the focus is, not where a
      // click would land.
      QStringList fields = Fields(h, static_cast<UINT>(e->id), w, place, place.center(),
                                  QString::fromStdWString(WidgetText(w)), w->toolTip());
      fields[0] = QStringLiteral("focus");
      out.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    }
  }
  out.close();
  // QFile::rename does not replace an existing file, so the old snapshot has to go first.
  QFile::remove(snap);
  QFile::rename(snap + QStringLiteral(".part"), snap);
}

}  // namespace

bool WalkLedgerOn() { return LedgerPath() != nullptr; }

void StartWalkLedger() {
  static bool started = false;
  if (started || !WalkLedgerOn() || !QCoreApplication::instance()) return;
  // Set only after the tests above, so a call made before the application object exists can be
  // repeated later.
  started = true;
  // The walk asks for a snapshot by making the file "<ledger>.ask".
  auto* watch = new QTimer(QCoreApplication::instance());
  const QString ask = QString::fromLocal8Bit(LedgerPath()) + QStringLiteral(".ask");
  QObject::connect(watch, &QTimer::timeout, watch, [ask] {
    if (!QFile::exists(ask)) return;
    WriteSnapshot();
    // Removed after the snapshot is in place, so the request's disappearance tells the asker that
    // the attempt is over.
    QFile::remove(ask);
  });
  watch->start(100);
}

void WalkBeforeDispatch(const Frame& frame) {
  if ((frame.message == WM_LBUTTONDOWN || frame.message == WM_LBUTTONUP) && IsChild(frame.hwnd)) {
    if (frame.message == WM_LBUTTONDOWN)
      Write(QStringLiteral("click\t%1\t%2").arg(Key(frame.hwnd)).arg(QString::fromStdString(ClassOf(frame.hwnd))));
    // Button down and button up are separate dispatches and both are pushed, but only the down
    // writes a "click" line, giving one line a click.
    t_clicks.push_back(frame.hwnd);
    return;
  }
  // Messages to the clicked control itself are no route. WM_COMMAND is left to WalkAfterDispatch,
  // which can tell whether it was handled.
  if (t_clicks.empty() || frame.hwnd == t_clicks.back() || frame.message == WM_COMMAND) return;
  if (frame.message >= WM_USER || frame.message == WM_NOTIFY)
    Write(QStringLiteral("route\t%1\t%2\t%3\tsent")
              .arg(Key(t_clicks.back()))
              .arg(frame.message)
              .arg(QString::fromStdString(ClassOf(frame.hwnd))));
}

void WalkAfterDispatch(const Frame& frame) {
  // Pops only what WalkBeforeDispatch pushed for this same control, which keeps nested clicks
  // paired.
  if ((frame.message == WM_LBUTTONDOWN || frame.message == WM_LBUTTONUP) && !t_clicks.empty() &&
      t_clicks.back() == frame.hwnd) {
    t_clicks.pop_back();
    return;
  }
  if (frame.message != WM_COMMAND) return;
  // The control that sent the command: lParam for a control's notice, else
  // the control whose click is being handled (a menu's command has none).
  HWND source = reinterpret_cast<HWND>(frame.lParam);
  // An lParam that is no known handle is not taken as the sender; the innermost click is used
  // instead.
  if (!source || !HandleTable::Get().Find(source)) source = t_clicks.empty() ? nullptr : t_clicks.back();
  if (!source) return;
  Write(QStringLiteral("route\t%1\t%2\t%3\t%4")
            .arg(Key(source))
            .arg(frame.message)
            .arg(QString::fromStdString(ClassOf(frame.hwnd)))
            .arg(frame.commandDefaulted ? QStringLiteral("unhandled") : QStringLiteral("handled")));
}

void WalkPosted(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (t_clicks.empty() || hwnd == t_clicks.back()) return;
  // Of the messages below WM_USER only these three count; WM_CLOSE is among them because a click
  // often closes a window by posting it.
  if (message < WM_USER && message != WM_COMMAND && message != WM_NOTIFY && message != WM_CLOSE) return;
  Write(QStringLiteral("route\t%1\t%2\t%3\tposted")
            .arg(Key(t_clicks.back()))
            .arg(message)
            .arg(QString::fromStdString(ClassOf(hwnd))));
}

}  // namespace platform::detail

namespace platform {

void NoteWalkArea(HWND control, UINT id, const RECT& area, const std::wstring& tip) {
  if (!detail::WalkLedgerOn() || !control) return;
  // Keyed by control and id, so noting the same pair again replaces its place and tip.
  detail::Areas()[{control, id}] = detail::Area{area, tip};
}

}  // namespace platform
