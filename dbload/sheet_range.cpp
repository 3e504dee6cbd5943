// Sheet order of a database block. Invariants: `order` holds every entry once,
// sorted by position (stable); `byIndex` maps each entry's group Index to it;
// after Init and after every re-sort the positions are 1, 2, 3, ... while
// `saved` keeps what "CUSTOM_ORDER" holds in the database.
#include "dbload/sheet_range.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbload/db_access.h"
#include "dbload/parse_number_internal.h"

namespace Qrl {

using ::Pellan::ContainerT;
using ::Pellan::IBlock;
using ::Pellan::IGroup;
using ::Pellan::Index;
using ::Pellan::ISnapshot;
using ::Pellan::MutableContainerT;
using ::Pellan::Result;

namespace {

// Sheets without a stored order come last.
constexpr double kUnordered = 2147483647.0;
// The change kind under which the database reports a group's attributes.
constexpr int32_t kOrderChangeKind = ::Pellan::eChangeOrder;

// Plain attribute names; both go through MangledName before they reach the database.
const char kOrderAttribute[] = "CUSTOM_ORDER";
const char kIdAttribute[] = "ID";

// Makes the set of names treat "Power" and "POWER" as the same name.
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const noexcept { return NoCaseLess(a, b); }
};

// An order read from "CUSTOM_ORDER": 0, no number and values that cannot be
// ordered (not finite) all mean none.
double StoredPosition(const std::string& text) {
  // A NaN must not get through: it compares false with everything and would break the ordering
  // that stable_sort in Resort relies on. So "3" gives 3, while "0" gives kUnordered.
  const double v = Qrl::Pellan::ParseLeadingDouble(text.c_str());
  return v == 0 || !std::isfinite(v) ? kUnordered : v;
}

// The decimal text of a position truncated to a 64-bit integer (clamped).
std::string PositionText(double position) {
  // Both limits are tested before the cast because converting a double outside the 64-bit range is
  // undefined. Inside the range the fraction is dropped, so 2.9 gives "2"; ranks are whole numbers
  // after Resort and lose nothing.
  if (position >= 9.2233720368547758e18) return std::to_string(INT64_MAX);
  if (position <= -9.2233720368547758e18) return std::to_string(INT64_MIN);
  return std::to_string(static_cast<int64_t>(position));
}

struct Entry {
  SheetRange::Group group;
  Index index;
  // The rank while the range is at rest, and a fraction for a moment during MoveTo, until Resort
  // makes it whole again.
  double position = 0;
  // Compared with the position to decide what WriteBack has to write. A sheet without a stored
  // order keeps kUnordered here until its rank is committed.
  double saved = 0;
};

}  // namespace

struct SheetRange::Impl {
  // Each entry has its own heap object, so the raw pointers in `order` and `byIndex` survive
  // growth of this vector.
  std::vector<std::unique_ptr<Entry>> entries;  // owned, in reading order
  std::vector<Entry*> order;                    // range order
  std::unordered_map<uint64_t, Entry*> byIndex;
  std::set<int> ids;
  std::set<std::string, NoCase> names;
  ContainerT<ISnapshot const> snapshot;
  ContainerT<IBlock const> block;

  void Clear() {
    entries.clear();
    order.clear();
    byIndex.clear();
    ids.clear();
    names.clear();
    snapshot.Reset();
    block.Reset();
  }

  // Clears this object first, so copying from itself would lose everything; the assignment
  // operator tests for that and the copy constructor starts from a new Impl.
  void CopyFrom(const Impl& other) {
    Clear();
    std::unordered_map<const Entry*, Entry*> copies;
    for (const auto& e : other.entries) {
      entries.push_back(std::make_unique<Entry>(*e));
      // Maps each old entry to its copy, so that `order` can be rebuilt from the copies. Taking
      // over the pointers of other.order would leave this range pointing into the other one's
      // entries.
      copies[e.get()] = entries.back().get();
      byIndex[e->index.ToUInt64()] = entries.back().get();
    }
    for (const Entry* e : other.order) order.push_back(copies[e]);
    ids = other.ids;
    names = other.names;
    snapshot = other.snapshot;
    block = other.block;
  }

  // Goes by the group's Index, so two different handles to one group find the same entry. Empty
  // handles, groups whose Index cannot be read and groups outside the range all give null.
  Entry* Lookup(const Group& group) const {
    if (group.IsEmpty()) return nullptr;
    Index index;
    if (!group->GetIndex(index)) return nullptr;
    const auto it = byIndex.find(index.ToUInt64());
    return it == byIndex.end() ? nullptr : it->second;
  }

  // Takes a null entry as well and answers -1 for it, since `order` holds no null; callers pass
  // the result of Lookup straight in.
  int RankOf(const Entry* e) const {
    const auto it = std::find(order.begin(), order.end(), e);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
  }

  // Sheets with equal positions, such as several without a stored order, keep their present
  // sequence. Three sheets read as 5, none and 2 get the ranks 2, 3 and 1.
  void Resort() {
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry* a, const Entry* b) { return a->position < b->position; });
    double rank = 1;
    for (Entry* e : order) e->position = rank++;
  }

  // Writes every position that differs from its saved value, in one
  // transaction; false (database unchanged) when any step fails.
  bool WriteBack() {
    const std::string name = Qrl::Pellan::MangledName(kOrderAttribute);
    if (!snapshot->BeginTransaction()) return false;
    std::vector<Entry*> written;
    try {
      for (Entry* e : order) {
        // The renumbering done by Init is not written at that time, so the first move writes it
        // too: stored orders 10, 20, 30 have become 1, 2, 3, and all three differ from their saved
        // values.
        if (e->position == e->saved) continue;
        MutableContainerT<IGroup> locked;
        ::Pellan::ThrowIfFailed(::Pellan::LockerT<IGroup>::Lock(e->group, locked));
        // Observers hear the write as an order change of the sheet.
        ::Pellan::ThrowIfFailed(locked->SetOrderAttribute(name, PositionText(e->position)));
        // Only noted here. The saved values may change only after the commit, or a rollback would
        // leave them different from the database.
        written.push_back(e);
      }
    } catch (const Result&) {
      snapshot->RollbackTransaction();
      return false;
    }
    if (!snapshot->CommitTransaction()) {
      // A failed commit may or may not have ended the transaction, so the rollback is made only
      // while one is still active.
      if (snapshot->IsTransactionActive()) snapshot->RollbackTransaction();
      return false;
    }
    for (Entry* e : written) e->saved = e->position;
    return true;
  }

  // Re-sorts after a change of positions and writes the order back; when the
  // write fails, the order and positions from before the change come back.
  bool Commit(const std::vector<Entry*>& previousOrder, const std::vector<double>& previousPositions) {
    // Callers take both copies before they change any position, and previousPositions[i] belongs
    // to previousOrder[i].
    Resort();
    if (WriteBack()) return true;
    // The order has to be restored before the loop, which pairs order[i] with
    // previousPositions[i].
    order = previousOrder;
    for (size_t i = 0; i < order.size(); ++i) order[i]->position = previousPositions[i];
    return false;
  }

  // Listed in range order, the pairing that Commit needs to restore them.
  std::vector<double> Positions() const {
    std::vector<double> positions;
    positions.reserve(order.size());
    for (const Entry* e : order) positions.push_back(e->position);
    return positions;
  }

  // Exchanges the positions of the sheet and the one `delta` places away, then lets Commit sort
  // and write. Moving the sheet of rank 3 up gives it position 2 and its neighbour 3. An unknown
  // group or a step beyond either end returns false with nothing changed.
  bool Swap(const Group& group, int delta) {
    Entry* e = Lookup(group);
    const int rank = e != nullptr ? RankOf(e) : -1;
    if (rank < 0 || rank + delta < 0 || rank + delta >= static_cast<int>(order.size())) return false;
    const std::vector<Entry*> previousOrder = order;
    const std::vector<double> previousPositions = Positions();
    std::swap(e->position, order[rank + delta]->position);
    return Commit(previousOrder, previousPositions);
  }
};

// ---- Iterator ----

struct SheetRange::Iterator::Cell {
  // Points at the range's Impl, so an iterator must not outlive its range. Null in a
  // default-constructed iterator.
  const SheetRange::Impl* impl = nullptr;
  // A place in the order, not a sheet: after a move the same iterator yields whichever sheet now
  // stands there.
  size_t pos = 0;
};

SheetRange::Iterator::Iterator() : cell_(std::make_unique<Cell>()) {}
// Copies the cell itself, so that the two iterators move independently.
SheetRange::Iterator::Iterator(const Iterator& other) : cell_(std::make_unique<Cell>(*other.cell_)) {}
SheetRange::Iterator& SheetRange::Iterator::operator=(const Iterator& other) {
  *cell_ = *other.cell_;
  return *this;
}
SheetRange::Iterator::~Iterator() = default;

SheetRange::Group SheetRange::Iterator::operator*() const {
  // The end, a default-constructed iterator and a place beyond a range that has since become
  // shorter all yield an empty group.
  if (cell_->impl == nullptr || cell_->pos >= cell_->impl->order.size()) return {};
  return cell_->impl->order[cell_->pos]->group;
}

// Iterators of two ranges are never equal, even when both are at their ends.
bool SheetRange::Iterator::operator==(const Iterator& other) const {
  return cell_->impl == other.cell_->impl && cell_->pos == other.cell_->pos;
}

SheetRange::Iterator& SheetRange::Iterator::operator++() {
  // Stays at the end when it is already there.
  if (cell_->impl != nullptr && cell_->pos < cell_->impl->order.size()) ++cell_->pos;
  return *this;
}

SheetRange::Iterator SheetRange::Iterator::operator++(int) {
  Iterator old(*this);
  ++*this;
  return old;
}

SheetRange::Iterator& SheetRange::Iterator::operator--() {
  // Stays at the first sheet. From End() one step back reaches the last one.
  if (cell_->pos > 0) --cell_->pos;
  return *this;
}

SheetRange::Iterator SheetRange::Iterator::operator--(int) {
  Iterator old(*this);
  --*this;
  return old;
}

// ---- Construction ----

SheetRange::SheetRange() : impl_(std::make_unique<Impl>()) {}
SheetRange::SheetRange(const SheetRange& other) : impl_(std::make_unique<Impl>()) { impl_->CopyFrom(*other.impl_); }
SheetRange& SheetRange::operator=(const SheetRange& other) {
  if (this != &other) impl_->CopyFrom(*other.impl_);
  return *this;
}
SheetRange::~SheetRange() = default;

// Reads everything or leaves the range empty. The database is only read; the ranks given at the
// end stay in memory until a move commits them.
bool SheetRange::Init(const ContainerT<IBlock const>& block) {
  Impl& r = *impl_;
  r.Clear();
  try {
    r.block = block;
    // Kept for later, because the moves and Renumber run their transactions on this snapshot.
    r.snapshot = Qrl::Pellan::ThrowingCall(block, &IBlock::GetParentSnapshot);
    const auto groups = Qrl::Pellan::ThrowingCall(block, &IBlock::GetListOwnedGroups, ::Pellan::eGroupTypeSheet);
    ::Pellan::IUIDManager manager;
    ::Pellan::ThrowIfFailed(r.snapshot->GetUIDManager(manager));
    const std::string orderName = Qrl::Pellan::MangledName(kOrderAttribute);
    r.entries.reserve(groups.size());
    for (const ::Pellan::GroupInfo& info : groups) {
      auto entry = std::make_unique<Entry>();
      const Result found = Qrl::Pellan::LookupGroup(manager, info.index, entry->group);
      // A group gone since the listing has no sheet to read; other failures
      // end the read.
      if (!found && found.GetErrorCode() == ::Pellan::eCodeNoObject) continue;
      ::Pellan::ThrowIfFailed(found);
      entry->index = info.index;
      std::string text;
      // An attribute that cannot be read does not fail the load; the sheet just counts as having
      // no stored order.
      if (!entry->group->GetAttribute(orderName, text)) text.clear();
      entry->position = entry->saved = StoredPosition(text);
      int id = 0;
      // A sheet whose "ID" cannot be read adds no id but still belongs to the range.
      if (ReadSheetId(entry->group, id)) r.ids.insert(id);
      r.names.insert(Qrl::Pellan::ThrowingCall(entry->group, &IGroup::GetName));
      r.byIndex[info.index.ToUInt64()] = entry.get();
      r.order.push_back(entry.get());
      // The entry is moved last, since entry.get() is null afterwards. The move does not change
      // the address stored in the two lines above.
      r.entries.push_back(std::move(entry));
    }
  } catch (const Result&) {
    r.Clear();
    return false;
  }
  r.Resort();
  return true;
}

bool SheetRange::Init(const ContainerT<ISnapshot const>& snapshot, const std::string& blockName) {
  try {
    // The inner Init handles its own failures; the handler here is for a block lookup that throws.
    // Either way a failed call leaves the range empty.
    return Init(Qrl::Pellan::FindBlockByName(snapshot, blockName));
  } catch (const Result&) {
    impl_->Clear();
    return false;
  }
}

// ---- Walking ----

int SheetRange::Count() const noexcept { return static_cast<int>(impl_->order.size()); }

SheetRange::Iterator SheetRange::Begin() const {
  Iterator it;
  it.cell_->impl = impl_.get();
  return it;
}

SheetRange::Iterator SheetRange::End() const {
  Iterator it = Begin();
  it.cell_->pos = impl_->order.size();
  return it;
}

// The sign of `count` gives the direction, and reaching `limit` stops the walk early. Five steps
// from the third-last sheet with End() as the limit stop at End(). For steps backwards the limit
// should lie before `it`, such as Begin().
void SheetRange::Advance(Iterator& it, int count, const Iterator& limit) {
  for (; count > 0 && it != limit; --count) ++it;
  for (; count < 0 && it != limit; ++count) --it;
}

SheetRange::Iterator SheetRange::Find(const Group& group) const {
  Iterator it = Begin();
  const int rank = impl_->RankOf(impl_->Lookup(group));
  // An unknown group gives the position of End(), so callers can compare the result with End().
  it.cell_->pos = rank < 0 ? impl_->order.size() : static_cast<size_t>(rank);
  return it;
}

SheetRange::Iterator SheetRange::Find(const std::string& name) const {
  Iterator it = Begin();
  size_t pos = 0;
  for (; pos < impl_->order.size(); ++pos) {
    // The name is read from the database at each call, not from the names kept in memory, and has
    // to match in letter case too. A group whose name cannot be read is passed over.
    std::string groupName;
    if (impl_->order[pos]->group->GetName(groupName) && groupName == name) break;
  }
  it.cell_->pos = pos;
  return it;
}

// ---- Order ----

bool SheetRange::Compare(const Group& x, const Group& y) const {
  const Entry* a = impl_->Lookup(x);
  const Entry* b = impl_->Lookup(y);
  if (a == nullptr) return false;
  return b == nullptr || a->position < b->position;
}

void SheetRange::Sort(GroupList& groups) const {
  // Keys once per group; unknown groups last, in their given order.
  std::vector<std::pair<double, Group>> keyed;
  keyed.reserve(groups.size());
  for (const Group& g : groups) {
    const Entry* e = impl_->Lookup(g);
    // Infinity lies above every position, because StoredPosition lets no infinite value in.
    keyed.emplace_back(e != nullptr ? e->position : HUGE_VAL, g);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) groups[i] = std::move(keyed[i].second);
}

// ---- Moves ----

bool SheetRange::CanMoveUp(const Group& group) const { return impl_->RankOf(impl_->Lookup(group)) > 0; }

bool SheetRange::CanMoveDown(const Group& group) const {
  const int rank = impl_->RankOf(impl_->Lookup(group));
  return rank >= 0 && rank + 1 < Count();
}

// Both moves write to the database at once through Commit and return false with the old order
// restored when that fails.
bool SheetRange::MoveUp(const Group& group) { return impl_->Swap(group, -1); }
bool SheetRange::MoveDown(const Group& group) { return impl_->Swap(group, +1); }

// The one refusal is a target that is itself among the moved groups. An empty target, or one
// without an Index, passes here, and MoveTo then stops when its lookup finds nothing. The side of
// the target makes no difference.
bool SheetRange::CanMoveTo(const GroupList& groups, const Group& target, bool) const {
  Index targetIndex;
  if (target.IsEmpty() || !target->GetIndex(targetIndex)) return true;
  for (const Group& g : groups) {
    Index index;
    if (!g.IsEmpty() && g->GetIndex(index) && index == targetIndex) return false;
  }
  return true;
}

// Gives the moved sheets fractional positions beside the target and lets Resort make them whole.
// With sheets A to E at 1 to 5, moving A and B after D gives them 4.1 and 4.2, so the order
// becomes C, D, A, B, E. They keep their order within the range, whatever their order in `groups`.
bool SheetRange::MoveTo(const GroupList& groups, const Group& target, bool after) {
  if (!CanMoveTo(groups, target, after)) return false;
  const Entry* t = impl_->Lookup(target);
  if (t == nullptr) return false;
  // Ranks are exactly 1 apart, so the gap to fill starts at the target when moving after it and at
  // its predecessor when moving before it. Before D at 4 the base is 3, and A and B land at 3.1
  // and 3.2.
  const double base = after ? t->position : t->position - 1;
  std::vector<Entry*> moved;
  moved.reserve(groups.size());
  double largest = 0;
  for (const Group& g : groups) {
    Entry* e = impl_->Lookup(g);
    // One group outside the range refuses the whole move, and no position has been changed yet.
    if (e == nullptr) return false;
    moved.push_back(e);
    largest = std::max(largest, e->position);
  }
  // The smallest power of ten above every moved position (at least 10), so
  // that the moved sheets land, in their order, between the target and its
  // neighbour.
  double divisor = 10;
  while (divisor <= largest) divisor *= 10;
  // New positions from the old ones first: a group listed twice moves once.
  std::vector<double> targets;
  targets.reserve(moved.size());
  // The quotient is above 0 and below 1. This is why a largest position of 10 needs the divisor
  // 100: 10 / 10 would reach the next sheet's position.
  for (const Entry* e : moved) targets.push_back(e->position / divisor + base);
  const std::vector<Entry*> previousOrder = impl_->order;
  const std::vector<double> previousPositions = impl_->Positions();
  for (size_t i = 0; i < moved.size(); ++i) moved[i]->position = targets[i];
  return impl_->Commit(previousOrder, previousPositions);
}

// ---- Names and ids ----

bool SheetRange::Renumber(const GroupList& groups, const NumberingInfo& numbering) {
  const ContainerT<ISnapshot const>& snapshot = impl_->snapshot;
  // Never inside a caller's transaction: its rollback would be ours.
  if (!snapshot->BeginTransaction()) return false;
  try {
    // Counted in 64 bits, so that adding the step repeatedly does not overflow an int.
    int64_t n = numbering.first;
    for (const Group& g : groups) {
      MutableContainerT<IGroup> locked;
      ::Pellan::ThrowIfFailed(::Pellan::LockerT<IGroup>::Lock(g, locked));
      ::Pellan::ThrowIfFailed(locked->SetName(numbering.prefix + std::to_string(n)));
      n += numbering.step;
    }
  } catch (const Result&) {
    snapshot->RollbackTransaction();
    return false;
  }
  if (snapshot->CommitTransaction()) return true;
  if (snapshot->IsTransactionActive()) snapshot->RollbackTransaction();
  return false;
}

// Changes nothing; it tests the names that Renumber would give against those of the sheets that
// are not renumbered.
bool SheetRange::ValidateRenumber(const GroupList& groups, const NumberingInfo& numbering) const {
  std::set<std::string> names(impl_->names.begin(), impl_->names.end());
  for (const Group& g : groups) {
    std::string name;
    // The groups give up their present names, so these do not count as taken. With sheets 1, 2, 3,
    // renumbering the first two from 2 leaves "3" taken and fails, while renumbering all three
    // from 2 passes.
    if (g->GetName(name)) names.erase(name);
  }
  int64_t n = numbering.first;
  for (size_t i = 0; i < groups.size(); ++i, n += numbering.step)
    if (names.count(numbering.prefix + std::to_string(n)) != 0) return false;
  return true;
}

bool SheetRange::NameAlreadyExists(const std::string& name) const { return impl_->names.count(name) != 0; }

// Starts one above the largest id and goes up until the number is free as a name. With ids 1 and 4
// it tries "5" first, and with no ids at all "2".
void SheetRange::CreateNewName(std::string& out) {
  int64_t n = impl_->ids.empty() ? 1 : *impl_->ids.rbegin();
  do {
    out = std::to_string(++n);
  } while (impl_->names.count(out) != 0);
  // Reserved at once, so a second call gives another name even before a sheet with the first one
  // exists.
  impl_->names.insert(out);
}

// Keeps the base itself when it is free, and otherwise tries "_1", "_2" and so on: with "CPU" and
// "CPU_1" taken the result is "CPU_2".
void SheetRange::CreateNewName(const std::string& base, std::string& out) {
  out = base;
  for (int64_t k = 1; impl_->names.count(out) != 0; ++k) out = base + "_" + std::to_string(k);
  impl_->names.insert(out);
}

// Takes the number in the text when it is free, or else the next free one above it: "7" with ids 7
// and 8 in use gives 9. The id is reserved at once.
int SheetRange::CreateNewId(const std::string& text) {
  int n = ParseInt(text.c_str());
  // A text that parses to 0 starts the search at 1.
  if (n == 0) n = 1;
  // Past the largest int the search goes on from 1; the set is finite.
  while (impl_->ids.count(n) != 0) n = n == INT_MAX ? 1 : n + 1;
  impl_->ids.insert(n);
  return n;
}

// The cheap tests on the change kind and object type come first, so most other changes need no
// database call. Unlike the moves, it lets database failures out as thrown results.
bool SheetRange::IsOrderChanged(const ContainerT<IBlock const>& block, const Index& object, int32_t change) {
  if (change != kOrderChangeKind || object.GetType() != ::Pellan::eObjGroup) return false;
  const auto snapshot = Qrl::Pellan::ThrowingCall(block, &IBlock::GetParentSnapshot);
  const auto group = Qrl::Pellan::GetGroupByIndex(snapshot, object);
  const Index owner = Qrl::Pellan::ThrowingCall(group, &IGroup::GetOwner);
  // A sheet of another block can report the same kind of change, so the group's owner decides.
  return owner == Qrl::Pellan::GetBlockIndex(block);
}

// ---- Sheet ids ----

bool ReadSheetId(const SheetRange::Group& group, int& id) {
  std::string value;
  // On failure `id` keeps the value the caller gave it.
  if (!group->GetAttribute(Qrl::Pellan::MangledName(kIdAttribute), value)) return false;
  id = ParseInt(value.c_str());
  return true;
}

// Writes plain decimal text, the form ReadSheetId parses. It opens no transaction of its own and
// needs a group already locked for writing.
bool WriteSheetId(const MutableContainerT<IGroup>& group, int id) {
  return group->SetAttribute(Qrl::Pellan::MangledName(kIdAttribute), std::to_string(id)).IsSuccess();
}

}  // namespace Qrl
