// The one road by which outside text enters a chat line.
//
// Whatever a line shows that did not come from our own templates (message
// texts, nick names, ids typed by others, font faces, colours, link
// addresses, card names, horn and bulletin texts, notices) passes through
// one of these before it is put into markup. Our own templates (style blocks,
// cards) are literals of the line builders and never carry outside text
// except through these functions.
#pragma once

#include <cstdint>

#include <platform/cstring.h>

namespace chat {

// Element text and quoted attribute values: markup characters become
// entities (quotes included), so the text can neither close an element nor
// an attribute.
CString EscapeText(const CString& text);

// A value inside a page-command link "?key=value&", which our templates
// write as an unquoted href: besides the markup characters, the separators of
// the link ("&", "=", "?", "#", "%") and blanks are written as %XX so that a
// value can neither add a key nor end the attribute.
CString LinkValue(const CString& text);

// A colour for a color= or style colour: "#rrggbb" (six hexadecimal digits)
// as given, anything else the fallback.
CString SafeColour(const CString& colour, const wchar_t* fallback = L"#000000");

// A name that becomes part of a file path or address (a horn card, a
// picture): letters, digits, "_", "-" and "." without "..", at most 64
// characters; anything else gives an empty text.
CString SafeFileName(const CString& name);

// The shown form of a nick name: trimmed, at most 10 characters, escaped.
CString ShownNick(const CString& nick);

// The decimal text of an id.
CString IdText(std::int64_t id);

// The address of a file of our own folders, as the page loads it:
// "file:///" and the path percent-encoded (FileUrlOf), so a folder with
// blanks, quotes or "#" still names the file; safe in a quoted attribute and
// in a style's url() alike.
CString FileUrl(const CString& path);

// A picture for an img of a line: a path or a file address of our folders
// (FileUrl), or a web address of the site (escaped as an attribute value).
// Empty for an empty text.
CString PictureUrl(const CString& picture);

// The card of a system broadcast (the in-room message after login): a box in
// the chat background colour with the broadcast picture of the skin folder
// and the text as it stands. The tick makes the card's class names unique
// within a page.
CString FormatSysBroadHtml(const CString& text, DWORD tick, COLORREF background, const CString& skinFolder);

}  // namespace chat
