// The progress window: its text, its animation frames and its messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "progress_window.h"
#include "resources.h"
#include "worker.h"

namespace {

QByteArray Png(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data;
}

TEST(TarnelWindow, ShowsThePercentageAndCutsTheAnimation) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  EXPECT_EQ(tarnel::ProgressText(25), QString::fromUtf8("正在提取安装资源(25%)，请稍候..."));

  // A strip of three square frames on the transparent colour, one dot each.
  QImage strip(30, 10, QImage::Format_RGB32);
  strip.fill(QColor(254, 254, 254));
  for (int f = 0; f < 3; ++f) strip.setPixelColor(f * 10 + f, 5, QColor(200, 0, 0));
  const auto frames = tarnel::AnimationFrames(Png(strip));
  ASSERT_EQ(frames.size(), 3u);
  const QImage second = frames[1].toImage();
  EXPECT_EQ(second.size(), QSize(10, 10));
  EXPECT_EQ(qAlpha(second.pixel(0, 0)), 0);
  EXPECT_EQ(second.pixelColor(1, 5), QColor(200, 0, 0));
  EXPECT_TRUE(tarnel::AnimationFrames(QByteArray("not a picture")).empty());

  bool started = false;
  tarnel::ProgressWindow window(nullptr, [&started] { started = true; });
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("安装向导"));
  window.show();
  EXPECT_TRUE(started);
  window.HandleMessage(tarnel::kSetPercentage, 75);
  EXPECT_EQ(window.percent(), 75);
  EXPECT_FALSE(window.close());  // the user cannot close it while the worker runs
  window.HandleMessage(tarnel::kHideWindow, 0);
  EXPECT_FALSE(window.isVisible());
  window.grab();  // paints without pictures

  // With the pictures the build draws, for a look at the result.
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/with-pictures";
  ASSERT_TRUE(
      tarnel::WriteResourceFile(TARNEL_PROGRAM, {{"BITMAP", 132, TARNEL_FRAME}, {"GIF", 134, TARNEL_ANIMATION}}, file));
  tarnel::ResourceFile resources;
  ASSERT_TRUE(resources.Open(file));
  tarnel::ProgressWindow pictured(&resources, {});
  pictured.show();
  pictured.HandleMessage(tarnel::kSetPercentage, 42);
  QDir().mkpath(MORVIA_SHOTS_DIR);
  EXPECT_TRUE(pictured.grab().save(MORVIA_SHOTS_DIR "/tarnel-progress.png"));
  pictured.HandleMessage(tarnel::kEndWindow, 0);
}

}  // namespace
