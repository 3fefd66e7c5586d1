// INI profile files with the semantics of the Windows profile functions.
//
// Sections and keys compare case-insensitively; the first section and the
// first key of a name win. Values are trimmed of blanks and one pair of
// matching surrounding quotes ("..." or '...') is removed. Lines starting with
// ';' are comments. Files are read as UTF-8 (a BOM is allowed), as UTF-16LE
// with a BOM, or, when the bytes are not valid UTF-8, as code page 936; a file
// that is neither is read line by line (each line as UTF-8 when valid, else
// 936). Writing keeps every line it does not change byte for byte (comments,
// unknown lines, line endings), writes new lines in the file's own encoding
// (UTF-8 for new files) and replaces the file atomically (temporary file and
// rename). Line breaks inside written sections, keys or values are turned into
// spaces so that a value can never add lines of its own. The folder of the
// file must exist; writing does not create it.
#pragma once

#include <platform/types.h>

// Value of key in section, or the list of names (NUL-separated, ending in an
// extra NUL) when section or key is null. Returns the number of characters
// copied without the final NUL. A value too long for the buffer is cut to
// size-1 characters (returning size-1); a list too long is cut and ends in two
// NULs (returning size-2). A missing file, section or key gives the default
// (null default: empty) with trailing blanks removed.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName);
// Leading decimal integer of the value (optionally signed, or 0x hex); 0
// when the value is not a number; the default when the key is missing.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
// Null key deletes the section, null value deletes the key; otherwise sets the
// value, adding the section and key when missing and creating the file. A null
// section with null key and value does nothing and succeeds.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
// The "key=value" lines of a section, NUL-separated, ending in an extra NUL.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR returned, DWORD size, LPCWSTR fileName);
DWORD GetPrivateProfileSectionNamesW(LPWSTR returned, DWORD size, LPCWSTR fileName);

// Narrow forms: texts and file name in the ANSI code page.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
