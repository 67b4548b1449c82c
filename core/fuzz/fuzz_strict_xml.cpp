// The strict metadata reader under the metadata budget, with a rule that accepts every
// element: any input ends in success or an error, never a crash.
#include <cstdint>
#include <string_view>

#include "engine/progress_events.h"
#include "xml/strict.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunOptions options;
  NullSink sink;
  std::filesystem::path path = "fuzz.xlsx";
  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, path, options};
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)read_strict_xml(bytes, XmlBudget::metadata(PackageLimits{}), ctx,
                        [](const StrictElement&, std::span<const OpenElement>) { return ok(); });
  return 0;
}
