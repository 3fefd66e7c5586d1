// The crash reporter: reading the handler's command line and report, and the
// real window against the local service, which stores a report only when
// the user agrees to send it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <filesystem>
#include <fstream>

#include "CrashReport.h"
#include "CrashReportWindow.h"
#include "ServiceProcess.h"

namespace {

namespace fs = std::filesystem;
using service_test::ServiceProcess;

// 53 dashes and a CRLF: the frame line that both opens and closes a sample report, so a whole
// report holds it twice.
const QString kDashes = QString(53, QLatin1Char('-')) + QStringLiteral("\r\n");

// Builds one complete report between two frame lines. The call to arg() applies only to the long
// literal before it and fills both %1 places, so process and thread show the same id. Tests pass
// different ids to tell two otherwise equal reports apart.
QString SampleReport(const QString& pid) {
  return kDashes + QStringLiteral("Time of Exception: 10:11:12.013 13/12/2026 (D/M/Y)\r\n") +
         QStringLiteral("Exception Code: 0x0000000B (SIGSEGV, code 1)\r\n") +
         QStringLiteral(
             "Process ID: %1\r\n\r\nThreads:\r\n  Thread ID: %1\r\n\r\nModules:\r\n Name: morvia\r\n"
             "\r\nRegisters:\r\n RAX    0000000000000000\r\n\r\nCall Stack:\r\n 0x4010 [.text]:0x10 "
             "/opt/morvia/morvia main+10\r\n  Variables\r\n\r\n")
             .arg(pid) +
         kDashes;
}

// QApplication keeps a reference to its argc, so the variable has to live as long as the
// application does; a local in SetUpTestSuite would not.
int argcZero = 0;

class Ostrin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The windows need an application object and Qt allows only one per process, so an existing
    // one is reused. It is never deleted and serves until the process ends.
    if (!QApplication::instance()) new QApplication(argcZero, nullptr);
  }
};

TEST_F(Ostrin, CommandLineFieldsAreReadInTheHandlersOrder) {
  const auto fields = ostrin::ParseCommandLine(
      "pid=4242;tid=4243;excaddr=-140;param=;apppath=/opt/morvia/morvia;useridx=20001;dumpmodule=liblobby.so;"
      "reporturl=http://127.0.0.1:7180/dumpreport.aspx?a=1;b=2");
  EXPECT_EQ(fields.value("pid"), "4242");
  EXPECT_EQ(fields.value("tid"), "4243");
  EXPECT_EQ(fields.value("excaddr"), "-140");
  EXPECT_EQ(fields.value("param"), "");
  EXPECT_EQ(fields.value("apppath"), "/opt/morvia/morvia");
  EXPECT_EQ(fields.value("useridx"), "20001");
  EXPECT_EQ(fields.value("dumpmodule"), "liblobby.so");
  // The address keeps its own '=' and ';': "b=2" stays part of reporturl and does not become a
  // field named b.
  EXPECT_EQ(fields.value("reporturl"), "http://127.0.0.1:7180/dumpreport.aspx?a=1;b=2");
  EXPECT_TRUE(ostrin::ParseCommandLine("").isEmpty());
  // Text without a '=' gives no entry at all, not a key with an empty value.
  EXPECT_TRUE(ostrin::ParseCommandLine("garbage without fields").isEmpty());
}

TEST_F(Ostrin, OnlyAnHttpReportAddressIsPostedTo) {
  QMap<QString, QString> fields{{"pid", "7"}, {"useridx", "20001"}, {"dumpmodule", "lib a.so"}};
  // No address, two schemes other than http, http without a host, and plain text: each must give
  // an invalid QUrl, which is how ReportPostUrl says there is nowhere to post.
  for (const char* bad : {"", "file:///etc/passwd", "ftp://127.0.0.1/x", "http://", "not a url"}) {
    fields["reporturl"] = bad;
    EXPECT_FALSE(ostrin::ReportPostUrl(fields).isValid()) << bad;
  }
  fields["reporturl"] = "http://127.0.0.1:7180/dumpreport.aspx";
  const QUrl url = ostrin::ReportPostUrl(fields);
  ASSERT_TRUE(url.isValid());
  EXPECT_EQ(url.path(), "/dumpreport.aspx");
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue("pid"), "7");
  EXPECT_EQ(query.queryItemValue("useridx"), "20001");
  // Compared fully decoded, so the expected text is the plain name with its space, not a
  // percent-encoded form.
  EXPECT_EQ(query.queryItemValue("dumpmodule", QUrl::FullyDecoded), "lib a.so");
}

TEST_F(Ostrin, TheLastReportOfTheFileIsShown) {
  const QString first = SampleReport("0x00000001");
  const QString second = SampleReport("0x00000002");
  // Two reports in a row hold four equal frame lines. Cutting at the last one would return only
  // the closing line of the second, so the opening line before it has to be found.
  EXPECT_EQ(ostrin::LastReport(first + second), second);
  EXPECT_EQ(ostrin::LastReport(first), first);
  // A report cut short by the crash: from its opening frame on.
  const QString cut = kDashes + QStringLiteral("Time of Exception: 1\r\n");
  // Here there are three frame lines and the last one opens a report, so the result starts there
  // although nothing closes it.
  EXPECT_EQ(ostrin::LastReport(first + cut), cut);
  // Text without any frame line comes back whole.
  EXPECT_EQ(ostrin::LastReport(QStringLiteral("no frame")), "no frame");

  QTemporaryDir dir;
  const QString path = dir.filePath("Errorcode.exception");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const QString text = first + second;
  // The file holds raw UTF-16 units without a byte order mark. size() counts units of two bytes
  // each, hence the doubling.
  file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  file.close();
  EXPECT_EQ(ostrin::ReadReportFile(path), text);
  EXPECT_EQ(ostrin::ReadReportFile(dir.filePath("missing")), "");

  // Never through a link, never out of a folder others may enter.
  const QString link = dir.filePath("link.exception");
  // The link leads to the file that was just read successfully, so an empty result can only come
  // from its being a link.
  ASSERT_TRUE(QFile::link(path, link));
  EXPECT_EQ(ostrin::ReadReportFile(link), "");
  // The mode becomes 0705: the owner keeps full access and the file itself is unchanged, so only
  // the rights given to others can make the next read come back empty.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
  EXPECT_EQ(ostrin::ReadReportFile(path), "");
}

TEST_F(Ostrin, TheReportIsReadFromTheUsersOwnDumpFolder) {
  QTemporaryDir home;
  // Kept so that the test can put the variable back; qgetenv gives an empty array when it is not
  // set.
  const QByteArray before = qgetenv("MORVIA_HOME");
  qputenv("MORVIA_HOME", home.path().toUtf8());
  EXPECT_EQ(ostrin::DefaultReportPath(), home.path() + "/cache/qndumps/Errorcode.exception");
  qunsetenv("MORVIA_HOME");
  EXPECT_FALSE(ostrin::DefaultReportPath().startsWith(QDir::tempPath() + "/qndumps"));
  // The variable is unset at this point, so only a value that was there before needs restoring.
  if (!before.isEmpty()) qputenv("MORVIA_HOME", before);
}

// Lists what the service has stored, in no particular order. With the error_code form a missing
// crashreports folder gives an empty list instead of an exception, which RefusingSendsNothing
// relies on.
std::vector<fs::path> StoredReports(const ServiceProcess& service) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(service.dir() / "crashreports", ec)) files.push_back(e.path());
  return files;
}

// Binary mode keeps the CRLF line ends, so the stored body can be compared byte for byte.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes through ParseCommandLine like a real start, with the port of the running service put into
// the address.
QMap<QString, QString> FieldsFor(const ServiceProcess& service) {
  return ostrin::ParseCommandLine(
      QStringLiteral("pid=4242;tid=4243;excaddr=-140;param=;apppath=/opt/morvia/morvia;useridx=20001;"
                     "dumpmodule=liblobby.so;reporturl=http://127.0.0.1:%1/dumpreport.aspx")
          .arg(service.port("http")));
}

TEST_F(Ostrin, AgreeingSendsTheReportToTheLocalServiceWhichStoresIt) {
  ServiceProcess service;
  const QString report = SampleReport("0x00001092");
  ostrin::CrashReportWindow window(FieldsFor(service), report);
  window.show();
  ASSERT_TRUE(window.SendButton()->isEnabled());
  // The spy is connected before the click, so no signal can be missed.
  QSignalSpy finished(&window, &ostrin::CrashReportWindow::SendFinished);
  window.SendButton()->click();
  // Runs the event loop for up to ten seconds. This must be an ASSERT, because finished.at(0)
  // below needs a recorded signal.
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_TRUE(finished.at(0).at(0).toBool()) << window.StatusText().toStdString();
  EXPECT_EQ(window.StatusText(), "报告已发送，谢谢您的帮助！");

  const auto files = StoredReports(service);
  ASSERT_EQ(files.size(), 1u);
  const std::string stored = ReadAll(files[0]);
  // The stored file is the request target, an empty line, then the body. The sample report ends
  // its lines with CRLF and so holds no "\n\n" of its own.
  const auto blank = stored.find("\n\n");
  ASSERT_NE(blank, std::string::npos);
  const std::string target = stored.substr(0, blank);
  EXPECT_EQ(target.rfind("/dumpreport.aspx?", 0), 0u) << target;
  EXPECT_NE(target.find("pid=4242"), std::string::npos);
  EXPECT_NE(target.find("useridx=20001"), std::string::npos);
  EXPECT_NE(target.find("dumpmodule=liblobby.so"), std::string::npos);
  // Skips the two newline characters; the rest must equal the report exactly, closing frame
  // included.
  EXPECT_EQ(stored.substr(blank + 2), report.toStdString());
}

TEST_F(Ostrin, RefusingSendsNothing) {
  ServiceProcess service;
  ostrin::CrashReportWindow window(FieldsFor(service), SampleReport("0x00000001"));
  window.show();
  QSignalSpy finished(&window, &ostrin::CrashReportWindow::SendFinished);
  window.DontSendButton()->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Rejected);
  // Success here means the wait runs out: half a second of event loop gives a request sent by
  // mistake time to show up before the service's folder and log are checked.
  EXPECT_FALSE(finished.wait(500));
  EXPECT_TRUE(StoredReports(service).empty());
  EXPECT_EQ(service.log().find("crash report"), std::string::npos);
}

TEST_F(Ostrin, WithoutAReportAddressOrAReportNothingCanBeSent) {
  ostrin::CrashReportWindow noAddress(ostrin::ParseCommandLine("pid=1;tid=1;reporturl="), SampleReport("0x1"));
  EXPECT_FALSE(noAddress.SendButton()->isEnabled());
  EXPECT_EQ(noAddress.StatusText(), "没有报告地址，报告只保存在本机。");
  // This address is a valid http one, so only the missing report can disable the button; the
  // window above has a report and lacks the address.
  ostrin::CrashReportWindow noReport(ostrin::ParseCommandLine("pid=1;reporturl=http://127.0.0.1:1/x"), QString());
  EXPECT_FALSE(noReport.SendButton()->isEnabled());
}

}  // namespace
