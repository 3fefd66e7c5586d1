#pragma once

#include <string>

namespace svc {

std::u16string utf16(const std::string& utf8);
std::string utf8(const std::u16string& text);
// Replaces every "{web}" with the site's web address ("http://<domain>").
std::string expandWeb(const std::string& text, const std::string& webDomain);

} // namespace svc
