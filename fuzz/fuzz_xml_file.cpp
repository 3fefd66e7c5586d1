// XML files and texts come from installations, updates and servers: any
// bytes must load (or be refused) without a fault, every path and attribute
// lookup on what loaded must be safe, and what it saves must read safely.
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include <platform/codepage.h>

#include "CoreSupport.h"
#include "core/XmlFile.h"

namespace {

constexpr int kMaxNodes = 200;

// Open fault (see FuzzSupport.h): TinyXML steps over a whole UTF-8 sequence
// from its lead byte even when the text ends inside it, and so reads up to
// three bytes past the end and goes on parsing whatever lies there
// ("<a>x\xF4" is enough). Until the loader guards against it, texts get
// NULs behind their end and files end in blanks.
const size_t kReadOverPadding = fuzz::CheckOpenFaults() ? 0 : 4;

std::string EndedSafely(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))) + "   "; }

// Visits the elements below node (depth first, bounded), looking each one up
// again by its path from the document.
void Walk(CXmlFile& xml, const TiXmlNode* node, const std::string& path, int depth, int& budget) {
  for (TiXmlElement* e = CXmlFile::FirstChildElement(node); e && budget > 0; e = CXmlFile::NextSiblingElement(e)) {
    --budget;
    const std::wstring name = CXmlFile::ElementName(e);
    xml.GetTextW(e);
    xml.GetText(e);
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
      const std::wstring attribute = platform::FromUtf8(a->Name() ? a->Name() : "");
      const std::wstring value = xml.GetAttribute(e, attribute.c_str());
      // A name with characters outside the code page cannot be asked for by
      // its narrow form; the wide form always finds the first of that name.
      if (!attribute.empty() && attribute.find(L'\xFFFD') == std::wstring::npos)
        FUZZ_CHECK(value == platform::FromUtf8(e->Attribute(a->Name())));
      xml.GetAttribute(e, platform::ToAnsi(attribute).c_str());
    }
    CXmlFile::FirstChildElement(node, name.c_str());
    CXmlFile::NextSiblingElement(e, name.c_str());
    const std::string child = path + (e->Value() ? e->Value() : "") + "/";
    const std::wstring wide = platform::FromUtf8(child);
    xml.GetNode(wide.c_str());
    xml.GetNode(platform::ToAnsi(wide).c_str());
    CXmlFile::FindPath(xml.GetDocument(), child);
    if (depth < 16) Walk(xml, e, child, depth + 1, budget);
  }
}

void Explore(CXmlFile& xml) {
  FUZZ_CHECK(xml.GetDocument() != nullptr);
  int budget = kMaxNodes;
  Walk(xml, xml.GetDocument(), std::string(), 0, budget);
  xml.GetNode(L"");
  xml.GetNode(L"a/");
  xml.GetNode("Seals/seal/");
  xml.GetNode(L"a/b");
}

// The narrow in-place conversions over a buffer with room to spare or not.
void InPlace(std::string_view bytes, uint8_t spare) {
  std::string text(bytes.substr(0, bytes.find('\0')));
  for (bool toUtf8 : {true, false}) {
    const int size = static_cast<int>(text.size()) + 1 + spare % 8;
    std::vector<char> buffer(static_cast<size_t>(size) + 8, '\x5A');
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    const bool ok = toUtf8 ? AnsiToUtf8InPlace(buffer.data(), size) : Utf8ToAnsiInPlace(buffer.data(), size);
    for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == '\x5A');
    if (ok)
      FUZZ_CHECK(std::strlen(buffer.data()) < static_cast<size_t>(size));
    else
      FUZZ_CHECK(std::memcmp(buffer.data(), text.c_str(), text.size() + 1) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [mode, bytes] = fuzz::BeginCoreRun(data, size);
  const std::string file = fuzz::TempFolder() + "/doc.xml";
  const std::wstring wideFile(file.begin(), file.end());

  CXmlFile xml;
  bool loaded = false;
  switch (mode % 3) {
    case 0: {
      // The caller's text ends right before a guard page.
      const fuzz::GuardedText text(bytes.substr(0, bytes.find('\0')), kReadOverPadding);
      FUZZ_CHECK(xml.Load(text.c_str(), CXmlFile::kLoadText));
      loaded = !xml.GetDocument()->Error();
      break;
    }
    case 1:
      FUZZ_CHECK(xml.Load(platform::FromUtf8(bytes).c_str(), CXmlFile::kLoadText));
      loaded = !xml.GetDocument()->Error();
      break;
    default:
      if (!fuzz::WriteFile(file, fuzz::CheckOpenFaults() ? std::string(bytes) : EndedSafely(bytes))) return 0;
      loaded = mode & 8 ? xml.Load(wideFile.c_str(), CXmlFile::kLoadFile) : xml.Load(file.c_str(), CXmlFile::kLoadFile);
      break;
  }
  Explore(xml);

  if (mode & 4) {
    // Built onto what loaded, saved, and loaded again.
    TiXmlElement* added = xml.AddElement(L"fuzz", nullptr);
    FUZZ_CHECK(added != nullptr);
    xml.SetAttribute(L"value", platform::FromUtf8(bytes.substr(0, 64)).c_str(), added);
    xml.SetAttribute("gbk", std::string(bytes.substr(0, 64)).c_str(), added);
  }
  if (loaded && xml.Save(wideFile.c_str())) {
    CXmlFile again;
    // TinyXML takes some markup leniently (names with stray bytes, a
    // declaration running over a missing quote) and writes it back as it
    // took it, so what it saved need not load again; reading it is safe.
    again.Load(wideFile.c_str(), CXmlFile::kLoadFile);
    Explore(again);
  }
  xml.Close();
  FUZZ_CHECK(xml.GetNode(L"") == nullptr);
  InPlace(bytes, mode);
  return 0;
}
