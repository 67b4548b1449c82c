// Turning the files and folders a user hands over into the workbook files to work on:
// folders are expanded one level deep, each file is taken once, and every path that is
// not taken and is worth telling gets a short text. Also the output name of a workbook
// and the test for two workbooks that would write the same name. Nothing here keeps
// state; every call reads the file system afresh. Paths follow path_rules.h.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/core_error.h"
#include "path_rules.h"

namespace corvane {

// A path that was not taken: the path a skip text is about (the given path, a folder
// entry, or the folder that could not be listed) and the reason that follows "{}: ".
struct SkippedInput {
  std::filesystem::path path;
  std::string reason;
};

struct CollectedInputs {
  std::vector<std::filesystem::path> files;  // sorted by path order, each file once
  std::vector<std::string> skipped;          // in the order met
  std::vector<SkippedInput> skipped_inputs;  // the same skips, one per text, taken apart
};

// Expands the given paths. Never fails: every problem becomes one of the skip texts
//   "{}: {}"                            entry unreadable, folder not listable (OS text)
//   "{}: symbolic link, not followed"   a link that does not lead to a folder, or a
//                                       link in a folder with a workbook name
//   "{}: not a workbook (xlsx, xlsm, xltx, xltm)"
//   "{}: not a regular file"            neither folder nor plain file (FIFO, socket,
//                                       device), given or found in a folder under a
//                                       workbook name
//   "{}: path is not valid UTF-8"       a workbook file, or a given folder, whose path
//                                       cannot be shown to the page or sent back from it
//   "{}: file name contained an unexpected NUL byte"
//                                       a given path that no file can have
// with the path shown by path_text. A given link is followed only when it leads to a
// folder; the entries then keep the link's path.
CollectedInputs collect_input_workbooks(const std::vector<std::filesystem::path>& paths);

// By name alone: a plain, valid UTF-8 file name not starting with "~$" or ".", whose
// extension is xlsx, xlsm, xltx or xltm in any ASCII letter case.
bool is_workbook_file_name(const std::filesystem::path& path);

// The paths whose file name (exact bytes) a path earlier in path order already has, in
// path order; the first of each group of equal names is never among them.
std::vector<std::filesystem::path> find_name_collisions(const std::vector<std::filesystem::path>& paths);

// The canonical form (realpath) of the longest existing leading part of the path, with
// the names that do not exist yet appended, so two ways of writing one file, or one
// folder still to be made, normalise alike. Returns the path unchanged when no leading
// part resolves. ".." is resolved by the file system, never folded by text.
std::filesystem::path normalise_path(const std::filesystem::path& path);

// Inserts the normalised path; true when it was not in the set yet.
bool insert_normalised_path(PathSet& set, const std::filesystem::path& path);

// The input's file name inside the output folder; a Package error
// "{} has no file name to write" when the input has no file name.
Result<std::filesystem::path> output_path_for(const std::filesystem::path& input,
                                              const std::filesystem::path& output_dir);

}  // namespace corvane
