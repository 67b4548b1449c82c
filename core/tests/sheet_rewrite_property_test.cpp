// Random worksheets rewritten by random plans. With an empty plan the rewrite must give
// the source back byte for byte however the source is cut into reads; with any plan the
// output must not depend on the cuts, must pass the verification, must read as XML, and
// must keep every cell that holds content exactly as it was, in order (a check that
// shares nothing with the rewrite's decisions).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sheet/cf_read.h"
#include "sheet/worksheet_xml.h"
#include "support/sheet_support.h"
#include "support/xml_events.h"
#include "xml/reader.h"

namespace corvane {
namespace {

using test::outcome;
using test::owned_events;
using test::rewrite_text;
using test::verify_text;

// One conditional-format block as the generator wrote it: its one-cell sqref, its exact XML, and
// how many cfRule elements it holds. The plan names blocks by their index in the vector, so the
// vector must list them in the order the sheet holds them. random_plan merges only blocks whose
// rules is 1.
struct Block {
  std::string sqref;
  std::string xml;
  size_t rules = 0;
};

// Builds random worksheets from a std::mt19937 seeded once, so a seed names the same sheet on
// every run with a given standard library. The same generator is then passed to random_plan, so
// the plan also follows from the seed alone. Sheets mix forms a rewrite must carry through: a byte
// order mark, line ends, comments, single-quoted attributes, empty elements beside start/end
// pairs, prefixed elements, unusable row and cell references, and text inside rows.
class SheetGenerator {
 public:
  explicit SheetGenerator(uint32_t seed) : rng_(seed) {}

  std::string sheet(std::vector<Block>& blocks) {
    std::string x;
    if (chance(10)) x += "\xEF\xBB\xBF";
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    x += pick({"", "\n", "\r\n"});
    if (chance(20)) x += "<!-- made by hand -->";
    // The x prefix is bound here so that the prefixed block written into extLst below reads as
    // namespaced XML.
    x += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:x=\"urn:x\">";
    if (chance(70)) {
      std::string ref = "A1:" + column_letters(between(1, 40)) + std::to_string(between(1, 60));
      // The second form uses a single-quoted ref, an extra attribute and an explicit end tag in
      // place of an empty element.
      x += chance(80) ? "<dimension ref=\"" + ref + "\"/>" : "<dimension ref='" + ref + "' a=\"1\"></dimension>";
    }
    x += space();
    if (chance(50))
      x += chance(50) ? "<sheetFormatPr defaultRowHeight=\"15\"/>" : "<sheetFormatPr defaultColWidth=\"12.5\"/>";
    x += space();
    if (chance(50)) x += cols();
    x += sheet_data();
    x += space();
    int block_count = between(0, 4);
    for (int i = 0; i < block_count; ++i) {
      blocks.push_back(block());
      x += blocks.back().xml + space();
    }
    if (chance(30)) x += "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>";
    // In 30% of sheets a block is wrapped in a prefixed conditionalFormatting inside extLst. It
    // takes two places in blocks, the outer element and the unprefixed one nested in it, and rules
    // is zero on both so random_plan never picks either.
    if (chance(30)) {
      Block prefixed = block();
      prefixed.xml = "<x:conditionalFormatting>" + prefixed.xml + "</x:conditionalFormatting>";
      prefixed.rules = 0;  // the rules sit in a nested block: never merged
      blocks.push_back(prefixed);
      blocks.push_back(Block{});  // the nested block counts as one more
      x += "<extLst><ext uri=\"u\">" + prefixed.xml + "</ext></extLst>";
    }
    x += "</worksheet>";
    if (chance(30)) x += "\n";
    return x;
  }

  // Both ends are included: between(1, 5) gives any of 1 through 5.
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // True with a probability of percent in 100: chance(30) holds when between(1, 100) gives 1
  // through 30, so chance(0) never holds and chance(100) always does.
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <class T>
  T pick(std::initializer_list<T> items) {
    // Indexes through the begin pointer, since std::initializer_list has no operator[].
    return items.begin()[between(0, static_cast<int>(items.size()) - 1)];
  }
  // Lets a braced list of string literals be picked and returned as std::string, which the
  // template alone would not deduce from the call.
  std::string pick(std::initializer_list<const char*> items) { return pick<const char*>(items); }

 private:
  // The empty string is listed twice, so two picks in five add nothing.
  std::string space() { return pick({"", "", "\n", "\n  ", "\t"}); }

  std::string cols() {
    // A self-closing cols in 20% of calls, returned at once with no column definitions.
    std::string x = chance(20) ? "<cols/>" : "<cols>";
    if (x == "<cols/>") return x;
    int n = between(0, 3);
    for (int i = 0; i < n; ++i) {
      x += space();
      int min = between(1, 12);
      // In 10% of definitions max is 16385, one past the last sheet column. Otherwise max runs
      // from min - 1 to min + 4, so some ranges are reversed.
      int max = chance(10) ? 16385 : min + between(-1, 4);
      std::string col = "<col min=\"" + std::to_string(min) + "\" max=\"" + std::to_string(max) + "\" width=\"8\"";
      if (chance(60)) col += " style=\"" + std::to_string(between(0, 5)) + "\"";
      if (chance(30)) col += " customWidth='1'";
      x += chance(80) ? col + "/>" : col + "></col>";
      if (chance(10)) x += "<!--c-->";
    }
    return x + space() + "</cols>";
  }

  std::string sheet_data() {
    // In 5% of sheets sheetData is an empty element with no rows.
    if (chance(5)) return "<sheetData/>";
    std::string x = "<sheetData>";
    // Row numbers rise by 1 to 5 each time, so they strictly increase and reach at most 150 over
    // 30 rows.
    int rows = between(0, 30);
    int r = 0;
    for (int i = 0; i < rows; ++i) {
      r += between(1, 5);
      x += space() + row(r);
    }
    return x + space() + "</sheetData>";
  }

  std::string row(int r) {
    std::string attrs;
    int numbering = between(1, 100);
    // Draws 1 to 85 give the real number, 86 to 90 the unusable "x", and 91 to 100 no r attribute
    // at all.
    if (numbering <= 85) attrs += " r=\"" + std::to_string(r) + "\"";
    else if (numbering <= 90) attrs += " r=\"x\"";
    if (chance(50)) attrs += " spans=\"1:5\"";
    if (chance(15)) attrs += " ht=\"20\" customHeight=\"1\"";
    if (chance(10)) attrs += " hidden=\"1\"";
    // customFormat takes "1", "true" or "0" beside a style, so a row may or may not impose that
    // style on its cells.
    if (chance(15))
      attrs +=
          std::string(" customFormat=\"") + pick({"1", "true", "0"}) + "\" s=\"" + std::to_string(between(0, 5)) + "\"";
    // In 10% of rows the row is an empty element with no cells.
    if (chance(10)) return "<row" + attrs + "/>";
    std::string x = "<row" + attrs + ">";
    int cells = between(0, 6);
    int column = 0;
    for (int i = 0; i < cells; ++i) {
      column += between(1, 6);
      // Before each cell: nothing, a newline, a space, or a no-break or ideographic space written
      // as UTF-8.
      x += pick({"", "", "\n", " ", "\u00a0", "\u3000"});
      x += cell(column, r);
    }
    if (chance(5)) x += "<!--r-->";
    // Stray character text in 3% of rows.
    if (chance(3)) x += "x";
    x += pick({"", "", "\n"});
    return x + "</row>";
  }

  std::string cell(int column, int r) {
    std::string attrs;
    int positioning = between(1, 100);
    // Draws 1 to 88 give the real reference, 89 to 93 a lowercase one, and the rest none.
    if (positioning <= 88) attrs += " r=\"" + column_letters(column) + std::to_string(r) + "\"";
    else if (positioning <= 93) attrs += " r=\"a" + std::to_string(r) + "\"";
    int styling = between(1, 100);
    // Draws 1 to 70 give a numeric style from 0 to 5, 71 to 73 the non-numeric "x", and the rest
    // no s.
    if (styling <= 70) attrs += " s=\"" + std::to_string(between(0, 5)) + "\"";
    else if (styling <= 73) attrs += " s=\"x\"";
    // Three of the thirteen picks are empty. The others mix empty, blank and filled values,
    // formulas, inline strings, CDATA and a character reference, so some cells hold content and
    // some do not.
    std::string content =
        pick({"", "", "", "<v>1</v>", "<v></v>", "<v> </v>", "<f>A1+1</f><v>2</v>", "<f></f>",
              "<is><t>a&amp;b</t></is>", "<is><t/></is>", "<v><![CDATA[3]]></v>", "<v>&#52;</v>", "\n<v>5</v>\n"});

    if (content.empty()) return chance(70) ? "<c" + attrs + "/>" : "<c" + attrs + "></c>";
    // Only the inline-string picks are marked t="inlineStr".
    if (content.find("<is>") != std::string::npos) attrs += " t=\"inlineStr\"";
    return "<c" + attrs + ">" + content + "</c>";
  }

  Block block() {
    Block b;
    // A one-cell sqref in columns 1 to 5 and rows 1 to 9.
    b.sqref = column_letters(between(1, 5)) + std::to_string(between(1, 9));
    // Four blocks in five get one rule and so can be merged.
    b.rules = chance(80) ? 1 : 2;
    std::string rules;
    for (size_t i = 0; i < b.rules; ++i)
      rules += "<cfRule type=\"cellIs\" priority=\"" + std::to_string(between(1, 9)) +
               "\" operator=\"equal\"><formula>" + std::to_string(between(0, 2)) + "</formula></cfRule>";
    b.xml = "<conditionalFormatting sqref=\"" + b.sqref + "\">" + rules + "</conditionalFormatting>";
    return b;
  }

  std::mt19937 rng_;
};

// Fills plan and scan from g. Mode 0 leaves used_range unset, mode 1 picks Visible with a random
// subset of styles 0 to 5 as blank, and mode 2 picks Aggressive. Every other field is set only by
// chance, so many plans change little.
void random_plan(SheetGenerator& g, const std::vector<Block>& blocks, WorksheetEditPlan& plan, WorksheetScan& scan) {
  int mode = g.between(0, 2);
  if (mode == 1) {
    BlankStyles blank;
    for (uint32_t s = 0; s <= 5; ++s)
      if (g.chance(50)) blank.insert(s);
    plan.used_range = UsedRangeVisible{blank};
  } else if (mode == 2) {
    plan.used_range = UsedRangeAggressive{};
  }
  if (g.chance(70)) plan.last_row = static_cast<uint32_t>(g.between(0, 60));
  if (g.chance(50)) plan.last_column = static_cast<uint32_t>(g.between(0, 20));
  if (g.chance(40)) {
    int n = g.between(1, 4);
    // A column drawn twice is overwritten, so the hoist ends with 1 to n entries.
    for (int i = 0; i < n; ++i)
      plan.column_hoist[static_cast<uint32_t>(g.between(1, 14))] = static_cast<uint32_t>(g.between(0, 5));
  }
  if (g.chance(50))
    plan.dimension = CellCorner{static_cast<uint32_t>(g.between(0, 30)), static_cast<uint32_t>(g.between(0, 70))};
  plan.drop_empty_strings = g.chance(40);
  // Merge a few blocks of one rule each into one on the first one's place.
  std::vector<uint64_t> mergeable;
  // Each one-rule block joins the merge with chance 60%. The stored value is its position in
  // blocks, the index the plan uses.
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].rules == 1 && g.chance(60)) mergeable.push_back(i);
  if (!mergeable.empty() && g.chance(70)) {
    ConditionalFormatMerge merge;
    std::string sqref;
    for (uint64_t k : mergeable) {
      merge.merged_blocks.insert(k);
      // merged_rules pairs the text of the block's only rule, as read_cf_rules reads it, with the
      // sqref it covered.
      merge.merged_rules.insert({read_cf_rules(owned_events(blocks[k].xml)).front().text, blocks[k].sqref});
      // The replacement's sqref lists the merged cells separated by spaces, e.g. "B3 A7".
      sqref += (sqref.empty() ? "" : " ") + blocks[k].sqref;
    }
    // In the other 15% of merges there is no replacement, so the merged blocks are only removed.
    if (g.chance(85))
      merge.replacements[mergeable.front()] =
          owned_events("<conditionalFormatting sqref=\"" + sqref +
                       "\"><cfRule type=\"cellIs\" priority=\"1\" operator=\"equal\"><formula>1</formula></cfRule>"
                       "</conditionalFormatting>");
    plan.cf_merge = std::move(merge);
  }
  if (g.chance(40))
    scan.referenced_extent = Extent{static_cast<uint32_t>(g.between(0, 30)), static_cast<uint32_t>(g.between(0, 10))};
  if (g.chance(40))
    scan.column_styles[static_cast<uint32_t>(g.between(1, 14))] = static_cast<uint32_t>(g.between(0, 5));
}

// The raw bytes of every cell that holds content, in document order, and whether the
// text reads to its end with every element closed.
struct CellsRead {
  std::vector<std::string> content_cells;
  bool well_formed = false;
};

// A c start tag seen outside a cell opens one, and from then on each event's raw bytes are
// appended until the first c end tag. So a c nested in a cell stays part of the outer one. A
// reader error returns at once with well_formed still false. Reaching EndOfInput sets well_formed
// only when depth is 0, meaning every element was closed.
CellsRead content_cells(std::string_view xml) {
  CellsRead out;
  XmlReader reader(xml);
  std::optional<std::string> cell;
  CellContent content;
  for (;;) {
    auto e = reader.next();
    if (!e) return out;
    if (e->kind == XmlEventKind::EndOfInput) break;
    // local_name lets a prefixed c count as a cell too.
    if (!cell && e->kind == XmlEventKind::StartTag && local_name(e->name) == "c") {
      cell = std::string(e->raw);
      content = {};
      continue;
    }
    if (cell) {
      track_cell_content(content, *e);
      *cell += e->raw;
      if (e->kind == XmlEventKind::EndTag && local_name(e->name) == "c") {
        // Only cells that track_cell_content marked as holding content are listed, since the
        // rewrite may drop the others.
        if (content.has_content) out.content_cells.push_back(*cell);
        cell.reset();
      }
    }
  }
  out.well_formed = reader.depth() == 0;
  return out;
}

TEST(WorksheetRewriteProperty, AnEmptyPlanGivesTheSourceBackByteForByte) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SheetGenerator g(seed);
    std::vector<Block> blocks;
    std::string source = g.sheet(blocks);
    WorksheetEditPlan plan;
    // Reads of 1, 2 and 3 bytes cut the byte order mark, multi-byte characters and each tag at
    // every possible place. The larger sizes and the whole text read in few pieces.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{64}, size_t{8192}, test::kWholeText}) {
      auto out = rewrite_text(source, plan, {}, chunk);
      ASSERT_TRUE(out) << "seed " << seed << ": " << outcome(out);
      ASSERT_EQ(*out, source) << "seed " << seed << " chunk " << chunk;
    }
    // The empty plan must also verify the source against itself.
    ASSERT_EQ(outcome(verify_text(source, source, plan, {})), "ok") << "seed " << seed;
  }
}

TEST(WorksheetRewriteProperty, EveryRandomPlanVerifiesAndKeepsEveryCellWithContent) {
  size_t changed = 0;
  // For each of 1500 seeds: rewrite; get the same output from reads of 1 and 7 bytes; verify; read
  // the output to its end with every element closed; keep the same content cells. Then two damaged
  // outputs must fail verification.
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    SheetGenerator g(seed);
    std::vector<Block> blocks;
    std::string source = g.sheet(blocks);
    WorksheetEditPlan plan;
    WorksheetScan scan;
    random_plan(g, blocks, plan, scan);
    // A hoist only into columns that keep their width, as the planner makes it.
    const HoistableColumns hoistable = test::hoistable_columns(source);
    // Drops each hoisted column that hoistable refuses, so the plan holds only what a planner
    // could produce.
    std::erase_if(plan.column_hoist, [&](const auto& entry) { return !hoistable.can_hoist(entry.first); });
    auto out = rewrite_text(source, plan, scan);
    ASSERT_TRUE(out) << "seed " << seed << ": " << outcome(out) << "\n" << source;
    for (size_t chunk : {size_t{1}, size_t{7}})
      ASSERT_EQ(rewrite_text(source, plan, scan, chunk).value_or("failed"), *out) << "seed " << seed;
    ASSERT_EQ(outcome(verify_text(source, *out, plan, scan)), "ok") << "seed " << seed << "\n"
                                                                    << source << "\n"
                                                                    << *out;
    ASSERT_EQ(outcome(verify_text(source, *out, plan, scan, 1)), "ok") << "seed " << seed;
    CellsRead before = content_cells(source);
    CellsRead after = content_cells(*out);
    ASSERT_TRUE(after.well_formed) << "seed " << seed << "\n" << *out;
    ASSERT_EQ(after.content_cells, before.content_cells) << "seed " << seed;
    if (*out != source) ++changed;
    // The verification is not lenient: a changed value or a lost cell with content fails.
    if (size_t at = out->find("<v>1</v>"); at != std::string::npos) {
      std::string changed_value = *out;
      changed_value[at + 3] = '9';
      ASSERT_NE(outcome(verify_text(source, changed_value, plan, scan)), "ok") << "seed " << seed;
    }
    if (!after.content_cells.empty()) {
      std::string lost = *out;
      // Picking through g keeps the chosen cell fixed per seed. find erases the first copy of
      // those bytes, so if an identical cell comes earlier that one goes instead, which loses a
      // content cell just the same.
      const std::string& cell = after.content_cells[g.between(0, static_cast<int>(after.content_cells.size()) - 1)];
      lost.erase(lost.find(cell), cell.size());
      ASSERT_NE(outcome(verify_text(source, lost, plan, scan)), "ok") << "seed " << seed;
    }
  }
  // More than 1000 of the 1500 outputs must differ from their source, so the checks above are not
  // passed by copying.
  EXPECT_GT(changed, 1000u);  // the plans do change most sheets
}

}  // namespace
}  // namespace corvane
