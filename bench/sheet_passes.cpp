// sheet-passes FILE
//
// Times, on one thread and without deflating anything, the passes over the worksheets
// that the reductions add to the pipeline, so that their cost shows apart from level-9
// deflate and from other work on a shared machine:
//   inflate  every worksheet member read to its end (what a copy reads);
//   read     the XML reader alone over every worksheet, every event pulled and its fields
//            folded into a number and nothing else done with it: streamed from the member as the scan reads it (inflate
//            included), and over the member inflated into memory beforehand;
//   read_reference  the same two reads by the reference reader that the tests hold the
//            reader to (tests/support/reference_xml_reader.h), so that the reader's speed
//            shows as a ratio, which depends less on the machine and its load than the
//            seconds do (streamed, both include the same inflate, and a second ratio
//            takes the inflate's seconds out of both); the four reads must give the
//            same events;
//   scan     scan_worksheets, as the engine runs it when a selected reduction needs it;
//   rewrite  every worksheet through rewrite_worksheet with the empty-strings plan (what a
//            planned sheet costs; the engine plans a sheet only when it drops something
//            there) into a sink that keeps nothing;
//   check    verify_worksheet of every worksheet against itself (what the streamed check
//            reads when the rewrite changed nothing: both sides inflated and read as XML);
//   compare  every worksheet inflated twice and compared byte for byte (what the check of
//            a copied member costs, which a streamed member does not get).
// Prints one JSON object with the seconds of each pass, the worksheet bytes, the
// worksheet megabytes per second of the inflate and of the reads, and the reader's speed
// over the reference reader's, streamed and in memory (its seconds over the reader's).
#include <chrono>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/progress_events.h"
#include "package/inspect.h"
#include "platform/file.h"
#include "sheet/rewrite.h"
#include "sheet/scan.h"
#include "sheet/styles.h"
#include "sheet/verify.h"
#include "support/reference_xml_reader.h"
#include "xml/reader.h"
#include "zip/byte_streams.h"
#include "zip/reader.h"

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using namespace corvane;

namespace {

class DiscardSink final : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    bytes_ += bytes.size();
    return ok();
  }
  uint64_t bytes_ = 0;
};

[[noreturn]] void die(const std::string& what) {
  std::cerr << "sheet-passes: " << what << "\n";
  std::exit(1);
}

template <class T>
T must(Result<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error().display());
  return std::move(*r);
}

void must(Status s, const char* what) {
  if (!s) die(std::string(what) + ": " + s.error().display());
}

// What pull_events saw: how many events, and their fields folded into one number, so
// that every field of every event is built (an inlined reader whose caller looked only at
// the kind would not build the others) and the two readers can be held to the same
// events.
struct Pulled {
  uint64_t events = 0;
  uint64_t fold = 0;
};

// Pulls every event of the reader (XmlReader or the reference reader) to the end of its
// input.
template <class Reader>
Pulled pull_events(Reader& reader) {
  Pulled pulled;
  for (;;) {
    auto e = reader.next();
    if (!e) die("read: " + e.error().text());
    ++pulled.events;
    pulled.fold = pulled.fold * 31 + static_cast<uint64_t>(e->kind) + e->raw.size() * 7 + e->name.size() * 13 +
                  e->attribute_text.size() * 17 + e->offset;
    if (e->kind == XmlEventKind::EndOfInput) return pulled;
  }
}

template <class F>
double timed(F f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: sheet-passes FILE");
  auto opened = File::open_read(argv[1]);
  if (!opened) die("open: " + opened.error().text());
  File file = std::move(*opened);
  RunOptions options;
  NullSink sink;
  std::filesystem::path path = argv[1];
  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, path, options};

  const InspectedPackage package = must(inspect_package(file, options.limits, ctx), "inspect");
  BlankStyles blank_styles;
  if (auto it = package.metadata_parts.find("xl/styles.xml"); it != package.metadata_parts.end())
    blank_styles = analyse_styles(it->second);
  const ZipArchive archive = must(ZipArchive::open(file), "open archive");
  std::vector<std::string> sheets;
  uint64_t sheet_bytes = 0;
  for (const PartEntry& p : package.parts)
    if (p.kind == "worksheet") {
      sheets.push_back(p.name);
      sheet_bytes += p.size;
    }

  std::vector<char> a(65536), b(65536);
  Json j;
  j["path"] = path.string();
  j["worksheets"] = sheets.size();
  j["worksheet_bytes"] = sheet_bytes;
  j["inflate_seconds"] = timed([&] {
    for (const std::string& name : sheets) {
      ZipEntryStream s = must(archive.open_entry_by_name(name), "open member");
      while (must(s.read(a.data(), a.size()), "read") > 0) {
      }
    }
  });
  // The events of each read, summed over the worksheets: the four must agree.
  Pulled stream, memory, reference_memory, reference_stream;
  const auto add = [](Pulled& sum, Pulled one) {
    sum.events += one.events;
    sum.fold += one.fold;
  };
  j["read_stream_seconds"] = timed([&] {
    for (const std::string& name : sheets) {
      ZipEntryStream s = must(archive.open_entry_by_name(name), "open member");
      ZipEntrySource source(s);
      XmlReader reader(source);
      add(stream, pull_events(reader));
    }
  });
  std::vector<std::string> inflated;
  for (const std::string& name : sheets) {
    ZipEntryStream s = must(archive.open_entry_by_name(name), "open member");
    std::string& text = inflated.emplace_back();
    for (size_t n; (n = must(s.read(a.data(), a.size()), "read")) > 0;) text.append(a.data(), n);
  }
  j["read_memory_seconds"] = timed([&] {
    for (const std::string& text : inflated) {
      XmlReader reader(text);
      add(memory, pull_events(reader));
    }
  });
  j["read_reference_memory_seconds"] = timed([&] {
    for (const std::string& text : inflated) {
      test::ReferenceXmlReader reader(text);
      add(reference_memory, pull_events(reader));
    }
  });
  inflated.clear();
  j["read_reference_stream_seconds"] = timed([&] {
    for (const std::string& name : sheets) {
      ZipEntryStream s = must(archive.open_entry_by_name(name), "open member");
      ZipEntrySource source(s);
      test::ReferenceXmlReader reader(source);
      add(reference_stream, pull_events(reader));
    }
  });
  for (const Pulled& other : {memory, reference_memory, reference_stream})
    if (other.events != stream.events || other.fold != stream.fold) die("the readers gave different events");
  j["events"] = stream.events;
  SheetScans scans;
  j["scan_seconds"] = timed([&] {
    scans = must(scan_worksheets(archive, package.parts, package.metadata_parts, blank_styles, options.limits, ctx),
                 "scan");
  });
  WorksheetEditPlan plan;
  plan.drop_empty_strings = true;
  DiscardSink discard;
  j["rewrite_seconds"] = timed([&] {
    for (const std::string& name : sheets) {
      ZipEntryStream s = must(archive.open_entry_by_name(name), "open member");
      ZipEntrySource source(s);
      must(rewrite_worksheet(source, discard, plan, scans.at(name), name, ctx.options.limits, ctx), "rewrite");
    }
  });
  j["check_seconds"] = timed([&] {
    for (const std::string& name : sheets) {
      ZipEntryStream s1 = must(archive.open_entry_by_name(name), "open member");
      ZipEntryStream s2 = must(archive.open_entry_by_name(name), "open member");
      ZipEntrySource one(s1), two(s2);
      XmlReader source(one), candidate(two);
      must(verify_worksheet(source, candidate, plan, scans.at(name), name, ctx.options.limits, ctx), "check");
    }
  });
  j["compare_seconds"] = timed([&] {
    for (const std::string& name : sheets) {
      ZipEntryStream s1 = must(archive.open_entry_by_name(name), "open member");
      ZipEntryStream s2 = must(archive.open_entry_by_name(name), "open member");
      for (;;) {
        const size_t n = must(s1.read(a.data(), a.size()), "read");
        if (n == 0) break;
        must(s2.read_exact(b.data(), n), "read");
        if (std::memcmp(a.data(), b.data(), n) != 0) die("the member reads differently twice");
      }
    }
  });
  j["rewritten_bytes"] = discard.bytes_;
  const auto mb_per_s = [&](const char* seconds) {
    return static_cast<double>(sheet_bytes) / 1e6 / j[seconds].get<double>();
  };
  j["inflate_mb_per_s"] = mb_per_s("inflate_seconds");
  j["read_stream_mb_per_s"] = mb_per_s("read_stream_seconds");
  j["read_memory_mb_per_s"] = mb_per_s("read_memory_seconds");
  const auto over = [&](const char* reference, const char* reader) {
    return j[reference].get<double>() / j[reader].get<double>();
  };
  j["read_memory_over_reference"] = over("read_reference_memory_seconds", "read_memory_seconds");
  j["read_stream_over_reference"] = over("read_reference_stream_seconds", "read_stream_seconds");
  // The same with the inflate taken out of both streamed reads: the readers' own ratio.
  const double inflate = j["inflate_seconds"].get<double>();
  j["read_stream_over_reference_past_inflate"] =
      (j["read_reference_stream_seconds"].get<double>() - inflate) / (j["read_stream_seconds"].get<double>() - inflate);
  std::cout << j.dump() << std::endl;
  return 0;
}
