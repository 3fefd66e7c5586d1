// Each test process gets its own home: documents, settings store and logs
// live in a fresh temporary folder, so test cases never see each other's
// files or the user's.
#pragma once

#include <string>

// The process's temporary home (made on first use).
const std::string& TestHome();

// A fresh folder under the home for one test.
std::string MakeTestFolder(const std::string& name);

// Whole contents of a file; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

// UTF-8 bytes of a wide text and back.
std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);
