/*
 * Shows three pages in the order of their ids: a folder question, the copying and a closing page.
 * Entering the install page queues RunInstall, which copies on the user-interface thread and keeps
 * the outcome in result_. Success moves on to the finish page; failure puts the reason on the
 * folder page and restarts there. The caller reads result(), folder() and startClient()
 * afterwards.
 */
#include "wizard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizardPage>

#include "skin_palette.h"

namespace palvex {

namespace {

// The install page is complete once the copying has ended.
class InstallPage : public QWizardPage {
 public:
  bool isComplete() const override { return done; }
  bool done = false;
};

}  // namespace

SetupWizard::SetupWizard(const SetupOptions& options, QString source) : options_(options), source_(std::move(source)) {
  setWindowTitle(QStringLiteral("morvia 安装向导"));
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnLastPage);
  setOption(QWizard::NoCancelButtonOnLastPage);
  setButtonText(QWizard::BackButton, QStringLiteral("< 上一步"));
  setButtonText(QWizard::NextButton, QStringLiteral("下一步 >"));
  setButtonText(QWizard::CancelButton, QStringLiteral("取消"));
  setButtonText(QWizard::FinishButton, QStringLiteral("完成"));

  auto* folderPage = new QWizardPage;
  folderPage->setTitle(QStringLiteral("选择安装位置"));
  folderPage->setSubTitle(QStringLiteral("morvia 将安装到下面的文件夹。"));
  // The edit field holds the folder from here on; folder() reads it, not options_.path.
  folderEdit_ = new QLineEdit(options.path.isEmpty() ? DefaultInstallFolder() : options.path);
  auto* browse = new QPushButton(QStringLiteral("浏览..."));
  browse->setObjectName(QStringLiteral("browse"));
  connect(browse, &QPushButton::clicked, this, [this] { ChooseFolder(); });
  auto* row = new QHBoxLayout;
  row->addWidget(folderEdit_);
  row->addWidget(browse);
  errorLabel_ = new QLabel;
  errorLabel_->setWordWrap(true);
  // The reason may quote a path; as plain text, a '<' in it is shown and not taken for markup.
  errorLabel_->setTextFormat(Qt::PlainText);
  // Padded to six digits, since a colour with leading zeros would otherwise come out short:
  // 0x00ff00 must give "00ff00", not "ff00".
  errorLabel_->setStyleSheet(QStringLiteral("color: #%1;").arg(skin_palette::kDanger, 6, 16, QLatin1Char('0')));
  errorLabel_->hide();
  auto* folderLayout = new QVBoxLayout(folderPage);
  folderLayout->addWidget(new QLabel(QStringLiteral("安装文件夹：")));
  folderLayout->addLayout(row);
  folderLayout->addWidget(errorLabel_);
  folderLayout->addStretch();
  // setPage makes the wizard the owner of the page, and the layouts make the page the parent of
  // the widgets, so the raw pointers kept as members are never deleted here.
  setPage(kFolderPage, folderPage);

  auto* installPage = new InstallPage;
  installPage->setTitle(QStringLiteral("正在安装"));
  progressBar_ = new QProgressBar;
  progressLabel_ = new QLabel;
  progressLabel_->setWordWrap(true);
  auto* installLayout = new QVBoxLayout(installPage);
  installLayout->addWidget(progressBar_);
  installLayout->addWidget(progressLabel_);
  installLayout->addStretch();
  setPage(kInstallPage, installPage);

  auto* finishPage = new QWizardPage;
  finishPage->setTitle(QStringLiteral("安装完成"));
  finishLabel_ = new QLabel;
  finishLabel_->setWordWrap(true);
  runBox_ = new QCheckBox(QStringLiteral("立即运行 morvia"));
  runBox_->setChecked(true);
  auto* finishLayout = new QVBoxLayout(finishPage);
  finishLayout->addWidget(finishLabel_);
  finishLayout->addWidget(runBox_);
  finishLayout->addStretch();
  setPage(kFinishPage, finishPage);

  // With a folder given and runauto, nothing is asked.
  setStartId(options.runAuto && !options.path.isEmpty() ? kInstallPage : kFolderPage);
}

// A relative entry is resolved against the working directory, and an empty one gives the working
// directory itself, so the result is absolute in either case.
QString SetupWizard::folder() const { return QDir(folderEdit_->text().trimmed()).absolutePath(); }

bool SetupWizard::startClient() const { return result_.ok && !result_.program.isEmpty() && runBox_->isChecked(); }

// isVisible() is also false while another page is in front, so a reason can be read only while the
// folder page is on screen.
QString SetupWizard::errorText() const { return errorLabel_->isVisible() ? errorLabel_->text() : QString(); }

void SetupWizard::ChooseFolder() {
  QFileDialog dialog(this, QStringLiteral("选择安装位置"), folderEdit_->text());
  dialog.setObjectName(QStringLiteral("folderDialog"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    folderEdit_->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
  }
}

void SetupWizard::reject() {
  if (currentId() != kFinishPage) {
    QMessageBox box(QMessageBox::Question, windowTitle(), QStringLiteral("安装尚未完成，确定要退出安装吗？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("confirmQuit"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("退出安装"));
    box.button(QMessageBox::No)->setText(QStringLiteral("继续安装"));
    box.setDefaultButton(QMessageBox::No);
    // Any answer but Yes keeps the wizard open, and No is the default button, so a stray Enter
    // does not quit.
    if (box.exec() != QMessageBox::Yes) return;
  }
  QWizard::reject();
}

void SetupWizard::initializePage(int id) {
  QWizard::initializePage(id);
  if (id == kInstallPage) {
    button(QWizard::BackButton)->setEnabled(false);
    // Queued so that the switch to this page is over before the copying starts. RunInstall itself
    // changes pages through restart() or next(), which must not happen in the middle of that
    // switch.
    QMetaObject::invokeMethod(
        this, [this] { RunInstall(); }, Qt::QueuedConnection);
  } else if (id == kFinishPage) {
    // Only a successful installation gets here; a failed one goes back to
    // the folder page.
    finishLabel_->setText(QStringLiteral("morvia 已安装到 %1。").arg(folder()));
    // Without a program there is nothing to start; startClient() tests the same condition, so the
    // hidden box's tick has no effect.
    runBox_->setVisible(!result_.program.isEmpty());
  }
}

void SetupWizard::RunInstall() {
  progressLabel_->setText(QStringLiteral("正在复制文件到 %1 ...").arg(folder()));
  result_ = Install(source_, folder(), DesktopEntryFolder(), [this](int done, int total) {
    progressBar_->setMaximum(total);
    progressBar_->setValue(done);
    // The copying keeps this thread busy, so the bar is repainted only if events are handled here.
    // Clicks and keys wait until the copying is over, so Cancel cannot interrupt it halfway.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  progressLabel_->setText(result_.ok ? QStringLiteral("文件已复制。") : result_.error);
  auto* installPage = static_cast<InstallPage*>(page(kInstallPage));
  if (!result_.ok) {
    // Back to the folder question with the reason, so that another folder
    // can be chosen (also when the run started with the folder given).
    errorLabel_->setText(QStringLiteral("安装失败：%1\n请选择其他文件夹后重试。").arg(result_.error));
    errorLabel_->show();
    installPage->done = false;
    // Must come before restart(), which goes to the start page. If that were still the install
    // page, a failing folder would be tried again and again without a question.
    setStartId(kFolderPage);
    restart();
    return;
  }
  errorLabel_->hide();
  installPage->done = true;
  // Makes the wizard ask isComplete() again; until then Next stays disabled on this page.
  emit installPage->completeChanged();
  next();
}

}  // namespace palvex
