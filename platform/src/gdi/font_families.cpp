// The font families a character set's enumeration lists, from fontconfig.
#include <platform/dc.h>

#include <QString>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The fontconfig language of a character set's names.
const char* LanguageOfCharset(BYTE charSet) {
  switch (charSet) {
    case GB2312_CHARSET:
      return "zh-cn";
    default:
      // A null language means no filter: every outline font is listed, each under its first family
      // name.
      return nullptr;
  }
}

// A family's name in `language`, else its first name.
std::string FamilyName(FcPattern* font, const char* language) {
  std::string first;
  // Name i and language i describe the same entry, so one index reads both. With "zh-cn", a font
  // naming itself first in "en" and then in "zh-cn" gives the second name; without a match the
  // first one stands.
  for (int i = 0;; ++i) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, i, &name) != FcResultMatch) break;
    if (first.empty()) first = reinterpret_cast<const char*>(name);
    FcChar8* lang = nullptr;
    if (language && FcPatternGetString(font, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
        std::strcmp(reinterpret_cast<const char*>(lang), language) == 0)
      return reinterpret_cast<const char*>(name);
  }
  return first;
}

}  // namespace

// Returns the names sorted and without duplicates, or an empty list when fontconfig cannot start.
std::vector<CString> FontFamiliesOfCharset(BYTE charSet) {
  std::vector<CString> families;
  if (!FcInit()) return families;
  const char* language = LanguageOfCharset(charSet);
  FcPattern* pattern = FcPatternCreate();
  // Outline fonts only, and of the set's language when it has one.
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcLangSet* langs = nullptr;
  if (language) {
    langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(language));
    // The pattern takes its own copy of the set, so `langs` still has to be destroyed below.
    FcPatternAddLangSet(pattern, FC_LANG, langs);
  }
  // The listed fonts carry only the properties asked for here, and FamilyName reads both of them.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
  if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
    std::vector<std::string> names;
    for (int i = 0; i < set->nfont; ++i) {
      std::string name = FamilyName(set->fonts[i], language);
      // Fonts whose name lists differ can still come down to the same name, so repeats are dropped
      // here.
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) families.emplace_back(QString::fromUtf8(n.c_str()));
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  if (langs) FcLangSetDestroy(langs);
  FcPatternDestroy(pattern);
  return families;
}
