// The installer's borderless progress window: a nine-piece frame, an
// animation advancing every 100 ms and the percentage of the extraction.
#pragma once

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarnel {

class ResourceFile;

// "正在提取安装资源(25%)，请稍候..." for 25.
QString ProgressText(int percent);

// Cuts an animation into frames: every frame of an animated image, or the
// square frames of a horizontal strip. The colour RGB(254,254,254) becomes
// transparent.
std::vector<QPixmap> AnimationFrames(const QByteArray& data);

class ProgressWindow : public QWidget {
 public:
  // startWorker runs once the window is up.
  ProgressWindow(const ResourceFile* resources, std::function<void()> startWorker);

  // The worker's posted messages (hide, end, percentage).
  void HandleMessage(unsigned message, std::uintptr_t wParam);

  int percent() const { return percent_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PaintFrame(class QPainter& painter) const;

  std::function<void()> startWorker_;
  QPixmap frame_;
  std::vector<QPixmap> animation_;
  std::size_t frameIndex_ = 0;
  int percent_ = 0;
  int timerId_ = 0;
  bool ended_ = false;
  QFont font_;
};

}  // namespace tarnel
