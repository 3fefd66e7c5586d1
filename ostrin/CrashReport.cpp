/*
 * Turns what the crashed client left behind into something that can be shown and posted. The
 * command line becomes a field map, which supplies the post address and its query; separately, the
 * report file is opened with checks on its folder and type, decoded and cut down to its last
 * report. The functions share no state and answer failures with empty or invalid values.
 */
#include "CrashReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrlQuery>

#include <platform/shell.h>

namespace ostrin {

QMap<QString, QString> ParseCommandLine(const QString& commandLine) {
  QMap<QString, QString> fields;
  const QString urlKey = QStringLiteral(";reporturl=");
  QString head = commandLine;
  // An address at the very start has no ";" before it. Either way it is taken off before the
  // split, which would break it at its own ";".
  if (commandLine.startsWith(urlKey.mid(1))) {
    fields.insert(QStringLiteral("reporturl"), commandLine.mid(urlKey.size() - 1));
    head.clear();
  } else if (const qsizetype at = commandLine.indexOf(urlKey); at >= 0) {
    fields.insert(QStringLiteral("reporturl"), commandLine.mid(at + urlKey.size()));
    head = commandLine.left(at);
  }
  for (const QString& item : head.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype eq = item.indexOf(QLatin1Char('='));
    if (eq > 0) fields.insert(item.left(eq), item.mid(eq + 1));
  }
  return fields;
}

QString ReadReportFile(const QString& path) {
  // Only from the user's own folder and never through a link: the report is
  // shown and may be sent, so it must be the one the crash handler wrote.
  const QFileInfo info(path);
  const int dir = platform::OpenPrivateFolder(QFile::encodeName(info.absolutePath()).constData(), false);
  if (dir < 0) return {};
  // Opening relative to the checked folder's descriptor keeps to that very folder, even if the
  // path is changed meanwhile.
  const int fd = ::openat(dir, QFile::encodeName(info.fileName()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ::close(dir);
  struct stat st {};
  if (fd < 0) return {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  QFile file;
  // Once open succeeds the QFile closes fd; until then it must be closed by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return {};
  }
  const QByteArray bytes = file.readAll();
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

QString LastReport(const QString& fileText) {
  const QString frame = QString(53, QLatin1Char('-')) + QStringLiteral("\r\n");
  const qsizetype last = fileText.lastIndexOf(frame);
  if (last < 0) return fileText;
  const qsizetype start = last > 0 ? fileText.lastIndexOf(frame, last - 1) : -1;
  // A report cut short by the crash has no closing frame: it starts at the last one.
  if (start < 0 || last + frame.size() < fileText.size()) return fileText.mid(last);
  return fileText.mid(start);
}

QString DefaultReportPath() {
  return QString::fromStdWString(platform::CrashDumpFolder()) + QStringLiteral("/Errorcode.exception");
}

QUrl ReportPostUrl(const QMap<QString, QString>& fields) {
  QUrl url(fields.value(QStringLiteral("reporturl")), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
      url.host().isEmpty())
    return {};
  // Starts from the address's own query, so its parameters stay; a field absent from the map is
  // added with an empty value.
  QUrlQuery query(url);
  for (const char* key : {"pid", "tid", "excaddr", "useridx", "dumpmodule", "apppath"})
    query.addQueryItem(QString::fromLatin1(key), fields.value(QString::fromLatin1(key)));
  url.setQuery(query);
  return url;
}

}  // namespace ostrin
