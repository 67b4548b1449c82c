/*
 * Builds the metadata and workbook XML budgets from the package limits, names the error each
 * budget overrun reports, and charges metadata part sizes against a running package total.
 */
#include "base/package_limits.h"

namespace corvane {

XmlBudget XmlBudget::metadata(const PackageLimits& l) {
  return {"metadata", l.max_metadata_part_bytes, l.max_metadata_xml_events, l.max_xml_depth};
}

XmlBudget XmlBudget::workbook(const PackageLimits& l) {
  return {"workbook", l.max_workbook_part_bytes, l.max_workbook_xml_events, l.max_xml_depth};
}

CoreError XmlBudget::bytes_exceeded() const { return CoreError::resource_limit(kind + " XML bytes"); }
CoreError XmlBudget::events_exceeded() const { return CoreError::resource_limit(kind + " XML event count"); }
CoreError XmlBudget::depth_exceeded() const { return CoreError::resource_limit(kind + " XML nesting depth"); }

Status charge_metadata_bytes(uint64_t size, uint64_t& running_total, const PackageLimits& limits) {
  // An oversized part fails here and leaves running_total unchanged, and so does an overflowing
  // sum. A sum over the total limit is stored first and then fails, so the total keeps what was
  // charged.
  if (size > limits.max_metadata_part_bytes) return fail(CoreError::resource_limit("metadata part bytes"));
  uint64_t total = 0;
  if (__builtin_add_overflow(running_total, size, &total))
    return fail(CoreError::resource_limit("metadata size overflow"));
  running_total = total;
  if (total > limits.max_total_metadata_bytes) return fail(CoreError::resource_limit("total metadata bytes"));
  return ok();
}

}  // namespace corvane
