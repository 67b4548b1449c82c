// Writes the seed inputs of one fuzz target into a folder:
//   make_fuzz_seeds <target> <folder>
// Binary seeds are made here from code instead of being committed. A target without
// generated seeds gets none (and the program succeeds).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/reduction_workbooks.h"
#include "support/workbook_builder.h"
#include "support/zip_builder.h"

namespace {

using corvane::test::Descriptor;
using corvane::test::ZipBuilder;
using Seeds = std::vector<std::pair<std::string, std::string>>;

ZipBuilder small_package() {
  ZipBuilder z;
  z.add("[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  z.add_directory("_rels/");
  z.add("_rels/.rels", "<Relationships/>");
  z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  return z;
}

std::string with(const std::function<void(ZipBuilder&)>& change) {
  ZipBuilder z = small_package();
  change(z);
  return z.build();
}

Seeds zip_seeds() {
  Seeds s;
  s.emplace_back("valid-small.zip", small_package().build());
  s.emplace_back("valid-descriptors.zip", with([](ZipBuilder& z) {
                   z.entry(0).descriptor = Descriptor::Signed;
                   z.entry(2).descriptor = Descriptor::Unsigned;
                   z.add_stored("xl/media/image1.bin", "\x01\x02\x03\x04").descriptor = Descriptor::Signed;
                   z.comment = "seed";
                 }));
  s.emplace_back("valid-many.zip", with([](ZipBuilder& z) {
                   for (int i = 1; i <= 20; ++i)
                     z.add("xl/worksheets/sheet" + std::to_string(i) + ".xml", std::string(64 + i, 'a' + i % 26));
                 }));
  s.emplace_back("valid-reordered.zip", with([](ZipBuilder& z) { z.central_order = std::vector<size_t>{3, 1, 0, 2}; }));
  s.emplace_back("bomb.zip", with([](ZipBuilder& z) {
                   auto& e = z.add("xl/worksheets/sheet1.xml", "");
                   e.raw_data = corvane::test::deflate_bomb(uint64_t{8} << 20);
                   e.uncompressed_size = 100;
                 }));
  s.emplace_back("deflate-cut.zip", with([](ZipBuilder& z) {
                   auto& e = z.entry(3);
                   e.raw_data = corvane::test::raw_deflate(e.data).substr(0, 20);
                 }));
  s.emplace_back("deflate-junk.zip", with([](ZipBuilder& z) {
                   auto& e = z.entry(3);
                   e.raw_data = corvane::test::raw_deflate(e.data) + "junk";
                 }));
  s.emplace_back("prefix.zip", with([](ZipBuilder& z) { z.prefix = "PREFIX!!"; }));
  s.emplace_back("trailing.zip", with([](ZipBuilder& z) { z.trailing = "x"; }));
  s.emplace_back("method-12.zip", with([](ZipBuilder& z) { z.entry(3).method = 12; }));
  s.emplace_back("symlink.zip", with([](ZipBuilder& z) { z.entry(3).unix_mode(0120777); }));
  s.emplace_back("case-alias.zip", with([](ZipBuilder& z) { z.add("XL/Workbook.xml", "x"); }));
  s.emplace_back("bad-extra.zip", with([](ZipBuilder& z) { z.entry(2).local_extra = "\x55\x54\x09\x00\x01"; }));
  s.emplace_back("descriptor-mismatch.zip", with([](ZipBuilder& z) {
                   z.entry(2).descriptor = Descriptor::Signed;
                   z.entry(2).descriptor_crc32 = 7;
                 }));
  s.emplace_back("zip64-marker.zip", with([](ZipBuilder& z) { z.entry(1).local_header_offset = 0xFFFFFFFF; }));
  return s;
}

// Whole workbook packages: the minimal valid one and a few that fail in the metadata
// readers, so the fuzzer starts deep inside inspection.
Seeds inspect_seeds() {
  using corvane::test::minimal_workbook;
  using corvane::test::PackageParts;
  Seeds s;
  s.emplace_back("minimal.xlsx", minimal_workbook().build());
  auto changed = [](const std::function<void(PackageParts&)>& change) {
    PackageParts p = minimal_workbook();
    change(p);
    return p.build();
  };
  s.emplace_back("two-sheets.xlsx", changed([](PackageParts& p) {
                   p.replace("xl/workbook.xml", "</sheets>",
                             "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/></sheets>");
                   p.replace("xl/_rels/workbook.xml.rels", "</Relationships>",
                             "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                             "relationships/worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/></Relationships>");
                 }));
  s.emplace_back("styles-and-drawing.xlsx", changed([](PackageParts& p) {
                   p["xl/styles.xml"] = "<styleSheet/>";
                   p["xl/drawings/drawing1.xml"] = "<wsDr/>";
                   p["xl/"] = "";
                 }));
  s.emplace_back("no-workbook-rels.xlsx", changed([](PackageParts& p) { p.remove("xl/_rels/workbook.xml.rels"); }));
  s.emplace_back("strict-root.xlsx", changed([](PackageParts& p) {
                   p.replace("xl/workbook.xml", "/spreadsheetml/2006/main", "/spreadsheetml/main");
                 }));
  return s;
}

// Workbooks that each reduction has something to do in, deflated as written and with every
// member stored (so that a mutation of the bytes reaches the XML itself), and the minimal
// workbook.
Seeds process_workbook_seeds() {
  Seeds s;
  s.emplace_back("minimal.xlsx", corvane::test::minimal_workbook().build());
  for (const auto& w : corvane::test::reduction_workbooks()) {
    s.emplace_back(w.file_name, w.source.build());
    ZipBuilder stored = w.source.zip();
    for (size_t i = 0; i < stored.size(); ++i) stored.entry(i).method = 0;
    s.emplace_back("stored-" + w.file_name, stored.build());
  }
  return s;
}

// The committed text seeds of one target, by file name less its extension.
Seeds text_seeds(const std::string& target) {
  Seeds s;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(CORVANE_FUZZ_SEEDS_DIR) / target)) {
    std::ifstream in(entry.path(), std::ios::binary);
    s.emplace_back(entry.path().stem().string(), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return s;
}

// The differential reader target reads its settings from its first bytes
// (fuzz_xml_reader_diff.cpp): every text, the reader target's (less that target's own
// first byte, its settings) and the worksheets committed for this one, under four of them.
Seeds xml_reader_diff_seeds() {
  static const std::pair<const char*, std::string> kSettings[] = {
      {"memory-default", std::string("\x00\xff\xfb\x00\x00\xff\xf4", 7)},        // one chunk of 4 KiB
      {"small-bounds", std::string("\x02\x00\x24\x18\x11\x00\x14", 7)},          // small token and depth bounds
      {"strict-small", std::string("\x07\x00\xf4\x27\x1a\x00\x14\x03\xf4", 9)},  // strict, small bounds, two chunks
      {"tiny-buffer", std::string("\x08\x00\x04\x00\x00\x00\x04\x00\x24\x00\x64", 11)},  // three chunk sizes
  };
  Seeds texts;
  for (auto& [name, text] : text_seeds("fuzz_xml_reader"))
    if (!text.empty()) texts.emplace_back("reader-" + name, text.substr(1));
  for (auto& seed : text_seeds("fuzz_xml_reader_diff")) texts.push_back(std::move(seed));
  Seeds s;
  for (const auto& [name, text] : texts)
    for (const auto& [setting, header] : kSettings) s.emplace_back(name + "-" + setting, header + text);
  return s;
}

const std::map<std::string, std::function<Seeds()>>& generators() {
  static const std::map<std::string, std::function<Seeds()>> table = {
      {"fuzz_zip", zip_seeds},
      {"fuzz_inspect", inspect_seeds},
      {"fuzz_process_workbook", process_workbook_seeds},
      {"fuzz_xml_reader_diff", xml_reader_diff_seeds},
  };
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <target> <folder>\n");
    return 2;
  }
  auto it = generators().find(argv[1]);
  if (it == generators().end()) return 0;
  std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : it->second()) {
    std::ofstream out(folder / ("seed-" + name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (folder / name).c_str());
      return 1;
    }
  }
  return 0;
}
