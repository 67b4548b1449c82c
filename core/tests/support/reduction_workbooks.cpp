/*
 * Builds pairs of in-memory spreadsheet packages for reduction tests. Each case has a source
 * package, a copy that is the source with that reduction's edits made by hand, and the names of
 * the parts those edits change. excel_workbook assembles a complete minimal package from sheet
 * bodies and shared strings. The per-case builders then add parts through add_override and
 * add_relationship, whose returned element text lets them cut the same entries back out of the
 * copy. Every copy is taken from the finished source and then edited by removing parts, rewriting
 * a part, or replacing exact text, so each cut string must match what the builder put into the
 * source. reduction_workbooks builds all ten cases fresh on each call, and reduction_workbook
 * picks one by id.
 */
#include "support/reduction_workbooks.h"

#include <cstdint>
#include <stdexcept>

namespace corvane::test {
namespace {

// The XML declaration that starts each generated XML part, followed by a CRLF line break.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
// Default namespace of the workbook, sheet, styles, shared strings and other xl parts built here.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// With its trailing slash this is the prefix for most relationship types below, as in kRelType +
// "worksheet".
const std::string kRelType = kRels + "/";
// Callers append the part kind and "+xml", e.g. kTypes + "worksheet+xml".
const std::string kTypes = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

// One stylesheet shared by every workbook. The cell style indexes used by the s attribute are 0
// plain, 1 the bold font, 2 the solid fill and 3 the italic font. Differential format 0 is the one
// the conditional formatting rules name with dxfId="0". The x14ac prefix is declared because the
// fonts element carries x14ac:knownFonts.
const std::string kStyles =
    kDecl + "<styleSheet xmlns=\"" + kMain +
    "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "mc:Ignorable=\"x14ac x16r2 xr\" "
    "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
    "xmlns:x16r2=\"http://schemas.microsoft.com/office/spreadsheetml/2015/02/main\" "
    "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\">"
    "<fonts count=\"3\" x14ac:knownFonts=\"1\">"
    "<font><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "<scheme val=\"minor\"/></font>"
    "<font><b/><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "<scheme val=\"minor\"/></font>"
    "<font><i/><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "<scheme val=\"minor\"/></font></fonts>"
    "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/><bgColor indexed=\"64\"/>"
    "</patternFill></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"1\"><dxf><font><color rgb=\"FF9C0006\"/></font><fill><patternFill>"
    "<bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf></dxfs>"
    "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" "
    "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";

// Sheet indexes are zero-based and names one-based: index 0 gives "Sheet1" and
// "xl/worksheets/sheet1.xml". excel_workbook and the builders both rely on this mapping.
std::string sheet_name(size_t index) { return "Sheet" + std::to_string(index + 1); }
std::string sheet_part(size_t index) { return "xl/worksheets/sheet" + std::to_string(index + 1) + ".xml"; }

// Fixed worksheet fragments used by every sheet body. kFormat uses the x14ac prefix, which
// excel_worksheet declares on the root.
const std::string kSheetViews = "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
const std::string kFormat = "<sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/>";
const std::string kMargins =
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";

// A row as the application writes it: its number, its spans and the font's descent.
std::string row(int r, const std::string& spans, const std::string& cells) {
  // spans is written exactly as passed and is not derived from the cells, so callers keep it
  // consistent themselves; row(2, "1:2", cells) opens with <row r="2" spans="1:2".
  return "<row r=\"" + std::to_string(r) + "\" spans=\"" + spans + "\" x14ac:dyDescent=\"0.25\">" + cells + "</row>";
}
// A style of 0 leaves out the s attribute, so number("A2", "2") gives <c r="A2"><v>2</v></c>,
// while number("C2", "0.5", 3) adds s="3".
std::string number(const std::string& ref, const std::string& value, int style = 0) {
  std::string s = style ? " s=\"" + std::to_string(style) + "\"" : "";
  return "<c r=\"" + ref + "\"" + s + "><v>" + value + "</v></c>";
}
// t="s" makes the value an index into the strings list given to excel_workbook, so shared("B1", 1)
// shows that list's second entry.
std::string shared(const std::string& ref, int index) {
  return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}
// The cached result is written beside the formula, and the builders pick inputs that agree with
// it, e.g. A2*B2 over 2 and 3 cached as 6.
std::string formula(const std::string& ref, const std::string& f, const std::string& value) {
  return "<c r=\"" + ref + "\"><f>" + f + "</f><v>" + value + "</v></c>";
}
// A cell with a style and no value, the kind left behind by formatting empty cells.
std::string styled(const std::string& ref, int style) {
  return "<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\"/>";
}
// Maps a one-based column number to a single letter, so col(1) = "A" and col(3) = "C"; only 1 to
// 26 give a letter.
std::string col(int c) { return std::string(1, static_cast<char>('A' + c - 1)); }

// Row 1 holds shared strings 0..columns-1; rows 2..rows+1 hold numbers r * c.
std::string table_rows(int rows, int columns) {
  // For table_rows(2, 2) the spans are "1:2". Row 1 holds A1 and B1 as shared strings 0 and 1, row
  // 2 holds 2 and 4, and row 3 holds 3 and 6, each being row number times column number.
  const std::string spans = "1:" + std::to_string(columns);
  std::string cells;
  for (int c = 1; c <= columns; ++c) cells += shared(col(c) + "1", c - 1);
  std::string s = row(1, spans, cells);
  for (int r = 2; r <= rows + 1; ++r) {
    cells.clear();
    for (int c = 1; c <= columns; ++c) cells += number(col(c) + std::to_string(r), std::to_string(r * c));
    s += row(r, spans, cells);
  }
  return s;
}

// Puts the fixed fragments in the schema's element order: dimension, views, format, data, page
// margins, then `after`, which must be an element allowed after pageMargins, such as the drawing
// reference. Sheets needing cols or conditionalFormatting build their body by hand instead.
std::string simple_sheet(const std::string& dimension, const std::string& rows, const std::string& after = "") {
  return "<dimension ref=\"" + dimension + "\"/>" + kSheetViews + kFormat + "<sheetData>" + rows + "</sheetData>" +
         kMargins + after;
}

// Removes text from a part by replacing it with the empty string. Builders pass text returned by
// add_override or add_relationship, or the same fragment they inserted, so the match is exact.
void cut(PackageParts& parts, const std::string& part, const std::string& text) { parts.replace(part, text, ""); }

// Cached values form a chain: C2 = 2*3 = 6, C3 = 4*5 = 20, and C4 sums them to 26.
ReductionWorkbook calc_chain() {
  const std::string rows = row(1, "1:3", shared("A1", 0) + shared("B1", 1) + shared("C1", 2)) +
                           row(2, "1:3", number("A2", "2") + number("B2", "3") + formula("C2", "A2*B2", "6")) +
                           row(3, "1:3", number("A3", "4") + number("B3", "5") + formula("C3", "A3*B3", "20")) +
                           row(4, "1:3", formula("C4", "SUM(C2:C3)", "26"));
  // The source comes from excel_workbook; copy and touched stay empty until the source is
  // complete.
  ReductionWorkbook w{"calc-chain.xlsx",
                      ReductionId::CalcChain,
                      excel_workbook({simple_sheet("A1:C4", rows)}, {"Qty", "Price", "Total"}),
                      {},
                      {}};
  // The chain lists the three formula cells C2, C3 and C4.
  w.source["xl/calcChain.xml"] =
      kDecl + "<calcChain xmlns=\"" + kMain + "\"><c r=\"C2\" i=\"1\" l=\"1\"/><c r=\"C3\"/><c r=\"C4\"/></calcChain>";
  // The override and relationship text are kept so the copy can cut exactly those entries. With
  // one sheet, excel_workbook used rId1 for the sheet, rId3 for styles and rId4 for shared
  // strings, so rId5 is free.
  const std::string override_text = add_override(w.source, "xl/calcChain.xml", kTypes + "calcChain+xml");
  const std::string rel =
      add_relationship(w.source, kWorkbookRelsPart, "rId5", kRelType + "calcChain", "calcChain.xml");
  // The copy drops the chain part and both references to it, while the sheet's formulas and cached
  // values stay as they were.
  w.copy = w.source;
  w.copy.remove("xl/calcChain.xml");
  cut(w.copy, kContentTypesPart, override_text);
  cut(w.copy, kWorkbookRelsPart, rel);
  w.touched = {"xl/calcChain.xml"};
  return w;
}

// Three fragments of one rule, split as row edits split them, with another rule's priority
// outside their range.
ReductionWorkbook conditional_formats() {
  // Column A counts 1 to 11 down rows 2 to 12, and column B holds (r * 7) % 10, so row 2 gives 4
  // and row 3 gives 1.
  std::string rows = row(1, "1:2", shared("A1", 0) + shared("B1", 1));
  for (int r = 2; r <= 12; ++r)
    rows += row(r, "1:2",
                number("A" + std::to_string(r), std::to_string(r - 1)) +
                    number("B" + std::to_string(r), std::to_string((r * 7) % 10)));
  // One conditionalFormatting block with a greater-than-5 rule on differential format 0; only the
  // range and the priority vary.
  auto fragment = [](const std::string& sqref, int priority) {
    return "<conditionalFormatting sqref=\"" + sqref + "\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"" +
           std::to_string(priority) +
           "\" operator=\"greaterThan\"><formula>5</formula></cfRule>"
           "</conditionalFormatting>";
  };
  // This rule covers A2:A12 at priority 4, after priorities 1 to 3 of the split rule.
  const std::string other =
      "<conditionalFormatting sqref=\"A2:A12\"><cfRule type=\"expression\" dxfId=\"0\" priority=\"4\">"
      "<formula>MOD(A2,2)=0</formula></cfRule></conditionalFormatting>";
  // The three ranges B2:B5, B6:B9 and B10:B12 together make B2:B12 with no gap or overlap,
  // followed by the other rule.
  const std::string blocks = fragment("B2:B5", 1) + fragment("B6:B9", 2) + fragment("B10:B12", 3) + other;
  // Built by hand because conditionalFormatting belongs between sheetData and pageMargins, where
  // simple_sheet has no slot.
  const std::string sheet =
      "<dimension ref=\"A1:B12\"/>" + kSheetViews + kFormat + "<sheetData>" + rows + "</sheetData>" + blocks + kMargins;
  ReductionWorkbook w{"conditional-formats.xlsx",
                      ReductionId::ConditionalFormats,
                      excel_workbook({sheet}, {"Player", "Score"}),
                      {},
                      {}};
  // The copy swaps the four blocks, inserted as one contiguous string, for a single B2:B12 rule at
  // priority 1 followed by the other rule, which keeps priority 4.
  w.copy = w.source;
  w.copy.replace(sheet_part(0), blocks, fragment("B2:B12", 1) + other);
  w.touched = {sheet_part(0)};
  return w;
}

// Data in A1:C5; empty bold cells (blank) to the right up to H and down to row 40, and one
// yellow cell (painted) at E30.
PackageParts used_range_source() {
  std::string rows;
  // Row 1 holds the header strings. Rows 2 to 5 hold the day, ten times it, and 0.5 in italic
  // style 3. Rows 6 to 40 hold only bold empty cells in A to C.
  for (int r = 1; r <= 40; ++r) {
    const std::string n = std::to_string(r);
    std::string cells;
    if (r == 1) cells = shared("A1", 0) + shared("B1", 1) + shared("C1", 2);
    else if (r <= 5) cells = number("A" + n, n) + number("B" + n, std::to_string(r * 10)) + number("C" + n, "0.5", 3);
    else cells = styled("A" + n, 1) + styled("B" + n, 1) + styled("C" + n, 1);
    // Rows 1 to 5 also get bold empty D to H after C, in that order, which trim_used_range relies
    // on to cut them as one string.
    if (r <= 5)
      for (char c = 'D'; c <= 'H'; ++c) cells += styled(std::string(1, c) + n, 1);
    if (r == 30) cells += styled("E30", 2);
    // Spans follow the cells: "1:8" for rows 1 to 5 reaching H, "1:5" for row 30 reaching E30, and
    // "1:3" for all others.
    rows += row(r, r <= 5 ? "1:8" : r == 30 ? "1:5" : "1:3", cells);
  }
  // cols goes between sheetFormatPr and sheetData, hence the hand-built body. The dimension A1:H40
  // covers every cell written, the empty styled ones included.
  const std::string sheet = "<dimension ref=\"A1:H40\"/>" + kSheetViews + kFormat +
                            "<cols><col min=\"1\" max=\"3\" width=\"12.7109375\" customWidth=\"1\"/></cols>"
                            "<sheetData>" +
                            rows + "</sheetData>" + kMargins;
  return excel_workbook({sheet}, {"Day", "Sales", "Share"});
}

// The used-range copy: rows 6 to 40 lose their cells (and rows 6 to 29 and 31 to 40 go),
// D1:H5 go; `keep_painted` keeps E30 and its row.
void trim_used_range(PackageParts& copy, bool keep_painted) {
  // Each cut rebuilds the exact text used_range_source wrote, so cell order, styles and spans in
  // the two functions must stay in step.
  const std::string part = sheet_part(0);
  for (int r = 1; r <= 5; ++r) {
    const std::string n = std::to_string(r);
    std::string right;
    // D to H of one row form one contiguous string, so a single cut removes them and leaves the
    // row element and its "1:8" span.
    for (char c = 'D'; c <= 'H'; ++c) right += styled(std::string(1, c) + n, 1);
    cut(copy, part, right);
  }
  for (int r = 6; r <= 40; ++r) {
    const std::string n = std::to_string(r);
    std::string cells = styled("A" + n, 1) + styled("B" + n, 1) + styled("C" + n, 1);
    // With keep_painted, row 30 is rewritten to hold only E30 and keeps its "1:5" span; without
    // it, the whole row goes.
    if (r == 30) {
      if (keep_painted) copy.replace(part, row(30, "1:5", cells + styled("E30", 2)), row(30, "1:5", styled("E30", 2)));
      else cut(copy, part, row(30, "1:5", cells + styled("E30", 2)));
      continue;
    }
    // Each other row from 6 to 40 is removed whole, row element included.
    cut(copy, part, row(r, "1:3", cells));
  }
}

// Keeps the painted cell, so the dimension shrinks to A1:E30, with E30 as its far corner. The cols
// element stays in both used-range copies.
ReductionWorkbook used_range() {
  ReductionWorkbook w{"used-range.xlsx", ReductionId::UsedRange, used_range_source(), {}, {}};
  w.copy = w.source;
  trim_used_range(w.copy, true);
  w.copy.replace(sheet_part(0), "<dimension ref=\"A1:H40\"/>", "<dimension ref=\"A1:E30\"/>");
  w.touched = {sheet_part(0)};
  return w;
}

// Drops the painted cell as well, so the dimension shrinks to A1:C5, the data alone.
ReductionWorkbook used_range_aggressive() {
  ReductionWorkbook w{"used-range-aggressive.xlsx", ReductionId::UsedRangeAggressive, used_range_source(), {}, {}};
  w.copy = w.source;
  trim_used_range(w.copy, false);
  w.copy.replace(sheet_part(0), "<dimension ref=\"A1:H40\"/>", "<dimension ref=\"A1:C5\"/>");
  w.touched = {sheet_part(0)};
  return w;
}

// A rectangle with no fill, no line and no text, and a filled one with a caption.
const std::string kAnchorFrom =
    "<xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff>"
    "</xdr:from><xdr:to><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff>"
    "</xdr:to>";
// Anchored by kAnchorFrom from zero-based column 3, row 1 to column 5, row 4. It has no fill, its
// line has no fill, and its one paragraph holds only end-of-paragraph properties, so it shows
// nothing.
const std::string kEmptyShape =
    "<xdr:twoCellAnchor>" + kAnchorFrom +
    "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Rectangle 1\"/><xdr:cNvSpPr/>"
    "</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=\"1828800\" y=\"190500\"/><a:ext cx=\"1219200\" cy=\"571500\"/>"
    "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></xdr:spPr>"
    "<xdr:style><a:lnRef idx=\"0\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:lnRef><a:fillRef idx=\"0\">"
    "<a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:fillRef><a:effectRef idx=\"0\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/>"
    "</a:effectRef><a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef></xdr:style><xdr:txBody>"
    "<a:bodyPr vertOverflow=\"clip\" horzOverflow=\"clip\" rtlCol=\"0\" anchor=\"t\"/><a:lstStyle/><a:p>"
    "<a:pPr algn=\"l\"/><a:endParaRPr lang=\"en-US\" sz=\"1100\"/></a:p></xdr:txBody></xdr:sp><xdr:clientData/>"
    "</xdr:twoCellAnchor>";
// Anchored at rows 6 to 9, below the empty shape. It has a solid fill, a filled line and a text
// run, and uses cNvPr id 3 against the empty shape's 2.
const std::string kVisibleShape =
    "<xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>6</xdr:row>"
    "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row>"
    "<xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr>"
    "<xdr:cNvPr id=\"3\" name=\"Rectangle 2\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm>"
    "<a:off x=\"1828800\" y=\"1143000\"/><a:ext cx=\"1828800\" cy=\"571500\"/></a:xfrm><a:prstGeom prst=\"rect\">"
    "<a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"4472C4\"/></a:solidFill><a:ln w=\"12700\"><a:solidFill>"
    "<a:srgbClr val=\"2F528F\"/></a:solidFill></a:ln></xdr:spPr><xdr:style><a:lnRef idx=\"2\">"
    "<a:schemeClr val=\"accent1\"><a:shade val=\"50000\"/></a:schemeClr></a:lnRef><a:fillRef idx=\"1\">"
    "<a:schemeClr val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef>"
    "<a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef></xdr:style><xdr:txBody>"
    "<a:bodyPr vertOverflow=\"clip\" horzOverflow=\"clip\" rtlCol=\"0\" anchor=\"t\"/><a:lstStyle/><a:p>"
    "<a:r><a:rPr lang=\"en-US\" sz=\"1100\"/><a:t>Check these figures</a:t></a:r></a:p></xdr:txBody></xdr:sp>"
    "<xdr:clientData/></xdr:twoCellAnchor>";

ReductionWorkbook shapes() {
  // The sheet body ends with a drawing element naming rId1 in the sheet's own relationships part,
  // added below.
  const std::string sheet = simple_sheet("A1:B3", table_rows(2, 2), "<drawing r:id=\"rId1\"/>");
  ReductionWorkbook w{"shapes.xlsx", ReductionId::Shapes, excel_workbook({sheet}, {"Month", "Amount"}), {}, {}};
  const std::string drawing = "xl/drawings/drawing1.xml";
  w.source[drawing] = kDecl +
                      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" +
                      kEmptyShape + kVisibleShape + "</xdr:wsDr>";
  // The returned override is not kept because the copy never removes this entry.
  add_override(w.source, drawing, "application/vnd.openxmlformats-officedocument.drawing+xml");
  // The sheet's relationships part does not exist yet, so add_relationship creates it.
  add_relationship(w.source, "xl/worksheets/_rels/sheet1.xml.rels", "rId1", kRelType + "drawing",
                   "../drawings/drawing1.xml");
  w.copy = w.source;
  // The copy drops only the empty shape's anchor; the drawing part, the visible shape and every
  // reference stay.
  cut(w.copy, drawing, kEmptyShape);
  w.touched = {drawing};
  return w;
}

ReductionWorkbook defined_names() {
  // table_rows(3, 2) puts 4, 6 and 8 in B2:B4, so B5's SUM(Amounts) caches 18.
  const std::string rows = table_rows(3, 2) + row(5, "1:2", formula("B5", "SUM(Amounts)", "18"));
  ReductionWorkbook w{"defined-names.xlsx",
                      ReductionId::DefinedNames,
                      excel_workbook({simple_sheet("A1:B5", rows)}, {"Month", "Amount"}),
                      {},
                      {}};
  const std::string lost = "<definedName name=\"Deleted\">#REF!</definedName>";
  const std::string lost_range = "<definedName name=\"OldTotals\">Sheet1!#REF!:#REF!</definedName>";
  // Five names: Amounts is a valid range, Deleted and OldTotals refer only to #REF!, Label's
  // formula is a quoted text constant containing #REF!, and the print area is sheet-local with a
  // #REF! target.
  const std::string names = "<definedNames><definedName name=\"Amounts\">Sheet1!$B$2:$B$4</definedName>" + lost +
                            "<definedName name=\"Label\">\"#REF!\"</definedName>" + lost_range +
                            "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Sheet1!#REF!</definedName>"
                            "</definedNames>";
  // definedNames goes right after sheets in the workbook's element order.
  w.source.replace(kWorkbookPart, "</sheets>", "</sheets>" + names);
  w.copy = w.source;
  // The copy removes only Deleted and OldTotals; Amounts, Label and the print area stay.
  cut(w.copy, kWorkbookPart, lost);
  cut(w.copy, kWorkbookPart, lost_range);
  w.touched = {kWorkbookPart};
  return w;
}

ReductionWorkbook empty_strings() {
  // These two are the cells the copy drops: an inline string with empty text and a str cell with
  // an empty value, neither carrying a style or formula.
  const std::string empty_inline = "<c r=\"B2\" t=\"inlineStr\"><is><t></t></is></c>";
  const std::string empty_value = "<c r=\"B3\" t=\"str\"><v></v></c>";
  // C3 holds a formula giving an empty string and B4 carries fill style 2; both stay in the copy,
  // as do every row element and its spans.
  const std::string rows =
      row(1, "1:3", shared("A1", 0) + shared("B1", 1) + shared("C1", 2)) +
      row(2, "1:3", number("A2", "1") + empty_inline + number("C2", "10")) +
      row(3, "1:3", number("A3", "2") + empty_value + "<c r=\"C3\" t=\"str\"><f>\"\"</f><v></v></c>") +
      row(4, "1:3",
          number("A4", "3") + "<c r=\"B4\" s=\"2\" t=\"inlineStr\"><is><t></t></is></c>" + number("C4", "30"));
  ReductionWorkbook w{"empty-strings.xlsx",
                      ReductionId::EmptyStrings,
                      excel_workbook({simple_sheet("A1:C4", rows)}, {"Id", "Comment", "Total"}),
                      {},
                      {}};
  w.copy = w.source;
  cut(w.copy, sheet_part(0), empty_inline);
  cut(w.copy, sheet_part(0), empty_value);
  w.touched = {sheet_part(0)};
  return w;
}

ReductionWorkbook external_links() {
  // Both formulas point at external book [1]; B1 caches 42 and B2 caches 35, which is 17.5 * 2.
  const std::string rows = row(1, "1:2", shared("A1", 0) + "<c r=\"B1\"><f>[1]Prices!$A$1</f><v>42</v></c>") +
                           row(2, "1:2", shared("A2", 1) + "<c r=\"B2\"><f>[1]Prices!$A$2*2</f><v>35</v></c>");
  ReductionWorkbook w{"external-links.xlsx",
                      ReductionId::ExternalLinks,
                      excel_workbook({simple_sheet("A1:B2", rows)}, {"Apples", "Pears"}),
                      {},
                      {}};
  const std::string link = "xl/externalLinks/externalLink1.xml";
  // The external book's cached sheet has 40 rows in column A: row 1 is 42, row 2 is 17.5, and row
  // r is r * 3 after that, e.g. row 40 is 120.
  std::string cache = "<sheetDataSet><sheetData sheetId=\"0\">";
  for (int r = 1; r <= 40; ++r)
    cache += "<row r=\"" + std::to_string(r) + "\"><cell r=\"A" + std::to_string(r) + "\"><v>" +
             (r == 1   ? std::string("42")
              : r == 2 ? std::string("17.5")
                       : std::to_string(r * 3)) +
             "</v></cell></row>";
  cache += "</sheetData></sheetDataSet>";
  // externalBook's r:id names rId1 in the link's own relationships part, added next.
  w.source[link] = kDecl + "<externalLink xmlns=\"" + kMain +
                   "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14\" "
                   "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><externalBook "
                   "xmlns:r=\"" +
                   kRels + "\" r:id=\"rId1\"><sheetNames><sheetName val=\"Prices\"/></sheetNames>" + cache +
                   "</externalBook></externalLink>";
  add_override(w.source, link, kTypes + "externalLink+xml");
  // Passing true adds TargetMode="External", so the target is read as a path outside the package
  // rather than a part.
  add_relationship(w.source, "xl/externalLinks/_rels/externalLink1.xml.rels", "rId1",
                   "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath",
                   "prices.xlsx", true);
  // rId5 follows rId1 for the sheet, rId3 for styles and rId4 for shared strings; the workbook's
  // externalReference below names the same id.
  add_relationship(w.source, kWorkbookRelsPart, "rId5", kRelType + "externalLink", "externalLinks/externalLink1.xml");
  w.source.replace(kWorkbookPart, "</sheets>",
                   "</sheets><externalReferences><externalReference r:id=\"rId5\"/></externalReferences>");
  w.copy = w.source;
  // The copy cuts the whole sheetDataSet, leaving externalBook with its sheetNames and
  // relationship; the sheet's formulas and cached values are unchanged.
  cut(w.copy, link, cache);
  w.touched = {link};
  return w;
}

// A pivot table on Sheet2 over Sheet1!A1:B5, its cache records saved beside it.
ReductionWorkbook pivot_cache_records() {
  // Shared string indexes are 0 Region, 1 Amount, 2 East, 3 West, 4 Row Labels, 5 Sum of Amount, 6
  // Grand Total. Sheet1 holds East 10, West 20, East 30, West 40.
  const std::string data =
      row(1, "1:2", shared("A1", 0) + shared("B1", 1)) + row(2, "1:2", shared("A2", 2) + number("B2", "10")) +
      row(3, "1:2", shared("A3", 3) + number("B3", "20")) + row(4, "1:2", shared("A4", 2) + number("B4", "30")) +
      row(5, "1:2", shared("A5", 3) + number("B5", "40"));
  // The pivot output on Sheet2 at A3:B6: East 10 + 30 = 40, West 20 + 40 = 60, grand total 100.
  const std::string report =
      row(3, "1:2", shared("A3", 4) + shared("B3", 5)) + row(4, "1:2", shared("A4", 2) + number("B4", "40")) +
      row(5, "1:2", shared("A5", 3) + number("B5", "60")) + row(6, "1:2", shared("A6", 6) + number("B6", "100"));
  ReductionWorkbook w{"pivot-cache-records.xlsx",
                      ReductionId::PivotCacheRecords,
                      excel_workbook({simple_sheet("A1:B5", data), simple_sheet("A3:B6", report)},
                                     {"Region", "Amount", "East", "West", "Row Labels", "Sum of Amount",
                                      "Grand Total"}),
                      {},
                      {}};
  const std::string definition = "xl/pivotCache/pivotCacheDefinition1.xml";
  const std::string records = "xl/pivotCache/pivotCacheRecords1.xml";
  const std::string table = "xl/pivotTables/pivotTable1.xml";
  // r:id reaches the records through the definition's relationships part, and recordCount matches
  // the four records written below.
  const std::string definition_root =
      "<pivotCacheDefinition xmlns=\"" + kMain + "\" xmlns:r=\"" + kRels +
      "\" r:id=\"rId1\" refreshedBy=\"Author\" refreshedDate=\"45300.5\" createdVersion=\"8\" "
      "refreshedVersion=\"8\" minRefreshableVersion=\"3\" recordCount=\"4\">";
  // Shared by source and copy: the source range Sheet1!A1:B5, Region's two shared items, and
  // Amount's range of 10 to 40.
  const std::string definition_rest =
      "<cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B5\" sheet=\"Sheet1\"/></cacheSource>"
      "<cacheFields count=\"2\"><cacheField name=\"Region\" numFmtId=\"0\"><sharedItems count=\"2\"><s v=\"East\"/>"
      "<s v=\"West\"/></sharedItems></cacheField><cacheField name=\"Amount\" numFmtId=\"0\"><sharedItems "
      "containsSemiMixedTypes=\"0\" containsString=\"0\" containsNumber=\"1\" containsInteger=\"1\" minValue=\"10\" "
      "maxValue=\"40\"/></cacheField></cacheFields></pivotCacheDefinition>";
  w.source[definition] = kDecl + definition_root + definition_rest;
  std::string rows;
  // Record i picks shared item i % 2 (0 East, 1 West) and amount 10 * (i + 1), reproducing
  // Sheet1's rows.
  for (int i = 0; i < 4; ++i)
    rows += "<r><x v=\"" + std::to_string(i % 2) + "\"/><n v=\"" + std::to_string(10 * (i + 1)) + "\"/></r>";
  w.source[records] = kDecl + "<pivotCacheRecords xmlns=\"" + kMain + "\" xmlns:r=\"" + kRels + "\" count=\"4\">" +
                      rows + "</pivotCacheRecords>";
  // cacheId 1 ties the table to the pivotCache entry added to the workbook below, and location
  // A3:B6 matches Sheet2's dimension.
  w.source[table] =
      kDecl + "<pivotTableDefinition xmlns=\"" + kMain +
      "\" name=\"PivotTable1\" cacheId=\"1\" applyNumberFormats=\"0\" applyBorderFormats=\"0\" "
      "applyFontFormats=\"0\" applyPatternFormats=\"0\" applyAlignmentFormats=\"0\" applyWidthHeightFormats=\"1\" "
      "dataCaption=\"Values\" updatedVersion=\"8\" minRefreshableVersion=\"3\" useAutoFormatting=\"1\" "
      "itemPrintTitles=\"1\" createdVersion=\"8\" indent=\"0\" outline=\"1\" outlineData=\"1\" "
      "multipleFieldFilters=\"0\"><location ref=\"A3:B6\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>"
      "<pivotFields count=\"2\"><pivotField axis=\"axisRow\" showAll=\"0\"><items count=\"3\"><item x=\"0\"/>"
      "<item x=\"1\"/><item t=\"default\"/></items></pivotField><pivotField dataField=\"1\" showAll=\"0\"/>"
      "</pivotFields><rowFields count=\"1\"><field x=\"0\"/></rowFields><rowItems count=\"3\"><i><x/></i>"
      "<i><x v=\"1\"/></i><i t=\"grand\"><x/></i></rowItems><colItems count=\"1\"><i/></colItems>"
      "<dataFields count=\"1\"><dataField name=\"Sum of Amount\" fld=\"1\" baseField=\"0\" baseItem=\"0\"/>"
      "</dataFields><pivotTableStyleInfo name=\"PivotStyleLight16\" showRowHeaders=\"1\" showColHeaders=\"1\" "
      "showRowStripes=\"0\" showColStripes=\"0\" showLastColumn=\"1\"/></pivotTableDefinition>";
  add_override(w.source, table, kTypes + "pivotTable+xml");
  add_override(w.source, definition, kTypes + "pivotCacheDefinition+xml");
  // Only the records override is kept, since it is the only one the copy cuts.
  const std::string records_override = add_override(w.source, records, kTypes + "pivotCacheRecords+xml");
  // Links run sheet2 to the table, the table to the definition, and the definition to the records;
  // the workbook also links to the definition.
  add_relationship(w.source, "xl/pivotTables/_rels/pivotTable1.xml.rels", "rId1", kRelType + "pivotCacheDefinition",
                   "../pivotCache/pivotCacheDefinition1.xml");
  add_relationship(w.source, "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels", "rId1",
                   kRelType + "pivotCacheRecords", "pivotCacheRecords1.xml");
  add_relationship(w.source, "xl/worksheets/_rels/sheet2.xml.rels", "rId1", kRelType + "pivotTable",
                   "../pivotTables/pivotTable1.xml");
  // With two sheets, excel_workbook used rId1 and rId2 for the sheets, rId4 for styles and rId5
  // for shared strings, so rId6 is free.
  add_relationship(w.source, kWorkbookRelsPart, "rId6", kRelType + "pivotCacheDefinition",
                   "pivotCache/pivotCacheDefinition1.xml");
  // Anchored on the exact calcPr text excel_workbook writes, so pivotCaches lands right after
  // calcPr; changing that text there means changing it here.
  w.source.replace(kWorkbookPart, "<calcPr calcId=\"191029\"/>",
                   "<calcPr calcId=\"191029\"/><pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId6\"/></pivotCaches>");

  // The copy removes the records part, the definition's relationships part and the records
  // override. Its definition root loses r:id and recordCount and gains saveData="0" and
  // refreshOnLoad="1", while definition_rest is unchanged.
  w.copy = w.source;
  w.copy.remove(records);
  w.copy.remove("xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels");  // its only relationship went
  cut(w.copy, kContentTypesPart, records_override);
  w.copy[definition] =
      kDecl + "<pivotCacheDefinition xmlns=\"" + kMain + "\" xmlns:r=\"" + kRels +
      "\" refreshedBy=\"Author\" refreshedDate=\"45300.5\" createdVersion=\"8\" refreshedVersion=\"8\" "
      "minRefreshableVersion=\"3\" saveData=\"0\" refreshOnLoad=\"1\">" +
      definition_rest;
  // Both the rewritten definition and the removed records part count as touched.
  w.touched = {definition, records};
  return w;
}

ReductionWorkbook data_model() {
  ReductionWorkbook w{"data-model.xlsx",
                      ReductionId::DataModel,
                      excel_workbook({simple_sheet("A1:B4", table_rows(3, 2))}, {"Key", "Value"}),
                      {},
                      {}};
  // The model is an opaque compressed store; these bytes stand in for it.
  std::string model;
  // A 32-bit xorshift with shifts 13, 17 and 5 from a fixed seed, so every call yields the same
  // 6000 bytes, each one of the letters 'A' to 'H' via x % 8.
  uint32_t x = 2463534242u;
  for (int i = 0; i < 6000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    model += static_cast<char>('A' + x % 8);
  }
  w.source["xl/model/item.data"] = model;
  const std::string override_text =
      add_override(w.source, "xl/model/item.data", "application/vnd.openxmlformats-officedocument.model+data");
  const std::string rel = add_relationship(w.source, kWorkbookRelsPart, "rId5",
                                           "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                           "powerPivotData",
                                           "model/item.data");
  // The copy removes the model part along with its override and its workbook relationship, using
  // the texts returned when they were added.
  w.copy = w.source;
  w.copy.remove("xl/model/item.data");
  cut(w.copy, kContentTypesPart, override_text);
  cut(w.copy, kWorkbookRelsPart, rel);
  w.touched = {"xl/model/item.data"};
  return w;
}

}  // namespace

// Wraps a sheet body in the worksheet root. It declares r for the drawing reference and x14ac for
// the dyDescent attributes that row() and kFormat write; mc:Ignorable lists the extension
// prefixes.
std::string excel_worksheet(const std::string& body) {
  return kDecl + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRels +
         "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac xr xr2 "
         "xr3\" "
         "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
         "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" "
         "xmlns:xr2=\"http://schemas.microsoft.com/office/spreadsheetml/2015/revision2\" "
         "xmlns:xr3=\"http://schemas.microsoft.com/office/spreadsheetml/2016/revision3\" "
         "xr:uid=\"{00000000-0001-0000-0000-000000000000}\">" +
         body + "</worksheet>";
}

// Sheet i gets sheetId and rId i+1. Styles get rId n+2 and shared strings rId n+3 for n sheets, so
// rId n+1 stays unused and builders add from rId n+4.
PackageParts excel_workbook(const std::vector<std::string>& sheet_bodies, const std::vector<std::string>& strings) {
  PackageParts p;
  // Content types start with only the workbook override; each other part's override is added by
  // add_override when the part is written.
  p[kContentTypesPart] =
      kDecl +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
      kTypes + "sheet.main+xml\"/></Types>";
  // Root relationships are appended in the order rId3, rId2, rId1.
  add_relationship(p, "_rels/.rels", "rId3",
                   "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                   "extended-properties",
                   "docProps/app.xml");
  add_relationship(p, "_rels/.rels", "rId2",
                   "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                   "core-properties",
                   "docProps/core.xml");
  add_relationship(p, "_rels/.rels", "rId1", kRelType + "officeDocument", kWorkbookPart);

  std::string sheets;
  for (size_t i = 0; i < sheet_bodies.size(); ++i)
    sheets += "<sheet name=\"" + sheet_name(i) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" +
              std::to_string(i + 1) + "\"/>";
  // calcPr is the workbook's last child; builders insert definedNames and externalReferences after
  // </sheets> and pivotCaches after calcPr.
  p[kWorkbookPart] = kDecl + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRels +
                     "\"><fileVersion appName=\"xl\" lastEdited=\"7\" lowestEdited=\"7\" rupBuild=\"27328\"/>"
                     "<workbookPr defaultThemeVersion=\"166925\"/><bookViews><workbookView xWindow=\"-120\" "
                     "yWindow=\"-120\" windowWidth=\"29040\" windowHeight=\"15840\"/></bookViews><sheets>" +
                     sheets + "</sheets><calcPr calcId=\"191029\"/></workbook>";
  // Left empty so the first add_relationship writes the Relationships root.
  p[kWorkbookRelsPart] = "";
  for (size_t i = 0; i < sheet_bodies.size(); ++i) {
    add_relationship(p, kWorkbookRelsPart, "rId" + std::to_string(i + 1), kRelType + "worksheet",
                     "worksheets/sheet" + std::to_string(i + 1) + ".xml");
    p[sheet_part(i)] = excel_worksheet(sheet_bodies[i]);
    add_override(p, sheet_part(i), kTypes + "worksheet+xml");
  }
  add_relationship(p, kWorkbookRelsPart, "rId" + std::to_string(sheet_bodies.size() + 2), kRelType + "styles",
                   "styles.xml");
  add_relationship(p, kWorkbookRelsPart, "rId" + std::to_string(sheet_bodies.size() + 3), kRelType + "sharedStrings",
                   "sharedStrings.xml");
  p["xl/styles.xml"] = kStyles;
  add_override(p, "xl/styles.xml", kTypes + "styles+xml");
  std::string sst;
  // Strings go in as given and in order, so a cell's shared index is its position in `strings`,
  // and count and uniqueCount both equal strings.size().
  for (const std::string& s : strings) sst += "<si><t>" + s + "</t></si>";
  p["xl/sharedStrings.xml"] = kDecl + "<sst xmlns=\"" + kMain + "\" count=\"" + std::to_string(strings.size()) +
                              "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">" + sst + "</sst>";
  add_override(p, "xl/sharedStrings.xml", kTypes + "sharedStrings+xml");
  p["docProps/core.xml"] =
      kDecl +
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>Author</dc:creator>"
      "<cp:lastModifiedBy>Author</cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">"
      "2024-01-08T09:00:00Z</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">"
      "2024-01-08T09:30:00Z</dcterms:modified></cp:coreProperties>";
  add_override(p, "docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  p["docProps/app.xml"] =
      kDecl +
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
      "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
      "<AppVersion>16.0300</AppVersion></Properties>";
  add_override(p, "docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  return p;
}

std::string add_override(PackageParts& parts, const std::string& part_name, const std::string& content_type) {
  const std::string element = "<Override PartName=\"/" + part_name + "\" ContentType=\"" + content_type + "\"/>";
  // Each element goes just before </Types>, so overrides keep the order they were added in; the
  // element text is returned so the caller can cut it later.
  parts.replace(kContentTypesPart, "</Types>", element + "</Types>");
  return element;
}

std::string add_relationship(PackageParts& parts, const std::string& rels_part, const std::string& id,
                             const std::string& type, const std::string& target, bool external) {
  // A missing or empty relationships part first gets an empty Relationships root, so callers never
  // create one themselves.
  if (!parts.has(rels_part) || parts[rels_part].empty())
    parts[rels_part] = kDecl +
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "</Relationships>";
  // Ids are not checked for clashes; the caller must pick a free one, as the builders do by
  // counting what excel_workbook used.
  const std::string element = "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" +
                              (external ? " TargetMode=\"External\"" : "") + "/>";
  // Appended just before </Relationships>, and the element text is returned for a later cut.
  parts.replace(rels_part, "</Relationships>", element + "</Relationships>");
  return element;
}

std::vector<ReductionWorkbook> reduction_workbooks() {
  // Each call builds every case from scratch in this order.
  return {calc_chain(),          conditional_formats(), used_range(),     shapes(),
          defined_names(),       empty_strings(),       external_links(), used_range_aggressive(),
          pivot_cache_records(), data_model()};
}

ReductionWorkbook reduction_workbook(ReductionId id) {
  // Builds all ten cases and moves out the first whose reduction matches; an id with no builder
  // throws std::logic_error.
  for (ReductionWorkbook& w : reduction_workbooks())
    if (w.reduction == id) return std::move(w);
  throw std::logic_error("no workbook for this reduction");
}

}  // namespace corvane::test
