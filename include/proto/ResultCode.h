// Result codes of the servers and the texts the client shows for them.
//
// Every server answer starts with a 32-bit result; a negative value is a
// failure code. The table maps the known failure codes (and two informational
// codes) to the texts shown to the user.
#pragma once

#include <cstddef>
#include <span>

struct ResultCodeText {
  int code;
  const wchar_t* text;
};

// The fixed table in lookup order (112 rows). A code may stand in more than
// one row; the lookup returns the first.
std::span<const ResultCodeText> GetResultCodeTable();

// The text of the first row whose code equals `code`, followed by
// " (错误号:0x%x)" with the code in lower-case hexadecimal; nullptr when no row
// matches. The text lives in a per-thread buffer that the next call on the
// same thread overwrites, so callers copy it at once.
const wchar_t* GetResultCodeText(int code);
