#include "engine/part_edits.h"

#include <optional>
#include <type_traits>
#include <utility>

#include "base/hash.h"
#include "base/text.h"
#include "package/names.h"
#include "package/relationships.h"
#include "package/text_edits.h"
#include "zip/whole_member.h"

namespace corvane {
namespace {

bool is_relationships_name(std::string_view name) { return ascii_lower(name).ends_with(".rels"); }

// The body of a part as an edit finds it: a view of the body held in the result or
// retained by inspection, or a member read from the archive and owned here. A text edit
// reads it and returns a new text; nothing is copied to read it.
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

// A part's stored name and its body as the first drop that reached it found and checked it.
struct CheckedBody {
  std::string name;
  PartBody body;
};

class PartEditor {
 public:
  PartEditor(const ZipArchive& archive, const std::vector<PartEntry>& parts, const RetainedParts& metadata_parts,
             uint64_t limit, RunContext& ctx)
      : archive_(archive), parts_(parts), metadata_parts_(metadata_parts), limit_(limit), ctx_(ctx) {
    for (size_t i = 0; i < parts.size(); ++i) members_.emplace(ascii_lower(parts[i].name), i);
    for (const auto& [lower, index] : members_)
      if (lower.ends_with(".rels")) relationships_parts_.push_back(index);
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

  // Cuts the relationships to every part dropped so far out of the relationships parts,
  // each part once. A body that views the result's own copy is read whole before that
  // copy is replaced.
  Status settle_relationship_drops() {
    if (!checked_relationships_) return ok();
    if (!relationship_drops_.empty()) {
      for (const CheckedBody& rels : *checked_relationships_) {
        TRY(stop_test());
        TRY_ASSIGN(auto text, drop_relationships_to(rels.body.text(), rels.name, relationship_drops_));
        store(rels.name, std::move(text));
      }
    }
    checked_relationships_.reset();
    relationship_drops_ = DroppedParts();
    return ok();
  }

  // Cuts the Overrides of every part dropped so far out of the content types part, once.
  Status settle_override_drops() {
    if (!checked_content_types_) return ok();
    if (*checked_content_types_ && !override_drops_.empty()) {
      TRY_ASSIGN(auto text, drop_content_type_overrides((*checked_content_types_)->text(), override_drops_));
      store(std::string(kContentTypesPartName), std::move(text));
    }
    checked_content_types_.reset();
    override_drops_ = DroppedParts();
    return ok();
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

  // Every edit, and every relationships part read or cut for the drops, may cost a pass
  // over a part of some MiB: a stop is seen between them.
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
    TRY_ASSIGN(WholeMember whole, read_whole_member(*stream, declared));
    if (whole.longer || whole.bytes.size() != part.size || blake3_hex(whole.bytes) != part.digest)
      return fail(CoreError::verification("source changed since inspection: " + part.name));
    return std::optional<std::string>(std::move(whole.bytes));
  }

  // Stores a text edit's result: a new text replaces the body; no change keeps it.
  void store(const std::string& name, std::optional<std::string> text) {
    if (text) result_.rewritten[name] = std::move(*text);
  }

  Status apply_one(const RemovePart&) { return ok(); }  // collected before the pass

  // The drops of content types and relationships of a run of removals are collected and
  // cut once (settle_*_drops): applied one by one, each would read and cut the whole part
  // again, and a run removes thousands. The part is read and checked at the first drop
  // that reaches it, as that drop alone would, so its errors come where they always did;
  // cutting all the parts named since gives the text the drops one by one would have
  // given. Another edit of the part (a replacement, a root attribute) settles the drops
  // first and edits the result.
  Status apply_one(const DropContentTypeOverride& edit) {
    if (!checked_content_types_) {
      TRY_ASSIGN(std::optional<PartBody> body, checked_content_types());
      checked_content_types_.emplace(std::move(body));
    }
    override_drops_.add(edit.part_name);
    return ok();
  }

  Status apply_one(const DropRelationshipsTo& edit) {
    if (!checked_relationships_) {
      TRY_ASSIGN(std::vector<CheckedBody> bodies, checked_relationships());
      checked_relationships_.emplace(std::move(bodies));
    }
    relationship_drops_.add(edit.part_name);
    return ok();
  }

  // The current body of the content types part, checked as a drop checks it; nothing
  // when the package has none the archive can open.
  Result<std::optional<PartBody>> checked_content_types() const {
    std::optional<PartBody> body;
    if (auto it = result_.rewritten.find(std::string(kContentTypesPartName)); it != result_.rewritten.end()) {
      body.emplace(std::string_view(it->second));
    } else if (auto kept = metadata_parts_.find(std::string(kContentTypesKey)); kept != metadata_parts_.end()) {
      body.emplace(std::string_view(kept->second));
    } else if (const PartEntry* part = member(kContentTypesPartName)) {
      TRY_ASSIGN(std::optional<std::string> read, read_member(*part));
      if (read) body.emplace(std::move(*read));
    }
    if (body) TRY(drop_content_type_overrides(body->text(), DroppedParts()));
    return body;
  }

  // The current bodies of every relationships part that is not removed, in ascending
  // order of their lower-cased names, each checked as a drop checks it.
  Result<std::vector<CheckedBody>> checked_relationships() const {
    std::vector<CheckedBody> checked;
    for (size_t index : relationships_parts_) {
      const PartEntry& rels = parts_[index];
      if (removed(rels)) continue;
      TRY(stop_test());
      TRY_ASSIGN(std::optional<PartBody> body, current_body(rels));
      if (!body) continue;
      TRY(drop_relationships_to(body->text(), rels.name, DroppedParts()));
      checked.push_back(CheckedBody{rels.name, std::move(*body)});
    }
    return checked;
  }

  // Before an edit other than a drop reads or replaces the body of a part that drops may
  // be pending for.
  Status settle_drops_of(const PartEntry& part) {
    if (is_relationships_name(part.name)) return settle_relationship_drops();
    if (ascii_lower(part.name) == kContentTypesKey) return settle_override_drops();
    return ok();
  }

  Status apply_one(const SetRootAttribute& edit) {
    const PartEntry* part = member(edit.part_name);
    if (!part || removed(*part)) return ok();
    TRY(settle_drops_of(*part));
    TRY_ASSIGN(const auto body, current_body(*part));
    if (!body) return ok();
    TRY_ASSIGN(std::string text, set_root_attribute(body->text(), edit.attribute, edit.value));
    store(part->name, std::move(text));
    return ok();
  }

  Status apply_one(const RemoveRootAttribute& edit) {
    const PartEntry* part = member(edit.part_name);
    if (!part || removed(*part)) return ok();
    TRY(settle_drops_of(*part));
    TRY_ASSIGN(const auto body, current_body(*part));
    if (!body) return ok();
    TRY_ASSIGN(auto text, remove_root_attribute(body->text(), edit.attribute));
    store(part->name, std::move(text));
    return ok();
  }

  Status apply_one(ReplacePart& edit) {
    const PartEntry* part = member(edit.part_name);
    if (!part || removed(*part) || result_.worksheet_plans.contains(part->name)) return ok();
    TRY(settle_drops_of(*part));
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
    const PartEntry* part = member(edit.plan->part_name);
    if (!part || removed(*part)) return ok();
    auto [it, inserted] = result_.worksheet_plans.try_emplace(part->name);
    if (inserted) it->second.part_name = part->name;
    merge_worksheet_plans(it->second, std::move(*edit.plan));
    return ok();
  }

  static CoreError same_part_twice(const PartEntry& part) {
    return CoreError::package("two reductions edited the same part: " + part.name);
  }

  const ZipArchive& archive_;
  const std::vector<PartEntry>& parts_;
  const RetainedParts& metadata_parts_;
  const uint64_t limit_;
  RunContext& ctx_;
  std::map<std::string, size_t> members_;    // lower-cased name -> index in parts_
  std::vector<size_t> relationships_parts_;  // the relationships parts of members_, in its order
  PartEdits result_;

  // The drops not yet cut, and the bodies they will be cut from, as the first drop found
  // and checked them. A checked body views what the result or inspection holds, which
  // nothing changes before it is settled.
  std::optional<std::optional<PartBody>> checked_content_types_;
  DroppedParts override_drops_;
  std::optional<std::vector<CheckedBody>> checked_relationships_;
  DroppedParts relationship_drops_;
};

}  // namespace

bool leaves_members_as_they_are(const PartEdits& edits) {
  return edits.removed.empty() && edits.rewritten.empty() && edits.worksheet_plans.empty() &&
         edits.element_removals.empty();
}

std::set<std::string> streamed_members(const PartEdits& edits) {
  std::set<std::string> names;
  for (const auto& [name, plan] : edits.worksheet_plans) names.insert(name);
  for (const auto& [name, element] : edits.element_removals) names.insert(name);
  return names;
}

Result<PartEdits> apply_part_edits(const ZipArchive& archive, const std::vector<PartEntry>& parts,
                                   const RetainedParts& metadata_parts, std::vector<Edit> edits, uint64_t limit,
                                   RunContext& ctx) {
  PartEditor editor(archive, parts, metadata_parts, limit, ctx);
  editor.collect_removals(edits);
  for (Edit& edit : edits) TRY(editor.apply(edit));
  TRY(editor.settle_relationship_drops());
  editor.remove_emptied_relationships();
  TRY(editor.drop_overrides_of_removed_relationships());
  TRY(editor.settle_override_drops());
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
