// Gift effect shape files (.ds) come with the installation and with a site's
// downloaded resources: any bytes must be read or refused without reading
// past them, a refused file must leave no points, and what is accepted must
// hold exactly the points its count promises and survive being written back.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "gifts/EffectShape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<gifts::ShapePoint> points = {{1, 2}};
  std::string error;
  if (!gifts::ParseEffectShape(bytes, &points, &error)) {
    FUZZ_CHECK(points.empty());
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(!points.empty());
  FUZZ_CHECK(points.size() <= static_cast<size_t>(gifts::kMaxEffectShapePoints));
  FUZZ_CHECK(size >= 14 + points.size() * 8);
  std::vector<gifts::ShapePoint> again;
  FUZZ_CHECK(gifts::ParseEffectShape(gifts::EncodeEffectShape(points), &again, nullptr));
  FUZZ_CHECK(again == points);
  return 0;
}
