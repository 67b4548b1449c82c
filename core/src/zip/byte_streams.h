// The ZIP reader's member stream and the ZIP writer's current entry seen as the byte
// streams that the XML reader pulls from and the XML writer pushes to.
#pragma once

#include "base/byte_stream.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace corvane {

// The decompressed bytes of one member; the stream must outlive the source.
class ZipEntrySource final : public ByteSource {
 public:
  explicit ZipEntrySource(ZipEntryStream& stream) : stream_(stream) {}
  Result<size_t> read(char* buf, size_t n) override { return stream_.read(buf, n); }

 private:
  ZipEntryStream& stream_;
};

// The data of the writer's open entry; the writer must outlive the sink.
class ZipEntrySink final : public ByteSink {
 public:
  explicit ZipEntrySink(ZipWriter& writer) : writer_(writer) {}
  Status write(std::string_view bytes) override { return writer_.write(bytes); }

 private:
  ZipWriter& writer_;
};

// The same, with every failure of the writer reaching the caller as an I/O error, as a
// byte sink's failures do.
class ZipEntryIoSink final : public ByteSink {
 public:
  explicit ZipEntryIoSink(ZipWriter& writer) : writer_(writer) {}
  Status write(std::string_view bytes) override {
    Status s = writer_.write(bytes);
    if (!s && s.error().kind() != ErrorKind::Io) return fail(CoreError(IoError::custom(s.error().text())));
    return s;
  }

 private:
  ZipWriter& writer_;
};

}  // namespace corvane
