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

  const InstallResult& result() const { return result_; }
  QString folder() const;
  bool startClient() const;

 protected:
  void initializePage(int id) override;

 private:
  enum Page { kFolderPage, kInstallPage, kFinishPage };

  void RunInstall();

  SetupOptions options_;
  QString source_;
  InstallResult result_;
  QLineEdit* folderEdit_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLabel* finishLabel_ = nullptr;
  QCheckBox* runBox_ = nullptr;
};

}  // namespace palvex
