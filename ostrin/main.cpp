// The crash reporter: started by the client's crash handler with one
// argument ("pid=..;tid=..;...;reporturl=.."), it shows the report the
// handler wrote and sends it when the user agrees.
#include <QApplication>
#include <QStringList>

#include "CrashReport.h"
#include "CrashReportWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Ostrin"));
  const QStringList args = QCoreApplication::arguments();
  const QMap<QString, QString> fields = ostrin::ParseCommandLine(args.size() > 1 ? args.at(1) : QString());
  const QString report = ostrin::LastReport(ostrin::ReadReportFile(ostrin::DefaultReportPath()));
  ostrin::CrashReportWindow window(fields, report);
  window.show();
  return app.exec();
}
