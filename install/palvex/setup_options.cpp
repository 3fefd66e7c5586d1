/*
 * Finds the values of one joined argument by searching for literal markers, and tells from
 * environment variables whether a window could be seen. The folder is cut out first because its
 * text may itself look like options. After that the type counts only ahead of the folder, and the
 * flags only behind it.
 */
#include "setup_options.h"

namespace palvex {

namespace {

const QString kType = QStringLiteral("?setuptype=");
const QString kPath = QStringLiteral("?setuppath=");
const QString kRunAuto = QStringLiteral("?runauto=");
const QString kRunFinish = QStringLiteral("?runfinish=");
const QString kNewFeature = QStringLiteral("?shownewfeature=");

// The value that starts at from and runs to the first of the markers (or the end).
QString ValueUpTo(const QString& text, qsizetype from, const QStringList& markers) {
  qsizetype end = text.size();
  for (const QString& marker : markers) {
    const qsizetype at = text.indexOf(marker, from);
    if (at >= 0 && at < end) end = at;
  }
  return text.mid(from, end - from);
}

bool Flag(const QString& tail, const QString& marker) {
  const qsizetype at = tail.indexOf(marker);
  // The value must be exactly "1": "?runauto=10" gives "10" and so false.
  return at >= 0 && ValueUpTo(tail, at + marker.size(), {QStringLiteral("?")}) == QLatin1String("1");
}

}  // namespace

SetupOptions ParseSetupArguments(const QStringList& arguments) {
  const QString text = arguments.join(QLatin1Char(' '));
  SetupOptions options;
  const QStringList markers{kType, kPath, kRunAuto, kRunFinish, kNewFeature};
  // 10 is the length of "setupname=".
  if (text.startsWith(QLatin1String("setupname="))) options.setupName = ValueUpTo(text, 10, markers);

  qsizetype tailFrom = 0;
  const qsizetype pathAt = text.indexOf(kPath);
  if (pathAt >= 0) {
    const qsizetype from = pathAt + kPath.size();
    // Without a "?runauto=" behind the folder's start (not found is -1), the folder takes the rest
    // of the text. The tail is then empty and the three flags stay false.
    const qsizetype end = text.lastIndexOf(kRunAuto);
    options.path = text.mid(from, (end >= from ? end : text.size()) - from);
    tailFrom = end >= from ? end : text.size();
  }
  const qsizetype typeAt = text.indexOf(kType);
  // A "?setuptype=" behind "?setuppath=" is part of the folder's name and must not make the run
  // silent.
  if (typeAt >= 0 && (pathAt < 0 || typeAt < pathAt)) {
    options.silent =
        ValueUpTo(text, typeAt + kType.size(), markers).compare(QLatin1String("/s"), Qt::CaseInsensitive) == 0;
  }
  const QString tail = text.mid(tailFrom);
  options.runAuto = Flag(tail, kRunAuto);
  options.runFinish = Flag(tail, kRunFinish);
  options.showNewFeature = Flag(tail, kNewFeature);
  return options;
}

bool CanShowWindows(const QProcessEnvironment& environment) {
  if (environment.value(QStringLiteral("DISPLAY")).isEmpty() &&
      environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
    return false;
  // "offscreen", "minimal", "minimalegl", each possibly with options after a colon.
  const QString platform =
      environment.value(QStringLiteral("QT_QPA_PLATFORM")).section(QLatin1Char(':'), 0, 0).trimmed();
  return !platform.startsWith(QLatin1String("offscreen"), Qt::CaseInsensitive) &&
         !platform.startsWith(QLatin1String("minimal"), Qt::CaseInsensitive);
}

}  // namespace palvex
