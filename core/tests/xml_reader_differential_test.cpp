// The XML reader against the reference reader (the reader as it stood before its rewrite)
// over every XML the tests reach: the fuzz seeds, the parts of the test workbooks,
// worksheets of many shapes, crafted edge cases, random texts, every prefix of a small
// document and the bounds hit exactly and by one. Each is read in memory and streamed in
// chunks of 1, 2, 3, 7, 64, 4096 and 65536 bytes through buffers of 1, 16, 8192 and
// 65536 bytes; both readers must return the same events and the same error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/reader_differential.h"
#include "support/reduction_workbooks.h"
#include "support/workbook_builder.h"
#include "xml/reader.h"

namespace corvane::test {
namespace {

const size_t kChunks[] = {1, 2, 3, 7, 64, 4096, 65536};
const size_t kBuffers[] = {1, 16, 8192, 65536};

// The settings every text is read with: the default, the strict one, bounds small enough
// to be met, and the strict reading of the package metadata (no bounds at all).
std::vector<XmlReaderOptions> option_sets() {
  return {
      XmlReaderOptions{},
      XmlReaderOptions{.strict = true},
      XmlReaderOptions{.max_depth = 4, .max_token_bytes = 40, .max_tag_attributes = 3},
      XmlReaderOptions{.strict = true, .max_depth = 0, .max_token_bytes = 0, .max_tag_attributes = 0},
  };
}

// Fails the test with the first difference, if any; true when there is none.
bool agree(std::string_view text, const XmlReaderOptions& options, const std::vector<size_t>& chunks = {}) {
  auto difference = reader_difference(text, options, chunks);
  if (difference) ADD_FAILURE() << *difference;
  return !difference;
}

// In memory, and streamed in every chunk size through every buffer.
void expect_agree_everywhere(std::string_view text, const std::vector<XmlReaderOptions>& sets = option_sets()) {
  for (XmlReaderOptions options : sets) {
    if (!agree(text, options)) return;
    for (size_t buffer : kBuffers) {
      options.buffer_size = buffer;
      for (size_t chunk : kChunks)
        if (!agree(text, options, {chunk})) return;
    }
  }
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every committed text seed of every fuzz target (the seeds that carry settings before
// their text are made from these by make_fuzz_seeds).
TEST(XmlReaderDifferential, FuzzSeeds) {
  const std::filesystem::path seeds = std::filesystem::path(CORVANE_SOURCE_DIR) / "core" / "fuzz" / "seeds";
  size_t files = 0;
  for (const auto& target : std::filesystem::directory_iterator(seeds))
    for (const auto& seed : std::filesystem::directory_iterator(target.path())) {
      expect_agree_everywhere(file_bytes(seed.path()));
      ++files;
    }
  EXPECT_GE(files, 20u);
}

TEST(XmlReaderDifferential, PartsOfTheTestWorkbooks) {
  std::vector<PackageParts> workbooks = {minimal_workbook()};
  for (const ReductionWorkbook& w : reduction_workbooks()) {
    workbooks.push_back(w.source);
    workbooks.push_back(w.copy);
  }
  for (const PackageParts& workbook : workbooks)
    for (const auto& [name, bytes] : workbook.parts) expect_agree_everywhere(bytes);
}

// A worksheet as a spreadsheet application might write it, its shape drawn from `seed`:
// rows with spans and styles, cells of every kind (numbers, shared strings, inline
// strings, formulas, empty strings, empty cells), prefixed or not, indented or not,
// single or double quotes, now and then a comment, a reference, a CDATA section or a long
// text, and the elements after the sheet data.
std::string generated_worksheet(unsigned seed) {
  std::mt19937 random(seed);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  const std::string x = chance(25) ? "x:" : "";
  const std::string line = chance(30) ? "\n  " : "";
  const char q = chance(20) ? '\'' : '"';
  auto attr = [&](std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=" + q + std::string(value) + q;
  };
  std::string s;
  if (chance(10)) s += "\xEF\xBB\xBF";
  if (chance(80)) s += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  s += "<" + x + "worksheet" +
       attr(x.empty() ? "xmlns" : "xmlns:x", "http://schemas.openxmlformats.org/spreadsheetml/2006/main") +
       attr("xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships") + ">";
  s += line + "<" + x + "dimension" + attr("ref", "A1:J40") + "/>";
  s += line + "<" + x + "sheetData>";
  const int rows = 10 + static_cast<int>(random() % 60);
  const int columns = 1 + static_cast<int>(random() % 12);
  for (int r = 1; r <= rows; ++r) {
    s += line + "<" + x + "row" + attr("r", std::to_string(r));
    if (chance(70)) s += attr("spans", "1:" + std::to_string(columns));
    if (chance(10)) s += attr("s", "2") + attr("customFormat", "1");
    if (chance(5)) s += attr("x14ac:dyDescent", "0.25");
    if (chance(3)) {
      s += "/>";
      continue;
    }
    s += ">";
    for (int c = 0; c < columns; ++c) {
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
      std::string cell = "<" + x + "c" + attr("r", ref);
      if (chance(30)) cell += attr("s", std::to_string(random() % 5));
      const std::string v = "<" + x + "v>", end_v = "</" + x + "v>";
      switch (random() % 10) {
        case 0: cell += "/>"; break;
        case 1: cell += attr("t", "s") + ">" + v + "0" + end_v + "</" + x + "c>"; break;
        case 2:
          cell += attr("t", "inlineStr") + "><" + x + "is><" + x + "t" +
                  (chance(30) ? attr("xml:space", "preserve") : std::string()) + ">" +
                  (chance(10) ? std::string(200 + random() % 5000, 'w') : std::string("text ") + ref) + "</" + x +
                  "t></" + x + "is></" + x + "c>";
          break;
        case 3:
          cell +=
              "><" + x + "f>SUM(A1:A" + std::to_string(r) + ")&gt;0</" + x + "f>" + v + "1" + end_v + "</" + x + "c>";
          break;
        case 4: cell += attr("t", "str") + ">" + v + end_v + "</" + x + "c>"; break;
        case 5: cell += attr("t", "inlineStr") + "><" + x + "is><" + x + "t/></" + x + "is></" + x + "c>"; break;
        case 6: cell += attr("t", "s") + ">" + v + "<![CDATA[7]]>" + end_v + "</" + x + "c>"; break;
        default:
          cell += ">" + v + std::to_string(random() % 100000) + "." + std::to_string(r) + end_v + "</" + x + "c>";
      }
      s += cell;
      if (chance(2)) s += "<!-- note " + ref + " -->";
      if (chance(1)) s += "<?mso-application progid=\"Excel.Sheet\"?>";
    }
    s += "</" + x + "row>";
  }
  s += line + "</" + x + "sheetData>";
  if (chance(50))
    s += line + "<" + x + "mergeCells" + attr("count", "1") + "><" + x + "mergeCell" + attr("ref", "A1:B2") + "/></" +
         x + "mergeCells>";
  if (chance(50))
    s += line + "<" + x + "conditionalFormatting" + attr("sqref", "A1:A9") + "><" + x + "cfRule" +
         attr("type", "expression") + attr("priority", "1") + "><" + x + "formula>A1&lt;&gt;&quot;&quot;</" + x +
         "formula></" + x + "cfRule></" + x + "conditionalFormatting>";
  s += line + "<" + x + "pageMargins" + attr("left", "0.7") + attr("right", "0.7") + "/>";
  s += "</" + x + "worksheet>\n";
  return s;
}

TEST(XmlReaderDifferential, WorksheetsOfManyShapes) {
  for (unsigned seed = 1; seed <= 24; ++seed) expect_agree_everywhere(generated_worksheet(seed));
}

// Texts where the rules meet: quotes and "<" in values, references, CDATA, comments,
// processing instructions, document type declarations, byte-order marks, UTF-16, and the
// malformed forms of each.
const std::vector<std::string>& edge_cases() {
  static const std::vector<std::string> cases = [] {
    std::vector<std::string> c = {
        "",
        "a",
        "<",
        "&",
        ">",
        "<a",
        "<a>",
        "<a/>",
        "</a>",
        "<a></a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a/></a>",
        "<a b='>'/>",
        "<a b=\">\" c='\"'>t</a>",
        "<a b='x<y'/>",
        "<a b=\"<\"",
        "<a <b/>",
        "<a b='1'c='2'/>",
        "<a b='1' / >",
        "<a/ b='1'>",
        "<a\tb\n=\r'1'\n/>",
        "<a\"b\"/>",
        "< a/>",
        "<1a/>",
        "<a></ a>",
        "<a></a b>",
        "<a></a\n\t >",
        "<a></a",
        "<a></",
        "<x:a></x:a>",
        "<x:a></y:a>",
        "<a.b-c_d:e/>",
        "<\xC3\xA9/>",
        "<a>t&amp;u&#65;&#x42;&nbsp;&unknown;</a>",
        "<a>x & y</a>",
        "<a>&</a>",
        "&",
        "&;",
        "<a>&amp </a>",
        "<a>&#;</a>",
        "<a>&#x;</a>",
        "<a>&#12a;</a>",
        "<a>&#X41;</a>",
        "<a>&amp",
        "<a>&#12",
        "<a>&#x",
        "<a>&#",
        "<![CDATA[<&>]]>",
        "<a><![CDATA[x]]]></a>",
        "<a><![CDATA[x]]",
        "<a><![CDATA[",
        "<a><![CDAT",
        "<a><![cdata[x]]></a>",
        "<!-- c -->",
        "<a><!-- a -- b --></a>",
        "<a><!-- a ---></a>",
        "<!--->",
        "<!-- x",
        "<!-",
        "<!x>",
        "<!doctype a>",
        "<?xml version='1.0'?>",
        "<?xml?>",
        "<?xml",
        "<?xml-stylesheet href='x'?>",
        "<?XML version='1.0'?>",
        "<? x?>",
        "<?a!?>",
        "<?a x",
        "<?a:b x?>",
        "<?xMl ?>",
        "<?a",
        "<?a?",
        "<!DOCTYPE a>",
        "<!DOCTYPE r [ <!ENTITY e '>'> <!-- ' > --> ]><r/>",
        "<!DOCTYPE a [ ",
        "<!DOCTYPE a '>",
        "<!DOCTYPEa>",
        "<!DOCTYPE a <b>>",
        "<!DOCTYPE a [<!-- x",
        "<!DOCTYPE a [<!-",
        "<!DOCTYPE",
        "<!DOCTYPE a [ ] >",
        "\xEF\xBB\xBF<a>\xEF\xBB\xBF</a>",
        "\xEF\xBB",
        "\xEF",
        "\xEF\xBB\xBF",
        "\xFF\xFE<\0a\0/\0>\0",
        "\xFE\xFF\0<\0a",
        std::string("<\0a\0", 4),
        std::string("\0<\0a", 4),
        "\xFF",
        "<a>]]></a>",
        "]]>",
        "<a>\x01</a>",
        "\x01<a/>",
        "<a>\xEF\xBF\xBE</a>",
        "<a>\xEF\xBF\xBF</a>",
        "<a>\xEF\xBF</a>",
        "<a b='\x01'/>",
        "<!--\x02-->",
        "<a>\t\n\r</a>",
        "<a/><?xml version='1.0'?>",
        "text<a/>text",
        "<a>&#x1F600;</a>",
    };
    // End tags whose names reach across the words that the short way compares them in
    // (names of 1 to 18 bytes): closed right, by a name one byte off at its end or its
    // start, by a prefix or an extension of it, with a blank before the ">"; each with
    // bytes enough after it for the words, and as the very last bytes of the input.
    const std::string letters = "abcdefghijklmnopqr";
    const std::string after = "<!-- sixteen bytes and more -->";
    for (size_t n : {1, 2, 7, 8, 9, 15, 16, 17, 18}) {
      const std::string name = letters.substr(0, n);
      std::string last_off = name, first_off = name;
      last_off.back() = 'z';
      first_off.front() = 'z';
      for (const std::string& tail : {after, std::string()}) {
        c.push_back("<" + name + ">x</" + name + ">" + tail);
        c.push_back("<" + name + "></" + last_off + ">" + tail);
        c.push_back("<" + name + "></" + first_off + ">" + tail);
        c.push_back("<" + name + "></" + name.substr(0, n - 1) + ">" + tail);
        c.push_back("<" + name + "></" + name + "q>" + tail);
        c.push_back("<" + name + "></" + name + " >" + tail);
        c.push_back("<r><" + name + "><" + name + "/></" + name + "></r>" + tail);
      }
    }
    // Tags without attributes, which end right after their names.
    for (const char* tag : {"<v>", "<t/>", "<t/ >", "<t/", "<t/x>", "<t//>", "<v>1</v><t/><is><t/></is>"})
      c.push_back(std::string("<c>") + tag + "</c>");
    // Elements nested deeper than the stack of open elements first holds.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "<e" + std::to_string(i) + ">";
    for (int i = 39; i >= 0; --i) deep += "</e" + std::to_string(i) + ">";
    c.push_back(deep);
    // The tags of a worksheet cut short at every byte.
    const std::string sheet =
        "<row r=\"12\" spans=\"1:10\"><c r=\"A12\" s=\"3\" t=\"s\"><v>17</v></c><c r=\"B12\"/></row>";
    for (size_t n = 0; n <= sheet.size(); ++n) c.push_back(sheet.substr(0, n));
    return c;
  }();
  return cases;
}

TEST(XmlReaderDifferential, EdgeCases) {
  for (const std::string& text : edge_cases()) expect_agree_everywhere(text);
}

// Each edge case cut into two reads at every byte, so that every token is cut at every
// offset by a refill.
TEST(XmlReaderDifferential, TokensCutAtEveryOffset) {
  for (const std::string& text : edge_cases())
    for (XmlReaderOptions options : option_sets())
      for (size_t buffer : {1, 16, 8192}) {
        options.buffer_size = buffer;
        for (size_t cut = 1; cut < text.size(); ++cut)
          if (!agree(text, options, {cut, 65536})) return;
      }
}

// Tags that start at every offset of a 64-byte block of the stop masks and end in it, in
// the next or later: with values in double and single quotes, ">" and "<" in a value, a
// "<" in the tag, and never ended; and tags of many empty values at the attribute bounds
// around the 32 and 64 values that one and two blocks can hold.
TEST(XmlReaderDifferential, TagsAtEveryOffsetOfABlock) {
  const std::vector<std::string> tags = {
      "<c r=\"A1\" s=\"1\">",
      "<row r=\"12\" spans=\"1:10\" s=\"2\" customFormat=\"1\" x14ac:dyDescent=\"0.25\"/>",
      "<c r=\"A1\" t='s'>",
      "<c a=\">\" b=\"x\">",
      "<c a=\"x<y\">",
      "<c a=\"1\" <d/>",
      "<c a=\"1\" b='\"' c=\"'\">",
      "<c a=\"" + std::string(70, 'v') + "\">",
      "<c a=\"" + std::string(150, 'v') + "\" b=\"2\">",
      "<c a=\"1\"" + std::string(80, ' ') + ">",
      "<c a=\"1\" b=\"2",
  };
  for (const std::string& tag : tags)
    for (size_t shift = 0; shift <= 66; ++shift)
      expect_agree_everywhere("<r>" + std::string(shift, 't') + tag + "</c></r>");
  for (size_t values : {31, 32, 33, 40, 62, 63, 64, 65}) {
    std::string tag = "<c ";
    for (size_t i = 0; i < values; ++i) tag += "\"\"";
    tag += ">";
    for (size_t bound : {31, 32, 33, 63, 64, 65, 66})
      for (size_t shift : {0, 1, 2, 30, 61, 62, 63})
        expect_agree_everywhere(std::string(shift, 't') + "<r>" + tag + "</c></r>",
                                {XmlReaderOptions{.max_tag_attributes = bound}});
  }
}

TEST(XmlReaderDifferential, EveryPrefixOfASmallDocument) {
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e 'x'>]><x:r xmlns:x='urn:x' a=\"1\" b='>'>"
      "t&amp;u&#65;<![CDATA[<&>]]><!-- c --><?pi d?><e/><e a=\"&lt;\" /></x:r >\n";
  for (size_t n = 0; n <= doc.size(); ++n) expect_agree_everywhere(doc.substr(0, n));
}

// Random texts over the bytes and pieces that matter to the reader.
TEST(XmlReaderDifferential, RandomTexts) {
  const std::vector<std::string> pieces = {"<",
                                           ">",
                                           "/",
                                           "a",
                                           "b:c",
                                           "=",
                                           "\"",
                                           "'",
                                           " ",
                                           "\n",
                                           "&",
                                           ";",
                                           "#",
                                           "x",
                                           "1",
                                           "amp",
                                           "<!--",
                                           "-->",
                                           "-",
                                           "<![CDATA[",
                                           "]]>",
                                           "]",
                                           "<?",
                                           "?>",
                                           "?",
                                           "xml",
                                           "<!DOCTYPE",
                                           "[",
                                           "!",
                                           "<a>",
                                           "</a>",
                                           "<a b='1'>",
                                           "<b/>",
                                           "\xEF\xBB\xBF",
                                           std::string(1, '\0'),
                                           "\x01",
                                           "\xEF\xBF\xBE",
                                           "\xC3\xA9",
                                           "\t"};
  std::mt19937 random(20261216);
  const std::vector<XmlReaderOptions> sets = option_sets();
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const size_t count = random() % 24;
    for (size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    for (XmlReaderOptions options : sets) {
      if (!agree(text, options)) return;
      for (size_t buffer : {1, 16}) {
        options.buffer_size = buffer;
        for (size_t chunk : {1, 3, 64})
          if (!agree(text, options, {chunk})) return;
      }
    }
  }
}

// A token of the bound's length, one byte more, and at the edge of the look-ahead past
// it, of every kind; the attributes of a tag and the depth at their bounds and one more.
TEST(XmlReaderDifferential, BoundsHitExactlyAndByOne) {
  constexpr size_t kBound = 40;
  struct Kind {
    std::string open, close, before, after;
  };
  const Kind kinds[] = {
      {"", "", "<r>", "</r>"},        {"<e a='", "'/>", "<r>", "</r>"},    {"<e a=\"", "\">", "<r>", "</e></r>"},
      {"</e", ">", "<r><e>", "</r>"}, {"<!--", "-->", "<r>", "</r>"},      {"<![CDATA[", "]]>", "<r>", "</r>"},
      {"<?pi ", "?>", "<r>", "</r>"}, {"<!DOCTYPE r '", "'>", "", "<r/>"}, {"&", ";", "<r>", "</r>"},
      {"<e", "/>", "<r>", "</r>"},
  };
  std::vector<XmlReaderOptions> sets;
  for (bool strict : {false, true}) sets.push_back(XmlReaderOptions{.strict = strict, .max_token_bytes = kBound});
  for (const Kind& k : kinds)
    for (size_t length : {kBound - 1, kBound, kBound + 1, kBound + 15, kBound + 16, kBound + 17, kBound + 40}) {
      const size_t fill = length - k.open.size() - k.close.size();
      std::string padding = k.open == "</e" || k.open == "<e" ? std::string(fill, ' ') : std::string(fill, 'x');
      expect_agree_everywhere(k.before + k.open + padding + k.close + k.after, sets);
      expect_agree_everywhere(k.before + k.open + padding, sets);  // and never ended
    }
  for (size_t count : {2, 3, 4}) {
    std::string tag = "<r";
    for (size_t i = 0; i < count; ++i) tag += " a" + std::to_string(i) + "='v'";
    expect_agree_everywhere(tag + "/>", {XmlReaderOptions{.max_tag_attributes = 3}});
    expect_agree_everywhere(tag + ">", {XmlReaderOptions{.max_tag_attributes = 3}});
  }
  for (size_t depth : {3, 4, 5}) {
    std::string doc;
    for (size_t i = 0; i < depth; ++i) doc += "<a>";
    expect_agree_everywhere(doc + "<b/>", {XmlReaderOptions{.max_depth = 4}});
    expect_agree_everywhere(doc + "</a>", {XmlReaderOptions{.max_depth = 4}});
  }
}

}  // namespace
}  // namespace corvane::test
