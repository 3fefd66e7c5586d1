/*
 * Loads, searches, edits and saves an XML document held in a TinyXML tree. Load replaces the tree,
 * GetNode finds a node by a path of names, and the text, attribute and element methods work on
 * nodes so found. The tree holds UTF-8: the wide interface converts to and from it directly, the
 * narrow one by way of the ANSI code page, except that loaded XML text is taken as UTF-8 and file
 * paths may be either. Nodes belong to the document, so pointers to them end with the next Load or
 * Close.
 */
#include "core/XmlFile.h"

#include <cstring>

#include <tinyxml.h>

#include <platform/codepage.h>
#include <platform/path.h>

#include "core/NarrowText.h"
#include "uiskin/Logger.h"

namespace {

// Parsed in place of an empty text; it holds a declaration but no element.
constexpr const char* kEmptyDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";

using platform::FromUtf8;
using platform::ToUtf8;

// Texts of the narrow interface are in the ANSI code page.
std::string AnsiToUtf8(const char* ansi) { return ansi ? ToUtf8(platform::FromAnsi(ansi)) : std::string(); }
std::string Utf8ToAnsi(const char* utf8) { return utf8 ? platform::ToAnsi(FromUtf8(utf8)) : std::string(); }

void LogParseError(const TiXmlDocument& document, const std::wstring& source) {
  LOGGER_ERROR(L"XML %s does not parse: %S (line %d, column %d)", source.c_str(), document.ErrorDesc(),
               document.ErrorRow(), document.ErrorCol());
}

}  // namespace

CXmlFile::CXmlFile() = default;

CXmlFile::~CXmlFile() { Close(); }

// Deletes the whole tree, and with it the nodes handed out by GetNode and AddElement.
void CXmlFile::Close() {
  delete m_document;
  m_document = nullptr;
}

// The two overloads share the work: this one parses text and hands files to the wide one, which
// sends text back here. A mode is handled by just one of them, so the calls cannot circle.
bool CXmlFile::Load(const char* source, int mode) {
  if (mode == kLoadFile) {
    if (!source || !*source) return Load(static_cast<const wchar_t*>(nullptr), mode);
    return Load(NarrowTextToWide(source).c_str(), mode);
  }
  // An unknown mode ends in the wide overload, which leaves an empty document and returns false.
  if (mode != kLoadText) return Load(static_cast<const wchar_t*>(nullptr), mode);
  Close();
  m_document = new TiXmlDocument();
  const bool empty = !source || !*source;
  if (empty) {
    m_document->Parse(kEmptyDocument, nullptr, TIXML_ENCODING_UTF8);
  } else {
    ParsePadded(std::string(source));
    if (m_document->Error()) LogParseError(*m_document, L"text");
  }
  // True even when the text does not parse; the error is only logged, and the document keeps what
  // was read before it.
  return true;
}

void CXmlFile::ParsePadded(std::string bytes) {
  // The parser may step up to three bytes past a multi-byte character that
  // the input cuts short; the padding keeps those reads inside the buffer.
  bytes.append(4, '\0');
  // The encoding is passed explicitly, so TinyXML does not go by the one named in the XML
  // declaration. It copies names and values into its nodes, so `bytes` may go away afterwards.
  m_document->Parse(bytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
}

bool CXmlFile::Load(const wchar_t* source, int mode) {
  if (mode == kLoadText) {
    // The temporary UTF-8 string lives until the end of the full expression, so its pointer holds
    // for the whole call.
    return Load(source ? ToUtf8(source).c_str() : nullptr, mode);
  }
  Close();
  // Set up before the checks, so even a failed load leaves a document to which AddElement can add
  // and which Save can write.
  m_document = new TiXmlDocument();
  if (mode != kLoadFile || !source || !*source) return false;
  return LoadFileUtf8Path(platform::NativePath(source), source);
}

bool CXmlFile::LoadFileUtf8Path(const std::string& nativePath, const std::wstring& shownPath) {
  FILE* file = fopen(nativePath.c_str(), "rb");
  if (!file) {
    LOGGER_ERROR(L"XML file %s cannot be opened: %S", shownPath.c_str(), strerror(errno));
    return false;
  }
  // Read the whole file, with line ends made "\n" as the parser's own file
  // reading does, and parse it from a padded buffer.
  std::string bytes;
  char chunk[16384];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, n);
  // Must be asked before fclose, after which the stream may no longer be used.
  const bool readFailed = ferror(file) != 0;
  fclose(file);
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      text.push_back('\n');
      // Skips the second half of a "\r\n" pair, so "a\r\nb\rc" becomes "a\nb\nc" and line numbers
      // in parse errors stay right.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (bytes[i] != '\0') {
      text.push_back(bytes[i]);
    } else {
      break;  // the parser stops at the first NUL byte
    }
  }
  // Also catches a file that starts with a NUL byte, since its text is empty after the loop.
  if (readFailed || text.empty()) {
    LOGGER_ERROR(L"XML file %s cannot be read or is empty", shownPath.c_str());
    return false;
  }
  ParsePadded(std::move(text));
  if (m_document->Error()) {
    LogParseError(*m_document, shownPath);
    return false;
  }
  return true;
}

bool CXmlFile::Save(const char* ansiPath) const { return ansiPath && Save(NarrowTextToWide(ansiPath).c_str()); }

bool CXmlFile::Save(const wchar_t* path) const {
  // Without an earlier Load there is no document, and nothing is written.
  if (!m_document || !path || !*path) return false;
  if (!m_document->SaveFile(platform::NativePath(path).c_str())) {
    LOGGER_ERROR(L"XML file %s cannot be written", path);
    return false;
  }
  return true;
}

TiXmlNode* CXmlFile::GetNode(const char* ansiPath) const {
  if (!m_document) return nullptr;
  // An empty path means the document itself, the usual start for walking the top level.
  if (!ansiPath || !*ansiPath) return m_document;
  return FindPath(m_document, AnsiToUtf8(ansiPath));
}

TiXmlNode* CXmlFile::GetNode(const wchar_t* path) const {
  if (!m_document) return nullptr;
  if (!path || !*path) return m_document;
  return FindPath(m_document, ToUtf8(path));
}

// Walks down a path in which a slash closes each name, as in "version/". For "a/b/" the first
// round steps into "a" and leaves "b/", the second returns the child "b". A path without a slash
// finds nothing.
TiXmlNode* CXmlFile::FindPath(const TiXmlNode* node, const std::string& utf8Path) {
  const TiXmlNode* current = node;
  std::string path = utf8Path;
  while (current && !path.empty()) {
    const size_t slash = path.find('/');
    if (slash == std::string::npos) return nullptr;
    const std::string name = path.substr(0, slash);
    const TiXmlNode* child = current->FirstChild(name.c_str());
    if (path.find('/', slash + 1) != std::string::npos) {
      // More names follow: descend.
      current = child;
      // If the child was missing, `current` is now null and the loop ends with nullptr: only the
      // last name gets the deeper search below.
      path = path.substr(slash + 1);
      continue;
    }
    // The last name: a direct child, else the first element of that name one
    // level further down at a time, following each level's first element
    // (a file may wrap its elements in a root element).
    if (child) return const_cast<TiXmlNode*>(child);
    // With <root><a><version/></a></root> and "version/", the document has no such child; `level`
    // is first root, which has none either, then a, where it is found.
    const TiXmlElement* level = current->FirstChildElement();
    while (level) {
      if (const TiXmlElement* found = level->FirstChildElement(name.c_str())) return const_cast<TiXmlElement*>(found);
      level = level->FirstChildElement();
    }
    return nullptr;
  }
  return nullptr;
}

// Takes the first child's value whatever its kind: "hi" for <a>hi</a>, but the name "b" for
// <a><b/>hi</a>.
std::string CXmlFile::GetText(const TiXmlNode* node) const {
  if (!node || !node->FirstChild()) return {};
  return Utf8ToAnsi(node->FirstChild()->Value());
}

std::wstring CXmlFile::GetTextW(const TiXmlNode* node) const {
  if (!node || !node->FirstChild()) return {};
  const char* value = node->FirstChild()->Value();
  return value ? FromUtf8(value) : std::wstring();
}

// A missing attribute and an empty one both give an empty text, as does a node that is not an
// element.
std::string CXmlFile::GetAttribute(const TiXmlNode* element, const char* ansiName) const {
  const TiXmlElement* e = element ? element->ToElement() : nullptr;
  if (!e || !ansiName || !*ansiName) return {};
  return Utf8ToAnsi(e->Attribute(AnsiToUtf8(ansiName).c_str()));
}

std::wstring CXmlFile::GetAttribute(const TiXmlNode* element, const wchar_t* name) const {
  const TiXmlElement* e = element ? element->ToElement() : nullptr;
  if (!e || !name || !*name) return {};
  const char* value = e->Attribute(ToUtf8(name).c_str());
  return value ? FromUtf8(value) : std::wstring();
}

// Appends after the existing children; without a parent the element goes to the top level of the
// document.
TiXmlElement* CXmlFile::AddElement(const char* ansiName, TiXmlNode* parent) {
  TiXmlNode* target = parent ? parent : m_document;
  if (!target) return nullptr;
  // The parent takes ownership of the new element, so callers must not delete the returned
  // pointer.
  TiXmlNode* linked = target->LinkEndChild(new TiXmlElement(AnsiToUtf8(ansiName).c_str()));
  return linked ? linked->ToElement() : nullptr;
}

TiXmlElement* CXmlFile::AddElement(const wchar_t* name, TiXmlNode* parent) {
  TiXmlNode* target = parent ? parent : m_document;
  if (!target) return nullptr;
  TiXmlNode* linked = target->LinkEndChild(new TiXmlElement(name ? ToUtf8(name).c_str() : ""));
  return linked ? linked->ToElement() : nullptr;
}

void CXmlFile::SetAttribute(const char* ansiName, const char* ansiValue, TiXmlNode* element) {
  TiXmlElement* e = element ? element->ToElement() : nullptr;
  if (!e || !ansiName || !*ansiName) return;
  e->SetAttribute(AnsiToUtf8(ansiName).c_str(), AnsiToUtf8(ansiValue ? ansiValue : "").c_str());
}

// A null value is stored as an empty text, and an existing attribute of that name is overwritten.
// A null or empty name changes nothing.
void CXmlFile::SetAttribute(const wchar_t* name, const wchar_t* value, TiXmlNode* element) {
  TiXmlElement* e = element ? element->ToElement() : nullptr;
  if (!e || !name || !*name) return;
  e->SetAttribute(ToUtf8(name).c_str(), ToUtf8(value ? value : L"").c_str());
}

// With a null name the first element of any name is returned; NextSiblingElement treats its name
// the same way, so the two form a loop over the children.
TiXmlElement* CXmlFile::FirstChildElement(const TiXmlNode* node, const wchar_t* name) {
  if (!node) return nullptr;
  const TiXmlElement* e = name ? node->FirstChildElement(ToUtf8(name).c_str()) : node->FirstChildElement();
  return const_cast<TiXmlElement*>(e);
}

TiXmlElement* CXmlFile::NextSiblingElement(const TiXmlNode* node, const wchar_t* name) {
  if (!node) return nullptr;
  const TiXmlElement* e = name ? node->NextSiblingElement(ToUtf8(name).c_str()) : node->NextSiblingElement();
  return const_cast<TiXmlElement*>(e);
}

std::wstring CXmlFile::ElementName(const TiXmlNode* node) {
  return node && node->Value() ? FromUtf8(node->Value()) : std::wstring();
}

namespace {

bool ReplaceInPlace(char* buffer, int bufferSize, const std::string& converted) {
  // The extra 1 is for the NUL. A two-byte character of code page 936 that takes three bytes in
  // UTF-8 needs 4, so a buffer of 3 is refused and left unchanged.
  if (converted.size() + 1 > static_cast<size_t>(bufferSize)) return false;
  std::memcpy(buffer, converted.c_str(), converted.size() + 1);
  return true;
}

}  // namespace

bool AnsiToUtf8InPlace(char* buffer, int bufferSize) {
  // The size must be tested here: a negative one, cast to size_t in ReplaceInPlace, would pass as
  // huge.
  if (!buffer || bufferSize <= 0) return false;
  // The result is built in a separate string before the buffer is overwritten, so source and
  // target can be the same memory. The buffer must hold a NUL-terminated text.
  return ReplaceInPlace(buffer, bufferSize, AnsiToUtf8(buffer));
}

bool Utf8ToAnsiInPlace(char* buffer, int bufferSize) {
  if (!buffer || bufferSize <= 0) return false;
  return ReplaceInPlace(buffer, bufferSize, Utf8ToAnsi(buffer));
}
