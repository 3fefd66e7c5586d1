// The crash reporter's reading of what the crashed client left: its one
// command-line argument and the report file.
#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

namespace ostrin {

// "pid=..;tid=..;excaddr=..;param=..;apppath=..;useridx=..;dumpmodule=..;reporturl=.."
// into its fields. The report address is the last field and taken whole (it
// may hold ";"). Items without "=" are skipped.
QMap<QString, QString> ParseCommandLine(const QString& commandLine);

// The report file's text (UTF-16LE, "\r\n" lines), or empty when it cannot be
// read, is a link, or lies in a folder that is not the user's own (0700).
QString ReadReportFile(const QString& path);

// The last report of the file: from the last but one line of 53 "-" to the
// end. The whole text when it holds no such frame.
QString LastReport(const QString& fileText);

// The report file the crash handler writes: "Errorcode.exception" in
// platform::CrashDumpFolder().
QString DefaultReportPath();

// The address to post the report to: the report address with the crash's
// fields in its query. Invalid when the report address is empty or not
// http/https.
QUrl ReportPostUrl(const QMap<QString, QString>& fields);

}  // namespace ostrin
