/*
 * Computes expected member tables from a ZipBuilder's own entries and runs the engine through
 * Bench. Bench's constructor creates both folders and sets the output folder to out before any
 * source() or run() call.
 */
#include "support/engine_support.h"

#include <fstream>
#include <stdexcept>

#include "base/hash.h"
#include "engine/engine.h"
#include "platform/file.h"

namespace corvane::test {

std::vector<PartEntry> member_table(const ZipBuilder& zip) {
  // Without an explicit central_order the table follows builder order 0..size()-1; an order that
  // lists an index twice yields that entry twice.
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

Bench::Bench() {
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  options.output_dir = out;
}

std::filesystem::path Bench::source(const std::string& bytes, const std::string& name) {
  std::filesystem::path p = in / name;
  write_file(p, bytes);
  return p;
}

WorkbookResult Bench::run(const std::filesystem::path& source, std::optional<uint64_t> length,
                          std::optional<std::filesystem::path> output) {
  WorkbookResult result;
  // Without `length` the size is read from the file at this call; without `output` the copy goes
  // to out under the source's file name, e.g. out/book.xlsx.
  process_workbook(result, source, std::move(*File::open_read(source)), output.value_or(out / source.filename()),
                   options, length.value_or(std::filesystem::file_size(source)), sink);
  return result;
}

std::string text_of(const Outcome& o) {
  if (auto* u = o.unchanged()) return u->reason;
  if (auto* f = o.failed()) return f->error;
  return "";
}

std::vector<std::string> temporaries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code form makes a missing or unreadable folder yield an empty list instead of
  // throwing.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().starts_with(".tmp")) names.push_back(e.path().filename().string());
  return names;
}

void overwrite_in_place(const std::filesystem::path& path, const std::string& bytes) {
  // Opening for both input and output keeps the existing bytes: a shorter text leaves the old tail
  // after it, and a longer one extends the file.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.flush();
  if (!f.good()) throw std::runtime_error("cannot overwrite " + path.string());
}

}  // namespace corvane::test
