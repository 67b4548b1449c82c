#include "part_edits.h"

#include <optional>
#include <type_traits>
#include <utility>

#include "hash.h"
#include "markup_scan.h"
#include "package_names.h"
#include "text.h"
#include "xml_edit.h"

namespace corvane {
namespace {

bool is_relationships_name(std::string_view name) { return ascii_lower(name).ends_with(".rels"); }

// The body of a part as an edit finds it: a view of the body held in the result or
// retained by inspection, or a member read from the archive and owned here. A text edit
// reads it and answers a new text; nothing is copied to read it.
class PartBody {
 public:
  explicit PartBody(std::string_view held) : held_(held) {}
  explicit PartBody(std::string read) : owned_(std::move(read)), owns_(true) {}

  std::string_view text() const { return owns_ ? std::string_view(owned_) : held_; }

 private:
  std::string_view held_;
  std::string owned_;
  bool owns_ = false;
};

class PartEditor {
 public:
  PartEditor(const ZipArchive& archive, const std::vector<PartEntry>& parts, const MetadataParts& metadata_parts,
             uint64_t limit, RunContext& ctx)
      : archive_(archive), parts_(parts), metadata_parts_(metadata_parts), limit_(limit), ctx_(ctx) {
    for (size_t i = 0; i < parts.size(); ++i) members_.emplace(ascii_lower(parts[i].name), i);
  }

  // Every part a RemovePart names, and the own relationships part of each. Only the
  // named parts are looked at for relationships parts, once.
  void collect_removals(const std::vector<Edit>& edits) {
    std::vector<std::string> named;
    for (const Edit& edit : edits) {
      const auto* removal = std::get_if<RemovePart>(&edit);
      if (!removal) continue;
      if (const PartEntry* part = member(removal->part_name)) named.push_back(part->name);
    }
    for (const std::string& name : named) {
      result_.removed.insert(name);
      if (const PartEntry* rels = member(relationships_part_name(name))) result_.removed.insert(rels->name);
    }
  }

  // The edit's bytes and plan move into the result: a workbook's replaced parts are
  // held once, not once in the plan and once more here.
  Status apply(Edit& edit) {
    TRY(stop_test());
    return std::visit([this](auto& e) { return apply_one(e); }, edit);
  }

  // A relationships part that lost its last relationship (or that is no text at all) is
  // left out rather than written with an empty root.
  void remove_emptied_relationships() {
    std::vector<std::string> emptied;
    for (const auto& [name, body] : result_.rewritten)
      if (is_relationships_name(name) && (!is_valid_utf8(body) || !has_relationship_element(body)))
        emptied.push_back(name);
    result_.removed.insert(emptied.begin(), emptied.end());
  }

  // A producer may give relationships parts an Override of their own (LibreOffice
  // does); one left behind names a part the copy leaves out. A relationships part goes
  // with its source part or when emptied, never by an edit of its own, so its Override
  // is dropped here.
  Status drop_overrides_of_removed_relationships() {
    for (const std::string& name : result_.removed)
      if (is_relationships_name(name)) TRY(apply_one(DropContentTypeOverride{name}));
    return ok();
  }

  PartEdits take() && {
    for (const std::string& name : result_.removed) {
      result_.rewritten.erase(name);
      result_.worksheet_plans.erase(name);
      result_.element_removals.erase(name);
    }
    return std::move(result_);
  }

 private:
  // The member an edit names, found by its ASCII-lower-cased name.
  const PartEntry* member(std::string_view name) const {
    auto it = members_.find(ascii_lower(name));
    return it == members_.end() ? nullptr : &parts_[it->second];
  }

  bool removed(const PartEntry& part) const { return result_.removed.contains(part.name); }

  // Every edit, and every relationships part that one edit visits, may cost a pass over
  // a part of some MiB: a stop is seen between them.
  Status stop_test() const {
    if (is_cancelled(ctx_.options)) return fail(CoreError::cancelled());
    return ok();
  }

  // The member's current body: its rewritten body, else the retained bytes, else the
  // member read from the archive. Nothing when the archive cannot open it. The body is
  // valid until the result's body of that member is next stored.
  Result<std::optional<PartBody>> current_body(const PartEntry& part) const {
    if (auto it = result_.rewritten.find(part.name); it != result_.rewritten.end())
      return std::optional<PartBody>(std::in_place, std::string_view(it->second));
    if (auto it = metadata_parts_.find(ascii_lower(part.name)); it != metadata_parts_.end())
      return std::optional<PartBody>(std::in_place, std::string_view(it->second));
    TRY_ASSIGN(std::optional<std::string> read, read_member(part));
    if (!read) return std::optional<PartBody>();
    return std::optional<PartBody>(std::in_place, std::move(*read));
  }

  // Reads a member that inspection did not keep, never more than `limit` bytes, and
  // makes sure it is the member inspection hashed: the source file may have changed on
  // disk since, and nothing else checks a body edited in memory against its source.
  Result<std::optional<std::string>> read_member(const PartEntry& part) const {
    auto stream = archive_.open_entry_by_name(part.name);
    if (!stream) return std::optional<std::string>();
    const uint64_t declared = stream->info().uncompressed_size;
    if (declared > limit_) return fail(CoreError::resource_limit("part too large to edit in memory: " + part.name));

    std::string body(static_cast<size_t>(declared), '\0');
    size_t filled = 0;
    while (filled < body.size()) {
      TRY_ASSIGN(const size_t n, stream->read(body.data() + filled, body.size() - filled));
      if (n == 0) break;
      filled += n;
    }
    body.resize(filled);
    char extra = 0;
    TRY_ASSIGN(const size_t more, stream->read(&extra, 1));
    if (more != 0 || body.size() != part.size || blake3_hex(body) != part.digest)
      return fail(CoreError::verification("source changed since inspection: " + part.name));
    return std::optional<std::string>(std::move(body));
  }

  // Stores a text edit's answer: a new text replaces the body; no change keeps it.
  void store(const std::string& name, std::optional<std::string> text) {
    if (text) result_.rewritten[name] = std::move(*text);
  }

  Status apply_one(const RemovePart&) { return ok(); }  // collected before the pass

  Status apply_one(const DropContentTypeOverride& edit) {
    std::optional<PartBody> body;
    if (auto it = result_.rewritten.find(std::string(kContentTypesPartName)); it != result_.rewritten.end()) {
      body.emplace(std::string_view(it->second));
    } else if (auto kept = metadata_parts_.find(std::string(kContentTypesKey)); kept != metadata_parts_.end()) {
      body.emplace(std::string_view(kept->second));
    } else if (const PartEntry* part = member(kContentTypesPartName)) {
      TRY_ASSIGN(std::optional<std::string> read, read_member(*part));
      if (read) body.emplace(std::move(*read));
    }
    if (!body) return ok();
    TRY_ASSIGN(auto text, drop_content_type_override(body->text(), edit.part_name));
    store(std::string(kContentTypesPartName), std::move(text));
    return ok();
  }

  Status apply_one(const DropRelationshipsTo& edit) {
    for (const auto& [lower, index] : members_) {
      if (!lower.ends_with(".rels")) continue;
      const PartEntry& rels = parts_[index];
      if (removed(rels)) continue;
      TRY(stop_test());
      TRY_ASSIGN(const auto body, current_body(rels));
      if (!body) continue;
      TRY_ASSIGN(auto text, drop_relationships_to(body->text(), rels.name, edit.part_name));
      store(rels.name, std::move(text));
    }
    return ok();
  }

  Status apply_one(const SetRootAttribute& edit) {
    const PartEntry* part = member(edit.part_name);
    if (!part || removed(*part)) return ok();
    TRY_ASSIGN(const auto body, current_body(*part));
    if (!body) return ok();
    TRY_ASSIGN(std::string text, set_root_attribute(body->text(), edit.attribute, edit.value));
    store(part->name, std::move(text));
    return ok();
  }

  Status apply_one(const RemoveRootAttribute& edit) {
    const PartEntry* part = member(edit.part_name);
    if (!part || removed(*part)) return ok();
    TRY_ASSIGN(const auto body, current_body(*part));
    if (!body) return ok();
    TRY_ASSIGN(auto text, remove_root_attribute(body->text(), edit.attribute));
    store(part->name, std::move(text));
    return ok();
  }

  Status apply_one(ReplacePart& edit) {
    const PartEntry* part = member(edit.part_name);
    if (!part || removed(*part) || result_.worksheet_plans.contains(part->name)) return ok();
    if (result_.rewritten.contains(part->name)) return fail(same_part_twice(*part));
    result_.rewritten.emplace(part->name, std::move(edit.bytes));
    return ok();
  }

  Status apply_one(const RemoveElements& edit) {
    const PartEntry* part = member(edit.part_name);
    if (!part || removed(*part)) return ok();
    auto [it, inserted] = result_.element_removals.emplace(part->name, edit.element);
    if (!inserted && it->second != edit.element) return fail(same_part_twice(*part));
    return ok();
  }

  Status apply_one(WorksheetEdit& edit) {
    const PartEntry* part = member(edit.plan.part_name);
    if (!part || removed(*part)) return ok();
    auto [it, inserted] = result_.worksheet_plans.try_emplace(part->name);
    if (inserted) it->second.part_name = part->name;
    merge_worksheet_plans(it->second, std::move(edit.plan));
    return ok();
  }

  static CoreError same_part_twice(const PartEntry& part) {
    return CoreError::package("two reductions edited the same part: " + part.name);
  }

  const ZipArchive& archive_;
  const std::vector<PartEntry>& parts_;
  const MetadataParts& metadata_parts_;
  const uint64_t limit_;
  RunContext& ctx_;
  std::map<std::string, size_t> members_;  // lower-cased name -> index in parts_
  PartEdits result_;
};

}  // namespace

std::set<std::string> streamed_members(const PartEdits& edits) {
  std::set<std::string> names;
  for (const auto& [name, plan] : edits.worksheet_plans) names.insert(name);
  for (const auto& [name, element] : edits.element_removals) names.insert(name);
  return names;
}

Result<PartEdits> apply_part_edits(const ZipArchive& archive, const std::vector<PartEntry>& parts,
                                   const MetadataParts& metadata_parts, std::vector<Edit> edits, uint64_t limit,
                                   RunContext& ctx) {
  PartEditor editor(archive, parts, metadata_parts, limit, ctx);
  editor.collect_removals(edits);
  for (Edit& edit : edits) TRY(editor.apply(edit));
  editor.remove_emptied_relationships();
  TRY(editor.drop_overrides_of_removed_relationships());
  return std::move(editor).take();
}

bool has_relationship_element(std::string_view text) {
  constexpr std::string_view kWord = "Relationship";
  for (size_t at = text.find(kWord); at != std::string_view::npos; at = text.find(kWord, at + 1)) {
    if (at == 0 || (text[at - 1] != '<' && text[at - 1] != ':')) continue;
    const size_t after = at + kWord.size();
    if (after >= text.size()) continue;
    if (text[after] == '/' || text[after] == '>' || white_space_length_at(text, after) > 0) return true;
  }
  return false;
}

}  // namespace corvane
