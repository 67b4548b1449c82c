/*
 * I/O and archive-reader errors are turned into text once, when they become a CoreError, and
 * display() prefixes each kind's payload. The free functions build the part-name messages used
 * across the core.
 */
#include "base/core_error.h"

#include <cstring>

namespace corvane {

IoError IoError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r returns the message pointer (which may not be buf).
  const char* msg = strerror_r(code, buf, sizeof buf);
  return IoError{msg, code};
}

std::string IoError::text() const {
  // Example: message "short read" with code 0 shows as "short read"; message m with code 2 shows
  // as "m (os error 2)".
  if (os_code == 0) return message;
  return message + " (os error " + std::to_string(os_code) + ")";
}

std::string ZipError::text() const {
  switch (kind) {
    case Kind::Io: return "i/o error: " + detail;
    case Kind::InvalidArchive: return "invalid Zip archive: " + detail;
    case Kind::UnsupportedArchive: return "unsupported Zip archive: " + detail;
    case Kind::FileNotFound: return "specified file not found in archive";
    case Kind::InvalidPassword: return "provided password is incorrect";
    case Kind::UnsupportedCompression: return "compression method not supported: " + detail;
  }
  // The switch covers every kind, so this is reached only for a value outside the enum.
  return detail;
}

CoreError::CoreError(IoError e) : kind_(ErrorKind::Io), text_(e.text()), io_(std::move(e)) {}
// A Zip error keeps only its text; io() then gives a default IoError with os code 0.
CoreError::CoreError(ZipError e) : kind_(ErrorKind::Zip), text_(e.text()) {}

std::string CoreError::display() const {
  switch (kind_) {
    case ErrorKind::Io: return "I/O error: " + text_;
    case ErrorKind::Zip: return "invalid ZIP: " + text_;
    case ErrorKind::Package: return "invalid package: " + text_;
    case ErrorKind::Other: return text_;
    case ErrorKind::Unsupported: return "unsupported input: " + text_;
    case ErrorKind::ResourceLimit: return "resource limit exceeded: " + text_;
    case ErrorKind::Verification: return "verification failed: " + text_;
    case ErrorKind::NotWorkbook: return "not an Excel workbook: " + text_;
    // Cancelled ignores text_, which is empty.
    case ErrorKind::Cancelled: return "operation cancelled";
  }
  return text_;
}

CoreError package_error(std::string_view text) { return CoreError::package(std::string(text)); }

// Example: part "xl/workbook.xml" and reader error "bad tag" give "XML in xl/workbook.xml: bad
// tag", displayed after "invalid package: ".
CoreError xml_read_error(std::string_view part_name, std::string reader_error) {
  std::string text = "XML in ";
  text += part_name;
  text += ": ";
  text += reader_error;
  return CoreError::package(std::move(text));
}

CoreError verification_error(std::string_view part_name, std::string message) {
  std::string text(part_name);
  text += ": ";
  text += message;
  return CoreError::verification(std::move(text));
}

CoreError workbook_part_missing_error() { return CoreError::package("workbook part missing"); }

// The name's bytes never enter the message, so every such name reads the same.
CoreError non_utf8_member_name_error(std::string name_bytes) {
  name_bytes.clear();  // the bytes are only owned to be released
  return CoreError::unsupported("non-UTF-8 member name");
}

}  // namespace corvane
