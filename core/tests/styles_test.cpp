/*
 * Tests analyse_styles, which reads a spreadsheet styles part and returns the set of cellXfs
 * positions judged blank. It also tests analyse_style_formats, which returns that set together
 * with shown_when_empty. A format is blank when its fill and border paint nothing, its
 * cellStyleXfs parent exists and is blank too, and neither it nor its parent sets visible
 * protection or centring across. A part that does not read yields empty sets. Most cases build
 * their part with the styles() helper.
 */
#include "sheet/styles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvane {
namespace {

const std::string kNoneFill = "<fill><patternFill patternType=\"none\"/></fill>";
// As the first case shows, a gray125 pattern counts as painted; only "none", a missing patternType
// or an empty fill do not.
const std::string kGrayFill = "<fill><patternFill patternType=\"gray125\"/></fill>";
const std::string kSolidFill =
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill>";
const std::string kPlainBorder = "<border><left/><right/><top/><bottom/><diagonal/></border>";
// A thin left side makes this border visible; the plain border has only empty sides.
const std::string kThinBorder = "<border><left style=\"thin\"><color auto=\"1\"/></left><right/></border>";

// A styles part with the four sections, each holding the given items.
std::string styles(const std::string& fills, const std::string& borders, const std::string& style_xfs,
                   const std::string& cell_xfs, const std::string& extra = "") {
  // The count of 9 on fills matches no case; counts are ignored. Sections are written in a fixed
  // order, with extra appended after cellXfs.
  return "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>"
         "<fills count=\"9\">" +
         fills + "</fills><borders>" + borders + "</borders><cellStyleXfs>" + style_xfs + "</cellStyleXfs><cellXfs>" +
         cell_xfs + "</cellXfs>" + extra + "</styleSheet>";
}

// Each case checks the whole blank set. In "id numbers", fill 0 is gray and fill 1 is none. Only
// "+1" is read as fill 1; "-1", " 1", 4294967295 (past the list) and 4294967297 (which does not
// wrap to 1) all leave their formats non-blank. In the borders case, borders 1 (a none style) and
// 3 (empty) are blank, while thin and dashed diagonal are not. A parent id of 5 that is not
// present makes its format non-blank.
TEST(AnalyseStyles, BlankFormatsByFillBorderAndParent) {
  const std::string xf00 = "<xf fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
  struct Case {
    const char* what;
    std::string xml;
    // Holds the expected cellXfs positions, numbered by order within cellXfs only.
    BlankStyles blank;
  } cases[] = {
      {"the basic pair",
       styles(kNoneFill + kGrayFill, kPlainBorder, "<xf fillId=\"0\" borderId=\"0\"/>",
              xf00 + "<xf fillId=\"1\" borderId=\"0\" xfId=\"0\"/>"),
       {0}},
      {"no patternType, empty fill, gradient",
       styles("<fill><patternFill/></fill><fill/><fill><gradientFill><stop position=\"0\"><color rgb=\"FF000000\"/>"
              "</stop></gradientFill></fill>",
              kPlainBorder, "<xf/>", "<xf fillId=\"0\"/><xf fillId=\"1\"/><xf fillId=\"2\"/>"),
       {0, 1}},
      {"borders: thin, none, diagonal, empty",
       styles(kNoneFill,
              kThinBorder + "<border><left style=\"none\"/></border>" +
                  "<border><diagonal style=\"dashed\"/></border><border/>",
              "<xf borderId=\"1\"/>",
              "<xf borderId=\"0\"/><xf borderId=\"1\"/><xf borderId=\"2\"/><xf borderId=\"3\"/>"),
       {1, 3}},
      {"a parent that does not exist",
       styles(kNoneFill, kPlainBorder, "<xf/><xf/>", "<xf xfId=\"5\"/><xf xfId=\"1\"/>"),
       {1}},
      {"no attributes use fill 0, border 0, parent 0", styles(kNoneFill, kPlainBorder, "<xf/>", "<xf/>"), {0}},
      {"id numbers",
       styles(kGrayFill + kNoneFill, kPlainBorder, "<xf fillId=\"1\"/>",
              "<xf fillId=\"+1\" xfId=\"0\"/><xf fillId=\"-1\"/><xf fillId=\" 1\"/>"
              "<xf fillId=\"4294967297\"/><xf fillId=\"4294967295\"/>"),
       {0}},
      {"a painted parent",
       styles(kNoneFill + kSolidFill, kPlainBorder, "<xf fillId=\"1\"/><xf/>", "<xf xfId=\"0\"/><xf xfId=\"1\"/>"),
       {1}},
      {"a parent with a border", styles(kNoneFill, kPlainBorder + kThinBorder, "<xf borderId=\"1\"/>", "<xf/>"), {}},
      {"a fill or border id past the lists",
       styles(kNoneFill, kPlainBorder, "<xf/>", "<xf fillId=\"1\"/><xf borderId=\"1\"/>"),
       {}},
      {"prefixed element names",
       "<x:styleSheet xmlns:x=\"urn:x\"><x:fills><x:fill><x:patternFill patternType=\"solid\"/>"
       "</x:fill><x:fill/></x:fills><x:borders><x:border/></x:borders>"
       "<x:cellStyleXfs><x:xf fillId=\"1\"/></x:cellStyleXfs>"
       "<x:cellXfs><x:xf fillId=\"1\"/><x:xf/></x:cellXfs></x:styleSheet>",
       {0}},
      {"a prefixed fillId is not recognised",
       styles(kSolidFill + kNoneFill, kPlainBorder, "<xf fillId=\"1\"/>", "<xf x:fillId=\"1\"/><xf fillId=\"1\"/>"),
       {1}},
      {"differential formats do not shift the numbering",
       "<styleSheet><dxfs><dxf><fill><patternFill patternType=\"solid\"/></fill><border><left style=\"thin\"/></border>"
       "</dxf></dxfs><fills>" +
           kNoneFill + "</fills><borders>" + kPlainBorder +
           "</borders><cellStyleXfs><xf/></cellStyleXfs><cellXfs><xf/></cellXfs></styleSheet>",
       {0}},
      {"xf children are skipped",
       styles(kNoneFill + kSolidFill, kPlainBorder, "<xf/>",
              "<xf><alignment wrapText=\"1\"/><extLst><ext><fill fillId=\"1\"/></ext>"
              "</extLst></xf><xf/>"),
       {0, 1}},
      {"elements at depth 0 that are not items are passed over",
       "<styleSheet><fills><group><fill><patternFill patternType=\"solid\"/></fill></group><fill/></fills>"
       "<borders><border/></borders><cellStyleXfs><xf fillId=\"1\"/></cellStyleXfs>"
       "<cellXfs><xf fillId=\"0\"/><xf fillId=\"1\"/></cellXfs></styleSheet>",
       {1}},
      {"an empty section element holds no items",
       "<styleSheet><fills/><fills>" + kNoneFill + "</fills><borders>" + kPlainBorder +
           "</borders><cellStyleXfs><xf/></cellStyleXfs>"
           "<cellXfs><xf/></cellXfs></styleSheet>",
       {0}},
      {"counts are ignored",
       "<styleSheet><fills count=\"7\">" + kNoneFill + "</fills><borders count=\"0\">" + kPlainBorder +
           "</borders><cellStyleXfs count=\"3\"><xf/></cellStyleXfs><cellXfs count=\"9\"><xf/>"
           "</cellXfs></styleSheet>",
       {0}},
      {"no styles at all", "<styleSheet/>", {}},
      {"a truncated part", styles(kNoneFill, kPlainBorder, "<xf/>", "<xf/>").substr(0, 260) + "<xf fill", {}},
      {"mismatched end tags", styles(kNoneFill, kPlainBorder, "<xf/>", "<xf/></xf>"), {}},
  };
  // The case name labels a failure, because the generated parts are long.
  for (const auto& c : cases) EXPECT_EQ(analyse_styles(c.xml), c.blank) << c.what;
}

// Protection and alignment play no part in the fill and border test, but an unlocked
// cell on a protected sheet, or one that continues a centred title, does not show
// nothing: such formats are not blank, whether the cell format or its parent says so.
TEST(AnalyseStyles, ProtectionAndCentringAcrossAreNotBlank) {
  struct Case {
    const char* child;
    bool blank;
  } cases[] = {
      {"<protection locked=\"0\"/>", false},
      {"<protection locked=\"false\"/>", false},
      {"<protection hidden=\"1\"/>", false},
      {"<protection hidden=\"true\"/>", false},
      {"<protection locked=\"1\" hidden=\"0\"/>", true},
      {"<protection/>", true},
      {"<alignment horizontal=\"centerContinuous\"/>", false},
      {"<alignment horizontal=\"center\" vertical=\"top\"/>", true},
      {"<extLst><protection locked=\"0\"/></extLst>", true},  // only the xf's own children
  };
  for (const auto& c : cases) {
    // The same child is tried on a cell format with a plain parent, then on a parent under a plain
    // cell format. Either placement must give the same answer.
    std::string xf = std::string("<xf>") + c.child + "</xf>";
    EXPECT_EQ(analyse_styles(styles(kNoneFill, kPlainBorder, "<xf/>", xf)).contains(0), c.blank) << c.child;
    EXPECT_EQ(analyse_styles(styles(kNoneFill, kPlainBorder, xf, "<xf/>")).contains(0), c.blank)
        << "parent " << c.child;
    // The same formats are the ones whose protection or alignment shows, painted or not.
    for (const std::string& fills : {kNoneFill, kSolidFill}) {
      // Fill 0 is tried unpainted and solid, which shows that shown_when_empty depends only on
      // protection and alignment, not on paint.
      const std::string painted_xf = std::string("<xf fillId=\"0\">") + c.child + "</xf>";
      EXPECT_EQ(analyse_style_formats(styles(fills, kPlainBorder, "<xf/>", painted_xf)).shown_when_empty.contains(0),
                !c.blank)
          << c.child;
      EXPECT_EQ(analyse_style_formats(styles(fills, kPlainBorder, xf, "<xf/>")).shown_when_empty.contains(0), !c.blank)
          << "parent " << c.child;
    }
  }
  // A parent that does not exist passes nothing on; a format's own protection still shows.
  StyleAnalysis orphans = analyse_style_formats(
      styles(kNoneFill, kPlainBorder, "", "<xf xfId=\"3\"/><xf xfId=\"3\"><protection locked=\"0\"/></xf>"));
  EXPECT_TRUE(orphans.blank.empty());
  EXPECT_EQ(orphans.shown_when_empty, (std::set<uint32_t>{1}));
  // A styles part that does not read says nothing of either.
  StyleAnalysis broken = analyse_style_formats("<styleSheet><cellXfs><xf><protection locked=\"0\"/></xf><xf fill");
  EXPECT_TRUE(broken.blank.empty() && broken.shown_when_empty.empty());
}

}  // namespace
}  // namespace corvane
