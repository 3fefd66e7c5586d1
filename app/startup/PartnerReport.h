// The report of a partner installation to the service, made once at start-up
// from the values the installer left in the registry, and the two checks that
// decide the first-start flag after an installation.
#pragma once

#include <functional>

#include <platform/cstring.h>

struct PartnerReportIo {
  // GET of the address; the answer's bytes as HttpGetText gives them.
  std::function<CString(const CString& url)> httpGet;
  // The machine's network address text.
  std::function<CString()> macAddress;
  std::function<void(int milliseconds)> sleep;
};

// The default: HttpGetText, the transport's MAC text and a real sleep.
PartnerReportIo DefaultPartnerReportIo();

// Reads and deletes "partnername", "setupname" and "bindname" under the site
// key, records them in config.dat's [Proxy] and reports them; at most four
// requests, 100 ms after each unsuccessful one.
void PartnerReport(const PartnerReportIo& io);
void PartnerReport();

// partner.ini in the program folder names a partner ([proxy] partner).
bool HasPartnerProxy();
// upgrade.ini exists in the site's per-user folder.
bool HasUpgradeIni();

// First step of the main frame's creation: after an installation (the command
// line holds "InstallFinished") the first-start flag is set from the two
// checks above and no report is made; otherwise the partner report runs.
void RunInstallStep(const CString& commandLine, const PartnerReportIo& io);
