#include "report_json.h"

#include "base/text.h"
#include "json_text.h"
#include "page_path.h"
#include "reductions/registry.h"

namespace corvane {
namespace {

OrderedJson file_entry(const WorkbookResult& r) {
  OrderedJson out = OrderedJson::object();
  out["path"] = r.path.native();
  out["before_bytes"] = r.before_bytes;
  out["after_bytes"] = r.after_bytes;
  OrderedJson savings = OrderedJson::array();
  for (const ReductionSaving& s : r.savings) {
    OrderedJson entry = OrderedJson::object();
    entry["id"] = std::string(reduction_slug(s.id));
    entry["bytes"] = s.bytes;
    savings.push_back(std::move(entry));
  }
  out["savings"] = std::move(savings);
  out["outcome"] = std::string(r.outcome.name());
  if (const Outcome::Unchanged* unchanged = r.outcome.unchanged()) {
    out["reason"] = unchanged->reason;
  } else if (const Outcome::Failed* failed = r.outcome.failed()) {
    out["error"] = failed->error;
    out["why"] = std::string(failure_kind_name(failed->why));
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> batch_summary_json(const BatchSummary& summary) {
  OrderedJson files = OrderedJson::array();
  for (const WorkbookResult& r : summary.files) {
    // The page sends paths back as text: a path it could not send back is not written
    // with U+FFFD in it, the report fails instead.
    if (!is_valid_utf8(r.path.native())) return std::unexpected(std::string(kInvalidPathText));
    files.push_back(file_entry(r));
  }
  OrderedJson out = OrderedJson::object();
  out["files"] = std::move(files);
  out["total_before_bytes"] = summary.total_before_bytes;
  out["total_after_bytes"] = summary.total_after_bytes;
  out["shrunk"] = summary.shrunk;
  out["unchanged"] = summary.unchanged;
  out["failed"] = summary.failed;
  out["unreadable"] = summary.unreadable;
  out["elapsed_seconds"] = summary.elapsed_seconds;
  OrderedJson skipped = OrderedJson::array();
  for (const SkippedInput& s : summary.skipped_paths) {
    OrderedJson entry = OrderedJson::object();
    // Under the text the page sent, so that the page finds the row it belongs to.
    entry["path"] = page_text_of_path(s.path.native());
    entry["reason"] = s.reason;
    skipped.push_back(std::move(entry));
  }
  out["skipped_paths"] = std::move(skipped);
  return compact_json(out);
}

}  // namespace corvane
