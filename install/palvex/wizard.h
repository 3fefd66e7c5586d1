// The installation wizard's window: choose the folder, install, finish.
#pragma once

#include <QWizard>

#include "installation.h"
#include "setup_options.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace palvex {

class SetupWizard : public QWizard {
 public:
  SetupWizard(const SetupOptions& options, QString source);

  enum Page { kFolderPage, kInstallPage, kFinishPage };

  const InstallResult& result() const { return result_; }
  QString folder() const;
  bool startClient() const;
  // The reason of the last failed installation, shown on the folder page.
  QString errorText() const;

  // Cancel (or closing the window) asks before it quits, unless the
  // installation is done.
  void reject() override;

 protected:
  void initializePage(int id) override;

 private:
  void RunInstall();
  void ChooseFolder();

  SetupOptions options_;
  QString source_;
  InstallResult result_;
  QLineEdit* folderEdit_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLabel* finishLabel_ = nullptr;
  QCheckBox* runBox_ = nullptr;
};

}  // namespace palvex
