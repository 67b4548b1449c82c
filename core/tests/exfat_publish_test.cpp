// Publishing on a real FUSE exFAT volume (as a USB stick is often mounted), which has
// neither a no-replace rename nor hard links. The volume is an image file formatted with
// mkfs.exfat and mounted through a loop device with exfat-fuse; where the machine does
// not allow that (not root, no FUSE or loop devices, the tools missing), the test is
// skipped and says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "support/engine_support.h"
#include "support/temp_dir.h"
#include "support/workbook_builder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::run_command;
using test::shell_quote;
using test::TempDir;

bool on_path(const std::string& program) {
  return run_command("command -v " + shell_quote(program) + " >/dev/null 2>&1").exit_code == 0;
}

// An exFAT image mounted through FUSE for the life of the object. `skip_reason` says why
// the mount could not be made.
class FuseExfatMount {
 public:
  FuseExfatMount() {
    if (::geteuid() != 0) {
      skip_reason = "mounting needs root";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      skip_reason = "no /dev/fuse";
      return;
    }
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"}) {
      if (!on_path(tool)) {
        skip_reason = std::string(tool) + " is not installed (scripts/install-deps installs exfat-fuse and exfatprogs)";
        return;
      }
    }
    const fs::path image = dir / "volume.img";
    fs::create_directory(mount_point);
    if (run_command("truncate -s 32M " + shell_quote(image.string()) + " && mkfs.exfat " + shell_quote(image.string()) +
                    " >/dev/null 2>&1")
            .exit_code != 0) {
      skip_reason = "mkfs.exfat failed";
      return;
    }
    auto loop = run_command("losetup --find --show " + shell_quote(image.string()) + " 2>/dev/null");
    if (loop.exit_code != 0 || loop.output.empty()) {
      skip_reason = "no loop device could be attached";
      return;
    }
    device = loop.output.substr(0, loop.output.find('\n'));
    if (run_command("mount.exfat-fuse " + shell_quote(device) + " " + shell_quote(mount_point.string()) +
                    " >/dev/null 2>&1")
            .exit_code != 0) {
      skip_reason = "mount.exfat-fuse failed";
      return;
    }
    mounted = true;
  }

  ~FuseExfatMount() {
    if (mounted) run_command("umount " + shell_quote(mount_point.string()) + " 2>/dev/null");
    if (!device.empty()) run_command("losetup -d " + shell_quote(device) + " 2>/dev/null");
  }

  TempDir dir;
  fs::path mount_point = dir / "mnt";
  std::string device;
  bool mounted = false;
  std::string skip_reason;
};

std::string compressible_workbook() {
  test::PackageParts parts = test::minimal_workbook();
  std::string rows;
  for (int r = 3; r < 2000; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
  }
  parts.replace("xl/worksheets/sheet1.xml", "</sheetData>", rows + "</sheetData>");
  test::ZipBuilder zip = parts.zip();
  zip.level = 1;
  return zip.build();
}

WorkbookResult run(const fs::path& source, const fs::path& output) {
  RunOptions options = test::TestRun::with_stop_flag();
  options.min_saving_fraction = 0;
  options.output_dir = output.parent_path();
  test::RecordingSink sink;
  WorkbookResult result;
  process_workbook(result, source, std::move(*File::open_read(source)), output, options, fs::file_size(source), sink);
  return result;
}

TEST(ExfatPublish, AFuseExfatFolderGetsItsCopyAndNeverLosesAFile) {
  FuseExfatMount volume;
  if (!volume.mounted) GTEST_SKIP() << "no FUSE exFAT volume: " << volume.skip_reason;
  const fs::path out = volume.mount_point / "out";
  fs::create_directory(out);

  // The volume refuses both atomic forms, as the USB sticks that failed did.
  test::write_file(out / "probe", "x");
  EXPECT_NE(::link((out / "probe").c_str(), (out / "probe-link").c_str()), 0);
  EXPECT_EQ(errno, EPERM);
  fs::remove(out / "probe");

  TempDir in;
  const fs::path source = in / "book.xlsx";
  test::write_file(source, compressible_workbook());
  const WorkbookResult written = run(source, out / "book.xlsx");
  ASSERT_TRUE(written.outcome.shrunk()) << test::text_of(written.outcome);
  EXPECT_EQ(fs::file_size(out / "book.xlsx"), written.after_bytes);
  EXPECT_EQ(test::temporaries(out), std::vector<std::string>{});
  const std::string published = test::read_file(out / "book.xlsx");

  // A second copy under the same name is refused and the first is left as it was.
  const WorkbookResult again = run(source, out / "book.xlsx");
  ASSERT_NE(again.outcome.failed(), nullptr);
  EXPECT_EQ(again.outcome.failed()->why, FailureKind::DestinationTaken) << again.outcome.failed()->error;
  EXPECT_EQ(test::read_file(out / "book.xlsx"), published);
  EXPECT_EQ(test::temporaries(out), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane
