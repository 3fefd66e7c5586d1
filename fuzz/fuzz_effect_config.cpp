// dynamic_config.xml comes with the installation and with a site's
// downloaded resources: any bytes must be applied or refused without a
// fault; a refused file changes nothing, and whatever is applied never
// names a card picture outside the configuration's own folder.
#include <string>

#include "CoreSupport.h"
#include "gifts/EffectConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TrimLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  gifts::EffectLayout layout;
  layout.cardImagePath = L"/inst/dynamic_effect/card.png";
  layout.cards[520] = {520, 300, 280};
  const gifts::EffectLayout before = layout;
  std::string error;
  const bool applied = gifts::ApplyEffectConfig(text, L"/inst/dynamic_effect", layout, &error);
  if (!applied) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(layout.cardImagePath == before.cardImagePath);
    FUZZ_CHECK(layout.cards == before.cards);
    FUZZ_CHECK(layout.rects == before.rects);
    return 0;
  }
  const std::wstring folder = L"/inst/dynamic_effect/";
  FUZZ_CHECK(layout.cardImagePath.compare(0, folder.size(), folder) == 0);
  const std::wstring name = layout.cardImagePath.substr(folder.size());
  FUZZ_CHECK(!name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring::npos);
  FUZZ_CHECK(layout.cards.at(520) == before.cards.at(520));  // a known index keeps its position
  return 0;
}
