// The lobby's settings files: config.dat in the site's data folder, and the
// user's room.dat and ad.dat; and the one-time hand-over of a partner
// installation's registry values.
#pragma once

#include <cstdint>
#include <functional>

#include <platform/cstring.h>

#include "proto/UserData.h"
#include "startup/PartnerReport.h"

// "<documents>\morvia\<site>/" and the user's "<documents>\morvia\<site>/<id>",
// created when missing.
CString SiteDataFolder();
CString UserDataFolder(const CString& idText);

inline constexpr int kConfigSave = 0;
inline constexpr int kConfigLoad = 1;
// Mode 1 reads config.dat into the settings, mode 0 writes them; both then
// set the login address and the lobby's "reg", "pwd", "loginurl",
// "product" and "idx" values, with the partner appended to "reg" and
// "loginurl".
void LoadSaveConfig(int mode, SysConfig& config, const CString& configFile);
void LoadSaveConfig(int mode, SysConfig& config);
// [Sysconfig] autologin of config.dat alone, from the settings: written as
// soon as a sign-in succeeds, so that a client ending without writing its
// settings (killed, its session ended) still keeps the user's choice.
void SaveAutoLogin(const SysConfig& config, const CString& configFile);
void SaveAutoLogin(const SysConfig& config);
// A page address of the site (GetAppString `appString`, e.g. 10017 the
// account fetch's) with the partner's suffix, as the settings keep it.
CString PartnerPageAddress(const SysConfig& config, int appString);

// [PriMic] manualmic of the user's room.dat; 0 when empty or absent.
int ReadManualMic(const CString& roomDatFile);

// True when the stored time's local year, month or day of the month is
// smaller than now's (any one suffices). Times in seconds since 1970.
bool IsAdvertisementDue(std::int64_t lastAdTime, std::int64_t now);
// Reads LastAdTime of ad.dat; when due, runs step and writes now. True when
// it was due.
bool CheckAdvertisement(const CString& adDatFile, std::int64_t now, const std::function<void()>& step);

// The partner values under the site key: read, deleted, written to
// config.dat; the report then goes out on a thread of its own, tried up to
// kLobbyPartnerReports times. False when there was nothing to report.
inline constexpr int kLobbyPartnerReports = 3;
bool ConsumePartnerValues(const PartnerReportIo& io);
