// The introducer report of the partner sign-in pages: a user who signed in
// through QQ or Renren and came by a partner channel is reported as
// "/GetIntroducer/?useridx=..&introducer=..&setup=..&bind=..". The service
// logs it and answers "ok" ("unknown user" for an account it does not know).
// The install report of a partner's installation comes at the client's first
// start as "/zhuang.aspx?introducer=..&mac_dz=..&setup=..&bind=..": the
// service logs a short line of it (the channel only) and answers 1
// (accepted), 0 when no partner is named. Anyone may send one, so one
// network sends at most `partner_reports_per_address` a minute (429 past
// it), and the log cannot be flooded with them.
#pragma once

#include <string>

namespace svc {

class HttpServer;
class Store;
struct ServiceConfig;

inline constexpr const char* kIntroducerPage = "/GetIntroducer/";
inline constexpr const char* kPartnerReportPage = "/zhuang.aspx";

std::string introducerAnswer(Store& store, const std::string& target);
std::string partnerReportAnswer(const std::string& target);

void registerIntroducerPage(HttpServer& http, Store& store, const ServiceConfig& config);

}  // namespace svc
