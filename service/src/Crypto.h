#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

using Bytes = std::vector<std::uint8_t>;

std::array<std::uint8_t, 16> md5(std::string_view data);
std::string md5Hex(std::string_view data);  // 32 lower-case hex digits
std::string toHex(const std::uint8_t* data, std::size_t size);
std::string toHex(const Bytes& data);
Bytes randomBytes(std::size_t count);        // from the system's random source
std::string randomToken(std::size_t count);  // `count` random letters and digits
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace svc
