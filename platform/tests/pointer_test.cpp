// The pointer's place as the program's windows hear it: GetCursorPos and
// WindowFromPoint answer from the pointer events of the window the pointer is
// in, and ask the window system once it has left (the application is made by
// window_test.cpp's environment).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <platform/window.h>

namespace {

void Settle() {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

POINT CursorPos() {
  POINT p{-1, -1};
  EXPECT_TRUE(::GetCursorPos(&p));
  return p;
}

TEST(Pointer, ThePlaceComesFromTheWindowThatHoldsThePointerUntilItLeaves) {
  QWidget top;
  top.setGeometry(100, 100, 200, 150);
  QWidget child(&top);
  child.setGeometry(30, 40, 50, 50);
  const HWND childHandle = platform::HandleFromWidget(&child);
  top.show();
  ASSERT_TRUE(top.windowHandle());
  // The pointer put elsewhere, where nothing of ours hears it (also away
  // from any window an earlier test of this program left it in).
  ::SetCursorPos(900, 700);
  Settle();
  EXPECT_EQ(CursorPos().x, QCursor::pos().x());
  const QPoint origin = top.mapToGlobal(QPoint(0, 0));
  QWindow* window = top.windowHandle();

  // The window system tells the window the pointer came in and moved.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(origin + QPoint(5, 5)));
  QApplication::sendEvent(window, &enter);
  const QPoint inChild = origin + QPoint(40, 50);
  QMouseEvent move(QEvent::MouseMove, QPointF(40, 50), QPointF(inChild), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(window, &move);
  POINT p = CursorPos();
  EXPECT_EQ(p.x, inChild.x());
  EXPECT_EQ(p.y, inChild.y());
  EXPECT_EQ(::WindowFromPoint(p), childHandle);

  // A button held down: the window hears every move, also outside it.
  const QPoint outside = origin + QPoint(260, 10);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 50), QPointF(inChild), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(window, &press);
  QMouseEvent drag(QEvent::MouseMove, QPointF(260, 10), QPointF(outside), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drag);
  p = CursorPos();
  EXPECT_EQ(p.x, outside.x());
  EXPECT_EQ(p.y, outside.y());
  // Let go outside: from there on the window system is asked.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(260, 10), QPointF(outside), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(window, &release);
  p = CursorPos();
  EXPECT_EQ(p.x, QCursor::pos().x());
  EXPECT_EQ(p.y, QCursor::pos().y());

  // In again, then out: the window system is asked again.
  QApplication::sendEvent(window, &enter);
  QApplication::sendEvent(window, &move);
  EXPECT_EQ(CursorPos().x, inChild.x());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window, &leave);
  p = CursorPos();
  EXPECT_EQ(p.x, QCursor::pos().x());
  EXPECT_EQ(p.y, QCursor::pos().y());

  // Hidden under the pointer, the window holds it no more either.
  QApplication::sendEvent(window, &enter);
  QApplication::sendEvent(window, &move);
  EXPECT_EQ(CursorPos().x, inChild.x());
  top.hide();
  EXPECT_EQ(CursorPos().x, QCursor::pos().x());
}

// A widget that draws through a window never shown passes it the pointer's
// events it gets: that window holds nothing, and the leave of the shown
// window the pointer was in still ends what it heard.
TEST(Pointer, AWindowNeverShownHoldsNothing) {
  QWidget top;
  top.setGeometry(100, 100, 200, 150);
  top.show();
  ASSERT_TRUE(top.windowHandle());
  ::SetCursorPos(900, 700);
  Settle();
  QWindow unseen;  // as a web page's view draws through
  unseen.setGeometry(0, 0, 200, 150);
  const QPoint origin = top.mapToGlobal(QPoint(0, 0));
  QWindow* window = top.windowHandle();
  const QPoint in = origin + QPoint(40, 50);
  QEnterEvent enter(QPointF(40, 50), QPointF(40, 50), QPointF(in));
  QMouseEvent move(QEvent::MouseMove, QPointF(40, 50), QPointF(in), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  for (QWindow* told : {window, &unseen}) {
    QApplication::sendEvent(told, &enter);
    QApplication::sendEvent(told, &move);
  }
  EXPECT_EQ(CursorPos().x, in.x());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window, &leave);
  const POINT p = CursorPos();
  EXPECT_EQ(p.x, QCursor::pos().x());
  EXPECT_EQ(p.y, QCursor::pos().y());
}

}  // namespace
