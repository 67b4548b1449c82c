// The one error value of the core library. Every fallible core operation returns
// Result<T> (std::expected<T, CoreError>); nothing in the core throws. The display form
// of an error is what the user reads, so kinds and prefixes are part of the interface.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

// An I/O failure. With an OS code it displays as "<strerror> (os error N)"; without one
// (a short read, "output byte limit exceeded") it displays its message alone.
struct IoError {
  std::string message;
  int os_code = 0;  // errno value; 0 when no system call produced the error

  static IoError from_errno(int code);
  static IoError custom(std::string message) { return IoError{std::move(message), 0}; }
  std::string text() const;
};

// An error of the ZIP archive reader, displayed in the reader's own forms.
struct ZipError {
  enum class Kind : uint8_t {
    Io,                      // "i/o error: {}"
    InvalidArchive,          // "invalid Zip archive: {}"
    UnsupportedArchive,      // "unsupported Zip archive: {}"
    FileNotFound,            // "specified file not found in archive"
    InvalidPassword,         // "provided password is incorrect"
    UnsupportedCompression,  // "compression method not supported: {}"
  };
  Kind kind = Kind::InvalidArchive;
  std::string detail;

  static ZipError io(const IoError& e) { return {Kind::Io, e.text()}; }
  static ZipError invalid(std::string d) { return {Kind::InvalidArchive, std::move(d)}; }
  static ZipError unsupported(std::string d) { return {Kind::UnsupportedArchive, std::move(d)}; }
  static ZipError not_found() { return {Kind::FileNotFound, {}}; }
  std::string text() const;
};

enum class ErrorKind : uint8_t {
  Io,
  Zip,
  Package,
  Other,
  Unsupported,
  ResourceLimit,
  Verification,
  NotWorkbook,
  Cancelled,
};

class CoreError {
 public:
  CoreError(IoError e);   // implicit: every I/O error becomes Io unchanged
  CoreError(ZipError e);  // implicit: every reader error becomes Zip

  static CoreError package(std::string text) { return {ErrorKind::Package, std::move(text)}; }
  static CoreError other(std::string text) { return {ErrorKind::Other, std::move(text)}; }
  static CoreError unsupported(std::string text) { return {ErrorKind::Unsupported, std::move(text)}; }
  static CoreError resource_limit(std::string text) { return {ErrorKind::ResourceLimit, std::move(text)}; }
  static CoreError verification(std::string text) { return {ErrorKind::Verification, std::move(text)}; }
  static CoreError not_workbook(std::string text) { return {ErrorKind::NotWorkbook, std::move(text)}; }
  static CoreError cancelled() { return {ErrorKind::Cancelled, {}}; }

  ErrorKind kind() const { return kind_; }
  // The payload: the kind's text, the I/O error's text or the reader's text; empty for
  // Cancelled.
  const std::string& text() const { return text_; }
  // Only for Io: the underlying error (its OS code among it).
  const IoError& io() const { return io_; }
  // The display form: prefix and payload.
  std::string display() const;

  CoreError(CoreError&&) noexcept = default;
  CoreError& operator=(CoreError&&) noexcept = default;
  CoreError(const CoreError&) = default;
  CoreError& operator=(const CoreError&) = default;

 private:
  CoreError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ErrorKind kind_;
  std::string text_;
  IoError io_;
};

template <class T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected<CoreError>(std::move(e)); }
inline Status ok() { return {}; }

// Named constructors of the structural messages used across the core.
CoreError package_error(std::string_view text);
CoreError xml_read_error(std::string_view part_name, std::string reader_error);
CoreError verification_error(std::string_view part_name, std::string message);
CoreError workbook_part_missing_error();
CoreError non_utf8_member_name_error(std::string name_bytes);

}  // namespace corvane

#define CORVANE_CONCAT_INNER(a, b) a##b
#define CORVANE_CONCAT(a, b) CORVANE_CONCAT_INNER(a, b)

// Returns the error of a Status or Result expression from the enclosing function.
#define TRY(expr)                                                                   \
  do {                                                                              \
    auto&& corvane_try_r_ = (expr);                                                 \
    if (!corvane_try_r_) return std::unexpected(std::move(corvane_try_r_.error())); \
  } while (0)

// Evaluates a Result expression; on error returns it, else moves the value into decl.
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(CORVANE_CONCAT(corvane_r_, __LINE__), decl, expr)
#define TRY_ASSIGN_IMPL(tmp, decl, expr)                    \
  auto tmp = (expr);                                        \
  if (!tmp) return std::unexpected(std::move(tmp.error())); \
  decl = std::move(*tmp)
