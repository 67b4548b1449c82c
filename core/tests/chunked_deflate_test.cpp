// The ZIP writer's deflate of large members in chunks: the archive reads back exactly, its
// bytes do not depend on the pool, a member of one chunk is a plain level-9 stream, the
// kept streams give the bytes fresh ones give, a failed write inside a chunked member
// ends it as it would end a single stream, the writer goes on taking bytes while the pool
// holds its chunks, and a member left unfinished or a pool busy with members of its own
// leaves nothing running and nothing waiting.
#include "zip/chunked_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <random>

#include "platform/fs.h"
#include "support/parallel_runners.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr size_t kChunk = kDeflateChunkBytes;

// Worksheet-like text that compresses well but not trivially.
std::string sheet_text(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(n + 64);
  for (uint64_t r = 1; s.size() < n; ++r)
    s += "<row r=\"" + std::to_string(r) + "\"><c r=\"B" + std::to_string(r) + "\"><v>" +
         std::to_string(gen() % 100000) + "</v></c></row>";
  s.resize(n);
  return s;
}

std::string noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

struct Member {
  std::string name;
  std::string data;
  size_t piece = 65536;  // the size of the writes the data is given in
};

struct Written {
  Status status;
  std::string bytes;
};

// Writes the members into a new archive through a writer lent `pool`.
Written write_archive(const std::vector<Member>& members, ParallelRunner* pool, uint64_t limit = 1ull << 32) {
  TempDir dir;
  const fs::path path = dir / "out.zip";
  File file = std::move(*create_new_file(path));
  LimitedOutput out(file, limit);
  ZipWriter writer(out, pool);
  auto run = [&]() -> Status {
    for (const Member& m : members) {
      TRY(writer.start_file(m.name, {}));
      std::string_view rest = m.data;
      while (!rest.empty()) {
        const size_t n = std::min(rest.size(), m.piece);
        TRY(writer.write(rest.substr(0, n)));
        rest.remove_prefix(n);
      }
      TRY(writer.finish_file());
    }
    return writer.finish();
  };
  Status status = run();
  if (!status) {
    // The writer is done: a later call reports the same error.
    Status again = writer.finish();
    EXPECT_FALSE(again);
    if (!again) {
      EXPECT_EQ(again.error().display(), status.error().display());
    }
  }
  return {std::move(status), test::read_file(path)};
}

uint32_t u16_at(std::string_view a, size_t p) {
  return static_cast<unsigned char>(a[p]) | static_cast<uint32_t>(static_cast<unsigned char>(a[p + 1])) << 8;
}
uint32_t u32_at(std::string_view a, size_t p) { return u16_at(a, p) | u16_at(a, p + 2) << 16; }

// The compressed data of every member, walking the local headers from the start.
std::vector<std::string> compressed_data(std::string_view archive) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p + 30 <= archive.size() && u32_at(archive, p) == 0x04034b50) {
    const size_t size = u32_at(archive, p + 18);
    const size_t start = p + 30 + u16_at(archive, p + 26) + u16_at(archive, p + 28);
    out.emplace_back(archive.substr(start, size));
    p = start + size;
  }
  return out;
}

// Our own reader gives back every member exactly.
void expect_reader_gives(const std::string& archive, const std::vector<Member>& members) {
  TempDir dir;
  test::write_file(dir / "a.zip", archive);
  auto file = File::open_read(dir / "a.zip");
  ASSERT_TRUE(file);
  auto zip = ZipArchive::open(*file);
  ASSERT_TRUE(zip) << zip.error().display();
  ASSERT_EQ(zip->entry_count(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    auto stream = zip->open_entry(i);
    ASSERT_TRUE(stream);
    std::string got(members[i].data.size() + 1, '\0');
    size_t n = 0;
    for (;;) {
      auto r = stream->read(got.data() + n, got.size() - n);
      ASSERT_TRUE(r) << r.error().display();
      if (*r == 0) break;
      n += *r;
      ASSERT_LE(n, members[i].data.size());
    }
    got.resize(n);
    EXPECT_TRUE(got == members[i].data) << members[i].name;
  }
}

// Python's zipfile reads every member back with its CRC-32 checked, and unzip -t agrees.
void expect_oracles_read(const std::string& archive, const std::vector<Member>& members) {
  TempDir dir;
  test::write_file(dir / "a.zip", archive);
  for (size_t i = 0; i < members.size(); ++i) test::write_file(dir / std::to_string(i), members[i].data);
  const std::string script =
      "import zipfile, sys, os\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for n, i in enumerate(z.infolist()):\n"
      "    assert z.read(i) == open(os.path.join(sys.argv[2], str(n)), 'rb').read(), i.filename\n"
      "print('ok')\n";
  auto py = test::run_command("/usr/bin/python3 -c " + test::shell_quote(script) + " " +
                              test::shell_quote((dir / "a.zip").string()) + " " +
                              test::shell_quote(dir.path().string()) + " 2>&1");
  EXPECT_EQ(py.output, "ok\n");
  auto unzip = test::run_command("unzip -tq " + test::shell_quote((dir / "a.zip").string()) + " 2>&1");
  EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
}

const std::vector<Member>& large_members() {
  static const std::vector<Member> members = {
      {"xl/worksheets/sheet1.xml", sheet_text(5 * kChunk + kChunk / 2, 1), 100000},
      {"xl/media/noise.bin", noise(2 * kChunk + 12345, 2), kChunk + 3},
      {"xl/one-chunk.xml", sheet_text(kChunk, 3), 4096},
      {"xl/one-chunk-and-a-byte.xml", sheet_text(kChunk + 1, 4), kChunk},
      {"xl/two-chunks.xml", sheet_text(2 * kChunk, 5), 2 * kChunk},
      {"xl/tiny.xml", "x", 1},
      {"xl/empty.xml", "", 1},
      {"xl/worksheets/sheet2.xml", sheet_text(3 * kChunk + 777, 6), 777},
  };
  return members;
}

TEST(ChunkedDeflate, ALargeMemberReadsBackExactlyWithTheSameBytesWhateverThePool) {
  const std::vector<Member>& members = large_members();
  const Written alone = write_archive(members, nullptr);
  ASSERT_TRUE(alone.status) << alone.status.error().display();
  auto entries = test::check_plain_archive(alone.bytes);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) EXPECT_TRUE((*entries)[i].data == members[i].data) << members[i].name;
  expect_reader_gives(alone.bytes, members);
  expect_oracles_read(alone.bytes, members);

  test::ThreadPool one(1), two(2), eight(8), many(13);
  test::ReversePool reverse_eight(8), reverse_three(3);
  test::IdlePool idle(8);
  struct Case {
    const char* label;
    ParallelRunner* pool;
  };
  const Case cases[] = {{"one thread", &one},
                        {"two threads", &two},
                        {"eight threads", &eight},
                        {"more threads than slots", &many},
                        {"eight, reversed", &reverse_eight},
                        {"three, reversed", &reverse_three},
                        {"a pool that never begins a task", &idle}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Written w = write_archive(members, c.pool);
    ASSERT_TRUE(w.status) << w.status.error().display();
    EXPECT_TRUE(w.bytes == alone.bytes);
  }
  // The pools that run more than one task at a time were offered chunks; a pool of one
  // thread cannot deflate beside the writer, so it gets none.
  EXPECT_EQ(one.submitted, 0u);
  EXPECT_GT(two.submitted, 0u);
  EXPECT_GT(eight.submitted, 0u);
  EXPECT_GT(reverse_three.began, 0u);
  EXPECT_GT(idle.submitted, 0u);
}

TEST(ChunkedDeflate, AMemberOfOneChunkIsOnePlainLevel9Stream) {
  test::ThreadPool pool(8);
  for (size_t size : {size_t{0}, size_t{1}, size_t{70000}, kChunk - 1, kChunk}) {
    SCOPED_TRACE(size);
    const std::string data = sheet_text(size, 9);
    for (ParallelRunner* p : {static_cast<ParallelRunner*>(nullptr), static_cast<ParallelRunner*>(&pool)}) {
      const Written w = write_archive({{"a.xml", data, 5000}}, p);
      ASSERT_TRUE(w.status);
      const auto compressed = compressed_data(w.bytes);
      ASSERT_EQ(compressed.size(), 1u);
      EXPECT_TRUE(compressed[0] == test::raw_deflate(data, 9));
    }
  }
  EXPECT_EQ(pool.submitted, 0u);
  // One byte more and the member is two chunks: no longer the single stream.
  const std::string data = sheet_text(kChunk + 1, 9);
  const auto compressed = compressed_data(write_archive({{"a.xml", data}}, nullptr).bytes);
  ASSERT_EQ(compressed.size(), 1u);
  EXPECT_FALSE(compressed[0] == test::raw_deflate(data, 9));
}

TEST(ChunkedDeflate, KeptStreamsGiveTheBytesOfFreshOnes) {
  std::vector<Member> members;
  const size_t sizes[] = {0, 5, 3 * kChunk + 1, 200, kChunk, 70000, 2 * kChunk - 1, 1, kChunk + kChunk / 3, 40};
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const uint32_t seed = static_cast<uint32_t>(round * 100 + i);
      members.push_back({"m" + std::to_string(members.size()),
                         i % 3 == 1 ? noise(sizes[i], seed) : sheet_text(sizes[i], seed), 30000});
    }
  test::ThreadPool pool(4);
  const Written together = write_archive(members, &pool);
  ASSERT_TRUE(together.status);
  const auto kept = compressed_data(together.bytes);
  ASSERT_EQ(kept.size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const auto fresh = compressed_data(write_archive({members[i]}, nullptr).bytes);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(kept[i] == fresh[0]) << members[i].name;
  }
  expect_reader_gives(together.bytes, members);
}

TEST(ChunkedDeflate, APassedLimitInsideAChunkedMemberIsIoAndWritesNothingPastIt) {
  const std::vector<Member> members = {{"small.xml", "<a/>"}, {"noise.bin", noise(6 * kChunk, 11), 50000}};
  const uint64_t limit = 3 * kChunk;  // the headers and the first chunks fit, the rest of the noise does not
  test::ThreadPool eight(8);
  test::ReversePool reverse(3);
  for (ParallelRunner* p : {static_cast<ParallelRunner*>(nullptr), static_cast<ParallelRunner*>(&eight),
                            static_cast<ParallelRunner*>(&reverse)}) {
    const Written w = write_archive(members, p, limit);
    ASSERT_FALSE(w.status);
    EXPECT_EQ(w.status.error().kind(), ErrorKind::Io);
    EXPECT_EQ(w.status.error().text(), "output byte limit exceeded");
    EXPECT_LE(w.bytes.size(), limit);
    EXPECT_GT(w.bytes.size(), kChunk);  // it failed inside the member, not at its start
  }
}

TEST(ChunkedDeflate, CrcAndSizeAreThoseOfTheWholeMember) {
  const std::string data = sheet_text(4 * kChunk + 99, 21);
  test::ReversePool pool(8);
  ChunkedDeflater deflater(&pool);
  for (int round = 0; round < 2; ++round) {
    deflater.start();
    StringSink sink;
    ASSERT_TRUE(deflater.write(data, sink));
    ASSERT_TRUE(deflater.finish(sink));
    EXPECT_EQ(deflater.size(), data.size());
    EXPECT_EQ(deflater.crc32(),
              static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size())));
    // One raw deflate stream, whole: it inflates to the member and ends exactly at its end.
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string back(data.size() + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sink.text().data()));
    z.avail_in = static_cast<uInt>(sink.text().size());
    z.next_out = reinterpret_cast<Bytef*>(back.data());
    z.avail_out = static_cast<uInt>(back.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    back.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_TRUE(back == data);
  }
  EXPECT_EQ(deflater.slot_count(), 8 + kSpareChunkSlots);
}

// The writer never waits for the pool: a chunk the pool has not begun when the next one
// is full is deflated by the writer itself, so with a pool that begins nothing (every
// thread busy with workbooks of its own) no more than two chunks are ever held, the
// outputs are written as the chunks fill, and the bytes are those of no pool.
TEST(ChunkedDeflate, AWriterWhosePoolBeginsNothingDeflatesItsOwnChunks) {
  test::IdlePool idle(4);
  ChunkedDeflater deflater(&idle);
  const std::string data = sheet_text(10 * kChunk + 99, 31);
  StringSink sink;
  size_t written = 0;
  for (size_t chunk = 0; chunk < 10; ++chunk) {
    ASSERT_TRUE(deflater.write(std::string_view(data).substr(chunk * kChunk, kChunk), sink));
    if (chunk >= 3) {
      // Chunks 1 to chunk - 1 are full and were offered; all but the last of them are
      // written by now, each by the writer.
      EXPECT_GT(sink.text().size(), written) << chunk;
      EXPECT_EQ(idle.submitted, chunk - 1) << chunk;
    }
    written = sink.text().size();
  }
  ASSERT_TRUE(deflater.write(std::string_view(data).substr(10 * kChunk), sink));
  ASSERT_TRUE(deflater.finish(sink));
  StringSink alone;
  ChunkedDeflater single(nullptr);
  ASSERT_TRUE(single.write(data, alone));
  ASSERT_TRUE(single.finish(alone));
  EXPECT_TRUE(sink.text() == alone.text());
}

// A member left unfinished (an error or a stop of the job that wrote it) has its held
// chunks dropped when the deflater starts the next member or goes away: none is deflated
// after that, whatever the pool does with the tasks it still holds, and the next member's
// bytes are those of a fresh deflater.
TEST(ChunkedDeflate, AMemberLeftUnfinishedLeavesNothingRunning) {
  const std::string data = sheet_text(12 * kChunk, 41);
  const std::string next = sheet_text(3 * kChunk + 5, 42);
  StringSink fresh;
  {
    ChunkedDeflater single(nullptr);
    ASSERT_TRUE(single.write(next, fresh));
    ASSERT_TRUE(single.finish(fresh));
  }
  test::ThreadPool threads(3);
  test::IdlePool idle(4);
  for (ParallelRunner* pool : {static_cast<ParallelRunner*>(&threads), static_cast<ParallelRunner*>(&idle)}) {
    {
      ChunkedDeflater deflater(pool);
      StringSink sink;
      ASSERT_TRUE(deflater.write(data, sink));  // unfinished: chunks held, some maybe running
      deflater.start();
      StringSink again;
      ASSERT_TRUE(deflater.write(next, again));
      ASSERT_TRUE(deflater.finish(again));
      EXPECT_TRUE(again.text() == fresh.text());
      deflater.start();
      ASSERT_TRUE(deflater.write(data, sink));  // unfinished once more, then destroyed
    }
  }
  // The idle pool still holds tasks of the deflaters that are gone: they start nothing.
  EXPECT_GT(idle.submitted, 0u);
}

// Every thread of the pool writes a large member of its own and offers its chunks to the
// same pool, as the jobs of a batch do: no thread is left waiting for a chunk nobody
// deflates, and each member comes out as it does alone.
TEST(ChunkedDeflate, MembersOnEveryPoolThreadAllFinish) {
  test::ThreadPool pool(4);
  constexpr size_t kMembers = 4;
  std::vector<std::string> data, alone(kMembers), written(kMembers);
  for (size_t i = 0; i < kMembers; ++i) {
    data.push_back(sheet_text((6 + i) * kChunk + 17 * i, static_cast<uint32_t>(50 + i)));
    ChunkedDeflater single(nullptr);
    StringSink sink;
    ASSERT_TRUE(single.write(data[i], sink));
    ASSERT_TRUE(single.finish(sink));
    alone[i] = sink.text();
  }
  std::atomic<size_t> done{0};
  for (size_t i = 0; i < kMembers; ++i) {
    pool.submit([&, i] {
      ChunkedDeflater deflater(&pool);
      StringSink sink;
      Status s = deflater.write(data[i], sink);
      if (s) s = deflater.finish(sink);
      if (s) written[i] = sink.text();
      done.fetch_add(1);
      done.notify_all();
    });
  }
  for (size_t n = done.load(); n < kMembers; n = done.load()) done.wait(n);
  for (size_t i = 0; i < kMembers; ++i) EXPECT_TRUE(written[i] == alone[i]) << i;
}

}  // namespace
}  // namespace corvane
