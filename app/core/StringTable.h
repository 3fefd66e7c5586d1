// The program's string table (texts by number). GetAppString of the site
// configuration is the interface for callers; it computes a few numbers and
// takes all others from here.
#pragma once

// The text of that number; an empty text when the table has none.
const wchar_t* LoadAppText(int id);
