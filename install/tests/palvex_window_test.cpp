// The wizard's window: Qt's own texts in Chinese, Cancel asking first, a
// failed installation going back to the folder question, and the skin's
// colours shared with the installer's window. Pictures go to build/shots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

#include "appearance.h"
#include "wizard.h"

namespace fs = std::filesystem;

namespace {

// Runs check on the modal window that opens next, then closes it.
void OnNextModal(std::function<void(QWidget*)> check) {
  // The callers block inside click() while the modal window runs its own event loop, so this must
  // be armed before the click; the timer then ticks in that inner loop every 20 ms until a modal
  // window is active. The check has to end the window itself, by closing it or pressing one of its
  // buttons, or the click does not return.
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, check] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopped before check runs, since check may process events and a second tick would call it
      // again. The timer is deleted later because this lambda runs from its signal and is owned by
      // its connection.
      timer->stop();
      timer->deleteLater();
      check(modal);
    }
  });
  timer->start();
}

void Shot(QWidget& widget, const char* name) {
  QDir().mkpath(MORVIA_SHOTS_DIR);
  widget.grab().save(QStringLiteral(MORVIA_SHOTS_DIR "/%1.png").arg(QLatin1String(name)));
}

bool HasChinese(const QString& text) {
  // One character from U+4E00 to U+9FFF is enough, so mixed text passes, while Latin letters or
  // punctuation alone do not.
  return text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
}

// The skin palette's colour of that name, read from the file itself.
QColor PaletteColour(const QString& name) {
  QFile file(QStringLiteral(SKIN_PALETTE_FILE));
  // An unreadable file gives an invalid colour, the same as a name that is not found.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  // The anchor and the "=" make the name match whole: "accent" takes "accent = #102030" but not
  // "accent2 = #102030". The name goes into the pattern unescaped, so it must hold no regex
  // characters.
  const QRegularExpression line(QStringLiteral("^%1\\s*=\\s*(#[0-9a-fA-F]{6})").arg(name));
  while (!file.atEnd()) {
    const auto match = line.match(QString::fromUtf8(file.readLine()).trimmed());
    if (match.hasMatch()) return QColor(match.captured(1));
  }
  return {};
}

class PalvexWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Has to precede the QApplication, which picks its platform on construction; a platform set
    // from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlast this function.
    static int argc = 1;
    static char name[] = "palvex_window_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    palvex::ApplyLook(app_);
  }
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    source_ = root_ + "/install/app";
    fs::create_directories(source_);
    std::ofstream(source_ + "/morvia") << "#!/bin/sh\n";
    // Keeps whatever honours XDG_DATA_HOME inside the temporary folder, away from the user's own
    // data.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root_ + "/data"));
  }

  static QApplication* app_;
  QTemporaryDir dir_;
  std::string root_, source_;
};
QApplication* PalvexWindow::app_ = nullptr;

TEST_F(PalvexWindow, FolderDialogSpeaksChinese) {
  palvex::SetupWizard wizard({}, QString::fromStdString(source_));
  wizard.show();
  Shot(wizard, "palvex-folder");
  QString lookIn, cancel;
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog) {
      // The label is found by the object name it has in Qt's own dialog; if it is not found,
      // lookIn stays empty and the expectation below fails.
      if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))) lookIn = label->text();
      for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->isVisible() && !button->text().isEmpty()) cancel += button->text() + QLatin1Char(' ');
      }
      Shot(*dialog, "palvex-folder-dialog");
    }
    // Outside the if, so that an unexpected kind of window is closed too and the test fails
    // instead of hanging.
    modal->close();
  });
  wizard.findChild<QPushButton*>(QStringLiteral("browse"))->click();
  EXPECT_TRUE(HasChinese(lookIn)) << lookIn.toStdString();
  EXPECT_TRUE(HasChinese(cancel)) << cancel.toStdString();
}

TEST_F(PalvexWindow, CancelAsksBeforeItQuits) {
  palvex::SetupWizard wizard({}, QString::fromStdString(source_));
  wizard.show();
  QString question;
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_TRUE(box);
    question = box->text();
    box->button(QMessageBox::No)->click();
  });
  wizard.button(QWizard::CancelButton)->click();
  EXPECT_TRUE(HasChinese(question)) << question.toStdString();
  EXPECT_TRUE(wizard.isVisible());

  OnNextModal([](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click(); });
  wizard.button(QWizard::CancelButton)->click();
  EXPECT_FALSE(wizard.isVisible());
}

// Told to install into a folder that cannot be made, the wizard comes back
// to the folder question with the reason in Chinese; another folder then
// installs.
TEST_F(PalvexWindow, FailedInstallationGoesBackToTheFolder) {
  // A plain file where the path needs a folder: "file/morvia" cannot be created below it.
  std::ofstream(root_ + "/file") << "x";
  palvex::SetupOptions options;
  options.path = QString::fromStdString(root_ + "/file/morvia");
  options.runAuto = true;
  palvex::SetupWizard wizard(options, QString::fromStdString(source_));
  wizard.show();
  // Bounded to 200 rounds of about 10 ms, roughly two seconds at most, so a wizard that reports
  // nothing fails the expectations rather than looping forever.
  for (int i = 0; i < 200 && wizard.errorText().isEmpty(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(wizard.currentId(), palvex::SetupWizard::kFolderPage);
  EXPECT_TRUE(wizard.errorText().contains(QString::fromUtf8("路径中有一部分不是文件夹")))
      << wizard.errorText().toStdString();
  Shot(wizard, "palvex-failed");

  wizard.findChild<QLineEdit*>()->setText(QString::fromStdString(root_ + "/good"));
  wizard.next();
  for (int i = 0; i < 200 && wizard.currentId() != palvex::SetupWizard::kFinishPage; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(wizard.currentId(), palvex::SetupWizard::kFinishPage);
  EXPECT_TRUE(wizard.result().ok);
  // The reason shown for the first attempt must be gone once the second succeeds.
  EXPECT_TRUE(wizard.errorText().isEmpty());
  EXPECT_TRUE(fs::exists(root_ + "/good/morvia"));
  Shot(wizard, "palvex-finished");
}

// The wizard, the installer's pictures and the client's skin: one palette.
TEST_F(PalvexWindow, SharesTheSkinPalette) {
  const QColor accent = PaletteColour(QStringLiteral("accent"));
  // Checked first because a missing entry gives an invalid colour, which would make the
  // comparisons below meaningless.
  ASSERT_TRUE(accent.isValid());
  EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), accent);
  EXPECT_EQ(palvex::SkinPalette().color(QPalette::Base), PaletteColour(QStringLiteral("body")));

  const QImage frame(QStringLiteral(TARNEL_FRAME));
  ASSERT_FALSE(frame.isNull());
  // Sampled at half the width, clear of the border that the next line reads in column 0.
  EXPECT_EQ(frame.pixelColor(frame.width() / 2, 1), accent);  // the band along the top
  EXPECT_EQ(frame.pixelColor(0, frame.height() / 2), PaletteColour(QStringLiteral("border")));
}

}  // namespace
