/*
 * Tests for UTF-8 first; plain ASCII passes that test too.
 */
#include "core/NarrowText.h"

#include <platform/codepage.h>

std::wstring NarrowTextToWide(std::string_view text) {
  return platform::IsValidUtf8(text) ? platform::FromUtf8(text) : platform::FromAnsi(text);
}
