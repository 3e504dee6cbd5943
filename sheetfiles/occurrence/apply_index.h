// What occurrence items address, found without walking the sheet: the
// attribute texts of a schematic by name and by what their owner is known by
// (reference, net id, net name, arrayed component), and its components and
// nets by reference, id and label, each in object-list order.
//
// Invariants:
// - The index answers candidates: every object the applier's rules could
//   accept is among them, in list order; the rules themselves still decide.
// - It knows the object list as it was built plus the texts the application
//   made (which join at the list's end); any other change of the list makes
//   it build again on its next use.
// - A net can take its name from attribute values (NETNAME, the global
//   signal attributes), so the net-name part is made again after a value of
//   such a name was set or such a text made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sheetfiles/occurrence/apply_internal.h"

class text;
struct WhichHatHashItems;

namespace Qrl::SheetFiles::Occurrence {

class ApplyIndex {
 public:
  explicit ApplyIndex(block* b);
  ApplyIndex(const ApplyIndex&) = delete;
  ApplyIndex& operator=(const ApplyIndex&) = delete;

  block* Block() const noexcept { return b_; }
  // Builds again when the object list changed behind the index.
  void Refresh();
  // Whether an attribute text with an owner is named "$ARRAY".
  bool HasArrays() const noexcept { return arrays_; }

  // Attribute texts that may be the existing text of the item's key for the
  // context cell, in list order.
  void TextCandidates(const Key& k, int32_t cell, bool sheetLevel, bool arrays, std::vector<text*>& out);
  // Components, nets and wires that may get a new text for the key, in list
  // order (for pin keys: the components).
  void ObjectCandidates(const Key& k, const WhichHatHashItems* item, std::vector<object*>& out);

  // A text the application made (at the list's end).
  void Added(text* t);
  // The occurrence value of the text was set.
  void ValueSet(const text* t);

 private:
  struct Entry {
    int64_t pos;
    object* o;
  };
  using Entries = std::vector<Entry>;

  void Build();
  void AddText(text* t, int64_t pos);
  const std::string& OwnerReference(object* owner);
  // Texts named `name` owned by a net or wire whose name there equals the
  // folded `netName`.
  const Entries& NetNamed(const std::string& name, const std::string& netName);
  const Entries& Labelled(const std::string& shown);
  static const Entries& Find(const std::unordered_map<std::string, Entries>& map, const std::string& key);
  static void Merge(const Entries& a, const Entries& b, Entries& out);
  static std::string Fold(const std::string& s);
  static std::string Pair(const std::string& a, const std::string& b) { return a + '\0' + b; }

  block* b_;
  uint64_t changes_ = 0;  // the object list's change count the index knows
  int64_t next_ = 0;      // position of the next text added
  bool arrays_ = false;
  bool stale_ = false;

  // Texts (attribute texts with an owner).
  std::unordered_map<std::string, Entries> byName_;
  std::unordered_map<std::string, Entries> byNameRef_;    // name, owner reference
  std::unordered_map<std::string, Entries> byNameArray_;  // name; owner an arrayed component
  std::unordered_map<std::string, Entries> byNameNetId_;  // name, id of the owning net or wire
  std::unordered_map<object*, std::string> references_;
  // Net names per text name, made on demand; dropped when names may change.
  std::unordered_map<std::string, std::unordered_map<std::string, Entries>> netNamed_;

  // Objects (components, nets, wires).
  Entries components_;
  std::unordered_map<std::string, Entries> byRef_;
  std::unordered_map<int32_t, Entries> netsById_;
  std::unordered_map<std::string, Entries> labelled_;  // folded label shown; made on demand
  bool labelsMade_ = false;
};

// The index of the application running on the block: built on its first
// use inside the outermost scope of that block, brought up to date on every
// later one, dropped when that scope ends; null outside any scope.
ApplyIndex* ActiveApplyIndex(block* b);

class ApplyIndexScope {
 public:
  explicit ApplyIndexScope(block* b);
  ~ApplyIndexScope();
  ApplyIndexScope(const ApplyIndexScope&) = delete;
  ApplyIndexScope& operator=(const ApplyIndexScope&) = delete;

 private:
  struct Active {
    block* b;
    std::unique_ptr<ApplyIndex> index;  // made on first use
    Active* outer;
  };
  friend ApplyIndex* ActiveApplyIndex(block* b);
  static Active* active_;
  std::unique_ptr<Active> own_;  // set in the outermost scope of the block only
};

}  // namespace Qrl::SheetFiles::Occurrence
