#pragma once

#include <optional>
#include <string>

namespace svc {

// The IP-location lookup page of the web domain, "/service/getIpInfo.php?ip=<address>":
// a JSON answer {"code": 0, "data": {country, area, region, city, county, isp}}
// for a well-formed IPv4 address, {"code": 1} otherwise. The place comes from
// a small built-in table (loopback, private ranges, the documentation
// ranges); 203.0.113.0/24 answers with markup in its provider name, so that
// clients can check they escape what they show. Nothing for other paths.
std::optional<std::string> ipLocationResponse(const std::string& target);

// The JSON body for one address (exposed for tests).
std::string ipLocationJson(const std::string& address);

}  // namespace svc
