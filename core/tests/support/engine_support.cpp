#include "support/engine_support.h"

#include "hash.h"

namespace corvane::test {

std::vector<PartEntry> member_table(const ZipBuilder& zip) {
  std::vector<size_t> order;
  if (zip.central_order) {
    order = *zip.central_order;
  } else {
    for (size_t i = 0; i < zip.size(); ++i) order.push_back(i);
  }
  std::vector<PartEntry> parts;
  for (size_t i : order) {
    const ZipEntrySpec& e = zip.entry(i);
    PartEntry p;
    p.name = e.name;
    p.digest = blake3_hex(e.data);
    p.size = e.data.size();
    p.crc32 = crc32_of(e.data);
    p.is_directory = !e.name.empty() && e.name.back() == '/';
    parts.push_back(std::move(p));
  }
  return parts;
}

}  // namespace corvane::test
