// Narrow texts reach the core from two worlds: UTF-8 (literals, Qt, the
// network) and the ANSI code page (936) of the Windows-shaped code. A text
// that is valid UTF-8 is read as UTF-8, any other as code page 936.
#pragma once

#include <string>
#include <string_view>

std::wstring NarrowTextToWide(std::string_view text);
