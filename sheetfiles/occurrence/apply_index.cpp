// The index of an occurrence application: built in one walk of the object
// list, asked once per item instead of a walk per item.
#include "sheetfiles/occurrence/apply_index.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "model/core/block.h"
#include "model/core/cell.h"
#include "model/core/text.h"
#include "model/names/names_internal.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/net.h"
#include "model/texts/attribute.h"
#include "runtime/ascii.h"
#include "runtime/jx.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheetfiles/occurrence/oat_records_internal.h"

namespace Qrl::SheetFiles::Occurrence {

namespace {

// Attribute names whose values can name nets: NETNAME and the global signal
// attributes (messages 7 to 9 of the catalogue).
bool NamesNets(const std::string& name) {
  // The list is made on the first call and then kept, so the catalogue texts are fetched once and
  // later calls only compare.
  static const std::vector<std::string>* names = [] {
    auto* v = new std::vector<std::string>{"NETNAME"};  // never destroyed
    for (int number = 7; number <= 9; ++number) v->emplace_back(jxMsgBuild(number));
    return v;
  }();
  for (const std::string& n : *names) {
    if (EqualNoCase(n.c_str(), name.c_str())) return true;
  }
  return false;
}

// The cell's pointer field carries a net id as a plain integer, so it is converted back to a
// number and not followed.
int32_t CellValue(const cell* c) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(c->value)); }

}  // namespace

ApplyIndex::ApplyIndex(block* b) : b_(b) { Build(); }

// Lower-cases byte by byte, so "CLK_A" and "clk_a" share one map key. Net names and labels are
// folded both when filed and when looked up; references and attribute names are compared as they
// stand.
std::string ApplyIndex::Fold(const std::string& s) {
  std::string folded = s;
  for (char& c : folded) c = static_cast<char>(ascii::ToLower(static_cast<unsigned char>(c)));
  return folded;
}

// Gives a reference in both cases, to one shared empty list when the key is missing, so callers
// can loop or merge without a test. A result points into the map and is valid only until that
// entry is dropped or rebuilt.
const ApplyIndex::Entries& ApplyIndex::Find(const std::unordered_map<std::string, Entries>& map,
                                            const std::string& key) {
  static const Entries* none = new Entries();  // never destroyed
  auto it = map.find(key);
  return it != map.end() ? it->second : *none;
}

// Both inputs must already be ordered by pos. An object found in both has the same pos in each, so
// its two entries end up adjacent and one is dropped: positions 2, 5 and 5, 9 give 2, 5, 9. The
// output is cleared first, so it must not be one of the inputs.
void ApplyIndex::Merge(const Entries& a, const Entries& b, Entries& out) {
  out.clear();
  out.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out),
             [](const Entry& x, const Entry& y) { return x.pos < y.pos; });
  out.erase(std::unique(out.begin(), out.end(), [](const Entry& x, const Entry& y) { return x.o == y.o; }),
            out.end());
}

// Works out each owner's reference once per build: try_emplace adds an empty string, which is
// filled only when it is new. The returned reference survives later insertions, because
// unordered_map does not move its elements, but not the clearing in Build.
const std::string& ApplyIndex::OwnerReference(object* owner) {
  auto [it, added] = references_.try_emplace(owner);
  if (added) it->second = Reference(owner, b_);
  return it->second;
}

void ApplyIndex::AddText(text* t, int64_t pos) {
  object* owner = t->GetOwner();
  if (owner == nullptr) return;  // the rules need an owner
  const std::string& name = t->GetString();
  const Entry e{pos, t};
  byName_[name].push_back(e);
  byNameRef_[Pair(name, OwnerReference(owner))].push_back(e);
  // Whether the owner counts as arrayed is decided at this moment and not looked at again. That is
  // why Added asks for a full build when an "$ARRAY" text arrives: the owner's earlier texts would
  // be absent from byNameArray_.
  if (IsComponent(owner)) {
    if (q_get_inst_attribute("$ARRAY", static_cast<component*>(owner), nullptr) != nullptr)
      byNameArray_[name].push_back(e);
  } else if (IsNetObject(owner)) {
    byNameNetId_[Pair(name, std::to_string(owner->GetId().Value()))].push_back(e);
  }
  if (std::strcmp(q_attr_name(t), "$ARRAY") == 0) arrays_ = true;
}

void ApplyIndex::Build() {
  byName_.clear();
  byNameRef_.clear();
  byNameArray_.clear();
  byNameNetId_.clear();
  references_.clear();
  netNamed_.clear();
  components_.clear();
  byRef_.clear();
  netsById_.clear();
  labelled_.clear();
  labelsMade_ = false;
  arrays_ = false;
  stale_ = false;
  // Counts every object, including kinds that are not indexed, so positions taken from different
  // lists can be compared when they are merged.
  int64_t pos = 0;
  for (object* o : b_->GetObjects()) {
    if (o->GetType() == OBJ_ATTRIBUTE) {
      AddText(static_cast<text*>(o), pos);
    } else if (IsComponent(o) || IsNetObject(o)) {
      const Entry e{pos, o};
      byRef_[OwnerReference(o)].push_back(e);
      if (IsComponent(o)) {
        components_.push_back(e);
      } else {
        netsById_[o->GetId().Value()].push_back(e);
      }
    }
    ++pos;
  }
  next_ = pos;
  changes_ = b_->GetObjects().ChangeCount();
}

void ApplyIndex::Refresh() {
  // Comparing change counts is enough to notice an insertion or removal made elsewhere, so an
  // unchanged list costs no walk.
  if (stale_ || changes_ != b_->GetObjects().ChangeCount()) Build();
}

void ApplyIndex::Added(text* t) {
  if (t == nullptr) return;
  // Only a text at the list's end, and one change, keeps the index whole; a
  // new "$ARRAY" text makes its owner an arrayed component.
  if (stale_ || changes_ + 1 != b_->GetObjects().ChangeCount() || b_->GetObjects().back() != t ||
      t->GetString() == "$ARRAY") {
    // Only marks the index; the build waits for the next Refresh. If the known count is 7 and the
    // list now stands at 9, something besides this text changed and appending it would not be
    // enough.
    stale_ = true;
    return;
  }
  changes_ = b_->GetObjects().ChangeCount();
  AddText(t, next_++);
  if (NamesNets(t->GetString())) netNamed_.clear();
  // The net-name part of this name, when made, must see the new text.
  netNamed_.erase(t->GetString());
}

void ApplyIndex::ValueSet(const text* t) {
  // Drops the parts of all attribute names, not just this one: a changed NETNAME value can rename
  // a net that carries texts of other names.
  if (t != nullptr && NamesNets(t->GetString())) netNamed_.clear();
}

// The first request for an attribute name sorts all its net-owned texts by folded net name; later
// requests are two map lookups. The caller must pass netName already folded.
const ApplyIndex::Entries& ApplyIndex::NetNamed(const std::string& name, const std::string& netName) {
  auto [it, added] = netNamed_.try_emplace(name);
  if (added) {
    for (const Entry& e : Find(byName_, name)) {
      auto* t = static_cast<text*>(e.o);
      if (!IsNetObject(t->GetOwner())) continue;
      // A net's name is asked at the text's own segment, so two texts of one net can be filed
      // under different names.
      it->second[Fold(NetNameAt(static_cast<net*>(t->GetOwner()), t->GetSegment()))].push_back(e);
    }
  }
  return Find(it->second, netName);
}

const ApplyIndex::Entries& ApplyIndex::Labelled(const std::string& shown) {
  if (!labelsMade_) {
    labelsMade_ = true;
    for (const auto& [id, nets] : netsById_) {
      for (const Entry& e : nets) {
        for (text* t = static_cast<net*>(e.o)->GetFirstText(); t != nullptr; t = t->GetNext()) {
          if (t->GetType() != OBJ_LABEL) continue;
          const char* s = q_text_display_string(t);
          Entries& list = labelled_[Fold(s != nullptr ? s : "")];
          // Skips a net that shows the same label several times in a row. The sort below is still
          // needed, because netsById_ is unordered and its nets do not arrive in list order.
          if (list.empty() || list.back().o != e.o) list.push_back(e);
        }
      }
    }
    for (auto& [key, list] : labelled_) {
      std::sort(list.begin(), list.end(), [](const Entry& x, const Entry& y) { return x.pos < y.pos; });
      list.erase(std::unique(list.begin(), list.end(), [](const Entry& x, const Entry& y) { return x.o == y.o; }),
                 list.end());
    }
  }
  return Find(labelled_, shown);
}

// Chooses the narrowest list the key allows: owner reference for "$..." objects, net name for the
// letter N, and otherwise every text of that attribute name. An empty attribute name yields no
// candidates.
void ApplyIndex::TextCandidates(const Key& k, int32_t cell, bool sheetLevel, bool arrays, std::vector<text*>& out) {
  out.clear();
  if (k.name.empty()) return;
  Entries merged;
  const Entries* list = &merged;
  if (!k.object.empty() && k.object[0] == '$') {
    // By the owner's reference, or any arrayed component when arrays count.
    const Entries& byRef = Find(byNameRef_, Pair(k.name, k.object));
    if (arrays) {
      Merge(byRef, Find(byNameArray_, k.name), merged);
    } else {
      list = &byRef;
    }
  } else if (k.letter == 'N') {
    // By the net's name there, or at sheet level by the net's id.
    const Entries& named = NetNamed(k.name, Fold(k.object));
    if (sheetLevel) {
      // Joining by id also finds texts whose net no longer bears the name in the key, as long as
      // its id equals the cell's value.
      Merge(named, Find(byNameNetId_, Pair(k.name, std::to_string(cell))), merged);
    } else {
      list = &named;
    }
  } else {
    list = &Find(byName_, k.name);
  }
  out.reserve(list->size());
  for (const Entry& e : *list) out.push_back(static_cast<text*>(e.o));
}

void ApplyIndex::ObjectCandidates(const Key& k, const WhichHatHashItems* item, std::vector<object*>& out) {
  out.clear();
  const bool reference = !k.object.empty() && k.object[0] == '$';
  Entries merged;
  const Entries* list = &merged;
  if (k.letter == 'P') {
    // The component of the reference, else every component.
    if (!reference) {
      list = &components_;
    } else {
      for (const Entry& e : Find(byRef_, k.object)) {
        // A reference can also belong to a net or wire, and a pin key must reach components only.
        if (IsComponent(e.o)) merged.push_back(e);
      }
    }
  } else if (reference || k.letter != 'N') {
    list = &Find(byRef_, k.object);
  } else {
    // A net key by name: the object of that reference, nets showing the name
    // in a label and the nets of the item's context cells.
    Entries ids;
    for (const cell* c = item != nullptr ? item->contexts : nullptr; c != nullptr; c = c->next) {
      auto it = netsById_.find(CellValue(c));
      if (it != netsById_.end()) ids.insert(ids.end(), it->second.begin(), it->second.end());
    }
    // The ids come in the order of the context cells, while Merge needs them in list order. The
    // same id listed twice leaves equal entries side by side, which the last Merge removes.
    std::sort(ids.begin(), ids.end(), [](const Entry& x, const Entry& y) { return x.pos < y.pos; });
    Entries named;
    Merge(Find(byRef_, k.object), Labelled(Fold(k.object)), named);
    Merge(named, ids, merged);
  }
  out.reserve(list->size());
  for (const Entry& e : *list) out.push_back(e.o);
}

// ---- Scopes ----

ApplyIndexScope::Active* ApplyIndexScope::active_ = nullptr;

// Asks only the innermost active entry, so while a scope for another block is open inside, this
// block gets null.
ApplyIndex* ActiveApplyIndex(block* b) {
  ApplyIndexScope::Active* active = ApplyIndexScope::active_;
  if (active == nullptr || active->b != b || b == nullptr) return nullptr;
  if (active->index == nullptr) {
    active->index = std::make_unique<ApplyIndex>(b);
  } else {
    active->index->Refresh();
  }
  return active->index.get();
}

ApplyIndexScope::ApplyIndexScope(block* b) {
  if (active_ != nullptr && active_->b == b) return;  // the outer scope's index serves
  // The entry remembers the one active before it, so scopes of different blocks nest and the
  // destructor can bring the outer one back. Scopes must therefore end in the reverse order of
  // their start.
  own_ = std::make_unique<Active>(Active{b, nullptr, active_});
  active_ = own_.get();
}

ApplyIndexScope::~ApplyIndexScope() {
  if (own_ != nullptr) active_ = own_->outer;
}

}  // namespace Qrl::SheetFiles::Occurrence
