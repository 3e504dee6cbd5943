// Rows of the object, attribute and bus-net tables, read through caches that
// this connection's writes keep current.
#include "platform/db/rows.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/db/session.h"
#include "runtime/ascii.h"

namespace Pellan::detail {

namespace {

using Query = Session::Query;

// Between calls, once the row cache holds more than this many rows (the rows
// of a design of some 50,000 gates), the rows used least lately go, and about
// half the bound stays: a store or a load uses again what it used lately (a
// store reads back the rows its last jobs wrote), seldom what it wrote long
// before. Inside a transaction the bound is lower: a store adds rows by the
// hundred thousand, each cached as it is written, beside the changed pages
// SQLite keeps to the commit.
constexpr size_t kCacheLimit = 1000000;
constexpr size_t kTransactionCacheLimit = 200000;
// A part of a transaction kept (a sheet of a design store) leaves the rows
// it cached when they are more than this: what comes next (the next sheet,
// the design's flattening) reads other rows or lists them again in bulk,
// and the rows of a large sheet would stay in memory beside the changed
// pages SQLite holds until the commit.
constexpr size_t kPartCacheLimit = 100000;

// Listings longer than this are remembered past the caches, and a row of
// one that they lost is read with this many that follow it.
constexpr size_t kAheadRows = 512;
// A listing reads this many of its rows whole; the rest are read ahead.
constexpr size_t kListingRows = 8192;
constexpr size_t kRecentListings = 4;

// Listings this short are searched by name row by row: a map for each (an
// occurrence's pins) would cost more than it saves.
constexpr size_t kScannedListing = 8;

std::string Hex(const Index& index) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 60; shift >= 0; shift -= 4) text += digits[(index.ToUInt64() >> shift) & 0xF];
  return text;
}

// The object row a query's columns hold from `first` on (snap, parent, ...,
// extra: the columns of kRowRead).
ObjectRow RowAt(const Query& q, const Index& index, int first) {
  ObjectRow row;
  row.index = index;
  row.snapshot = q.IndexAt(first);
  row.parent = q.IndexAt(first + 1);
  row.ref = q.IndexAt(first + 2);
  row.child = q.IndexAt(first + 3);
  row.container = uint32_t(q.Int(first + 4));
  row.types = uint64_t(q.Int(first + 5));
  row.flags = q.Int(first + 6);
  row.num = q.Int(first + 7);
  row.name = q.TextView(first + 8);
  row.label = q.TextView(first + 9);
  row.partition = q.TextView(first + 10);
  row.view = q.TextView(first + 11);
  row.extra = q.BlobView(first + 12);
  return row;
}

// The hash of a name as the file's NOCASE collation compares it (ASCII
// letters folded): the key of a listing's name map (FNV-1a).
uint64_t FoldedHash(std::string_view name) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char c : name) hash = (hash ^ uint8_t(ascii::ToLower(c))) * 0x100000001B3ull;
  return hash;
}

// Whether a new row goes into the cache as it is added. Occurrence pins and
// flat nets are made by the thousand in one flattening, graphical nets by the
// thousand in a store of sheets; they have nothing below them, a store does
// not read them back, and a load reads them through their parent's listing
// (which caches them): holding each from its insert on would only grow the
// cache a store fills.
bool CachedWhenAdded(EObjectType kind) { return kind != eObjOccPin && kind != eObjFlatNet && kind != eObjQrlNet; }

// A display kind's bit in Cached::displayKinds; kinds past the known ones
// share bit 0, which no known kind has.
uint16_t DisplayBit(DisplayKind kind) {
  const unsigned k = unsigned(kind);
  return uint16_t(1u << (k < 13 ? k : 0));
}

// Kinds listed by their ref as they are added, as their parent's rows are:
// a block's groups, a group's block views and a block's configurations. A
// store asks for these of the objects it has just made, and a ref has few.
bool ListedByRef(EObjectType kind) { return kind == eObjGroup || kind == eObjBlockView || kind == eObjConfig; }

// The kind of the rows under each row of a listing that are read with it
// (a component's pins, an occurrence's pins); eObjNone for none.
EObjectType ReadWith(EObjectType kind) {
  switch (kind) {
    case eObjComp: return eObjPin;
    case eObjCompDef: return eObjCompDefPin;
    case eObjOccComp: return eObjOccPin;
    default: return eObjNone;
  }
}

}  // namespace

bool SameFolded(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  return true;
}

// ---- Objects ----

void RowStore::NextEpoch(uint32_t& epoch) noexcept {
  if (++epoch != 0) return;
  // Entries of the epochs to come could be taken for current: none stays.
  Clear();
  slotsEpoch_ = bornEpoch_ = 1;
}

RowStore::RowStore(Session& session) noexcept
    : session_(session), transactionBound_(kTransactionCacheLimit), bound_(kCacheLimit) {}

RowStore::Cached* RowStore::Used(Cached* entry) noexcept {
  if (entry == nullptr || entry->generation == generation_) return entry;
  entry->generation = generation_;
  // A quarter of the bound: the entries of the last two generations are
  // about half of it.
  if (++joined_ >= std::max<size_t>(std::max<size_t>(limit_, transactionBound_) / 4, 1)) NextGeneration();
  return entry;
}

void RowStore::NextGeneration() noexcept {
  // Never 0, the generation of an entry just made: one used first when the
  // count stood at 0 would never have joined it, and a store's first
  // hundred thousand rows would have aged as one.
  if (++generation_ == 0) generation_ = 1;
  joined_ = 0;
}

void RowStore::DropOldRows() noexcept {
  const uint16_t now = generation_;
  try {
    // What the dropped rows' entries told of their pins' connections and of
    // which rows were added here goes with them; the listings stay, kept
    // exact by every insert and delete whether or not their rows are cached.
    cache_.EraseIf([now](const Cached& entry) { return uint16_t(now - entry.generation) >= 2; });
  } catch (...) {
    Clear();
    return;
  }
  NextGeneration();
}

bool RowStore::Born(uint64_t key) const noexcept {
  const Cached* known = cache_.Find(key);
  return known != nullptr && known->bornEpoch == bornEpoch_;
}

Result RowStore::Read(const Index& index, const ObjectRow*& row) {
  Cached* known = Used(cache_.Find(index.ToUInt64()));
  if ((known == nullptr || !known->hasRow) && (ReadAhead(index, Missing::kRow) || ReadStretch(index)))
    known = Used(cache_.Find(index.ToUInt64()));
  if (known != nullptr && known->hasRow) {
    row = &known->Row();
    return Result::Success();
  }
  if (index.IsEmpty()) return Result::Failure(eCategoryModel, eCodeNoObject, "the empty Index names no object");
  Query q(session_, Sql::kRowRead);
  int rc = q.Bind(1, index).Step();
  if (rc == SQLITE_DONE) return Result::Failure(eCategoryModel, eCodeNoObject, "no object has the Index " + Hex(index));
  if (rc != SQLITE_ROW) return q.Failure(rc, "reading an object");
  Cached& entry = Used(cache_[index.ToUInt64()]);
  entry.Row() = RowAt(q, index, 0);
  entry.hasRow = true;
  row = &entry.Row();
  return Result::Success();
}

Result RowStore::Insert(const ObjectRow& row) {
  Query q(session_, Sql::kRowInsert);
  q.Bind(1, row.index)
      .Bind(2, int64_t(row.Kind()))
      .Bind(3, row.snapshot)
      .Bind(4, row.parent)
      .Bind(5, row.ref)
      .Bind(6, row.child)
      .Bind(7, int64_t(row.container))
      .Bind(8, int64_t(row.types))
      .Bind(9, row.flags)
      .Bind(10, row.num)
      .Bind(11, row.name)
      .Bind(12, row.label)
      .Bind(13, row.partition)
      .Bind(14, row.view)
      .BindBlob(15, row.extra);
  Result r = q.Run("adding an object");
  if (r) {
    if (CachedWhenAdded(row.Kind())) {
      ++added_;
      // A new Index has nothing hanging on it yet.
      Cached& entry = Used(cache_[row.index.ToUInt64()]);
      entry.Row() = row;
      entry.hasRow = true;
      entry.attributes.Clear();
      entry.hasAttributes = true;
      entry.slots.Clear();
      entry.slotsEpoch = row.Kind() == eObjPin ? slotsEpoch_ : 0;
      entry.bornEpoch = bornEpoch_;
      entry.displayKinds = 0;
    }
    const ChildKey sibling{row.parent.ToUInt64(), row.Kind()};
    NameAdded(sibling, row.index, row.name);
    Joined(sibling, row.index);
    if (ListedByRef(row.Kind()) && !row.ref.IsEmpty()) Joined(ChildKey{row.ref.ToUInt64(), row.Kind(), true}, row.index);
  }
  return r;
}

void RowStore::Joined(const ChildKey& key, const Index& index) {
  auto listed = children_.find(key);
  if (listed != children_.end()) {
    std::vector<Index>& list = listed->second;
    if (list.empty() || list.back() < index)
      list.push_back(index);  // a new row's Index mostly comes last
    else
      list.insert(std::upper_bound(list.begin(), list.end(), index), index);
  } else if (Born(key.parent)) {
    children_.emplace(key, std::vector<Index>{index});
  }
}

void RowStore::Left(const ChildKey& key, const Index& index) {
  if (auto listed = children_.find(key); listed != children_.end()) std::erase(listed->second, index);
}

Result RowStore::Update(const ObjectRow& row) {
  Query q(session_, Sql::kRowUpdate);
  q.Bind(1, row.index)
      .Bind(2, row.ref)
      .Bind(3, row.child)
      .Bind(4, int64_t(row.types))
      .Bind(5, row.flags)
      .Bind(6, row.num)
      .Bind(7, row.name)
      .Bind(8, row.label)
      .Bind(9, row.partition)
      .Bind(10, row.view)
      .BindBlob(11, row.extra);
  Result r = q.Run("changing an object");
  const ChildKey sibling{row.parent.ToUInt64(), row.Kind()};
  Cached* before = cache_.Find(row.index.ToUInt64());
  if (!r || before == nullptr || !before->hasRow) {
    childNames_.erase(sibling);  // its name may have changed
    if (ListedByRef(row.Kind())) {
      // So may its ref: no listing by ref stays, and no ref added here
      // counts as one nothing refers to.
      std::erase_if(children_, [](const auto& listing) { return listing.first.byRef; });
      NextEpoch(bornEpoch_);
      before = cache_.Find(row.index.ToUInt64());
    }
  } else {
    if (before->Row().name != row.name) {
      NameRemoved(sibling, row.index, before->Row().name);
      NameAdded(sibling, row.index, row.name);
    }
    if (ListedByRef(row.Kind()) && before->Row().ref != row.ref) {
      Left(ChildKey{before->Row().ref.ToUInt64(), row.Kind(), true}, row.index);
      if (!row.ref.IsEmpty()) Joined(ChildKey{row.ref.ToUInt64(), row.Kind(), true}, row.index);
    }
  }
  if (r) {
    Cached& entry = Used(before != nullptr ? *before : cache_[row.index.ToUInt64()]);
    entry.Row() = row;
    entry.hasRow = true;
  } else if (before != nullptr) {
    before->hasRow = false;
  }
  return r;
}

void RowStore::NameAdded(const ChildKey& key, const Index& index, std::string_view name) {
  auto names = childNames_.find(key);
  if (names == childNames_.end() || name.empty()) return;
  names->second.emplace(FoldedHash(name), index);
}

void RowStore::NameRemoved(const ChildKey& key, const Index& index, std::string_view name) {
  auto names = childNames_.find(key);
  if (names == childNames_.end() || name.empty()) return;
  auto [first, last] = names->second.equal_range(FoldedHash(name));
  for (auto it = first; it != last; ++it) {
    if (it->second == index) {
      names->second.erase(it);
      return;
    }
  }
}

namespace {

int32_t DeleteKind(EObjectType type) {
  switch (type) {
    case eObjBus: return eDeleteBus;
    case eObjQrlNet: return eDeleteQrlNet;
    case eObjNet: return eDeleteNet;
    case eObjBlock: return eDeleteBlock;
    case eObjComp:
    case eObjCompDef: return eDeleteComp;
    case eObjPin:
    case eObjCompDefPin: return eDeletePin;
    case eObjGroup: return eDeleteGroup;
    case eObjBlockView:
    case eObjCompView: return eDeleteView;
    case eObjQrlLine:
    case eObjQrlRect:
    case eObjQrlArc:
    case eObjQrlCircle:
    case eObjQrlText: return eDeleteGraphic;
    case eObjConfig:
    case eObjPath:
    case eObjOccComp:
    case eObjOccPin:
    case eObjFlatNet: return eDeleteHierarchy;
    default: return eDeleteOther;
  }
}

}  // namespace

Result RowStore::Delete(const Index& index) {
  const ObjectRow* row = nullptr;
  Result r = Read(index, row);
  if (!r) return r;
  const Index snapshot = row->snapshot, parent = row->parent;
  const int32_t event = DeleteKind(index.GetType());
  const bool cascaded = deleting_ > 0;
  EventHub& events = session_.Events();
  r = events.Before(snapshot, [&](EventObserver* o) { o->OnBeforeDelete(parent, index, event, cascaded); });
  ++deleting_;
  if (r) r = Remove(index);
  --deleting_;
  if (r) events.After(snapshot, [&](EventObserver* o) { o->OnAfterDelete(parent, index, event, cascaded); });
  return r;
}

Result RowStore::Remove(const Index& index) {
  const int64_t key = session_.Key(index);
  const EObjectType kind = index.GetType();
  Result r = Cascade(index);
  const Cached* known = cache_.Find(index.ToUInt64());
  if (known == nullptr || !known->hasRow) {
    // Its parent's list is not known: every list goes.
    children_.clear();
    childNames_.clear();
    NextEpoch(bornEpoch_);
  } else {
    const ChildKey sibling{known->Row().parent.ToUInt64(), kind};
    NameRemoved(sibling, index, known->Row().name);
    Left(sibling, index);
    if (ListedByRef(kind)) Left(ChildKey{known->Row().ref.ToUInt64(), kind, true}, index);
  }
  cache_.Erase(index.ToUInt64());
  if (kind == eObjNet) NextEpoch(slotsEpoch_);  // its pins' slots lose it
  if (r) r = Query(session_, Sql::kDisplayDeleteObject).Bind(1, key).Run("removing display records");
  if (r) DisplaysRemoved(index);
  if (r && kind == eObjPin) r = Query(session_, Sql::kPinNetDeletePin).Bind(1, key).Run("removing connections");
  if (r && kind == eObjNet) r = Query(session_, Sql::kPinNetDeleteNet).Bind(1, key).Run("removing connections");
  if (r) r = Query(session_, Sql::kAttrDeleteAll).Bind(1, key).Run("removing attributes");
  if (r && index.GetType() == eObjBus) r = Query(session_, Sql::kBusNetDeleteBus).Bind(1, key).Run("removing a bus");
  if (r && index.GetType() == eObjNet) r = Query(session_, Sql::kBusNetDeleteNet).Bind(1, key).Run("removing a net");
  if (r) r = Query(session_, Sql::kRowDelete).Bind(1, key).Run("removing an object");
  return r;
}

Result RowStore::Cascade(const Index& index) {
  std::vector<Index> doomed;
  Result r;
  switch (index.GetType()) {
    case eObjBlockView:
    case eObjCompView:
      for (EObjectType kind : {eObjQrlNet, eObjQrlLine, eObjQrlRect, eObjQrlArc, eObjQrlCircle, eObjQrlText})
        if (r) r = Children(index, kind, doomed);
      if (r) r = Query(session_, Sql::kDisplayDeleteView).Bind(1, index).Run("removing a view");
      if (auto cached = displays_.find(index.ToUInt64()); r && cached != displays_.end()) {
        for (const auto& [object, records] : cached->second) displayCount_ -= records.size();
        displays_.erase(cached);
      }
      break;
    case eObjCompDef:
      r = Children(index, eObjCompView, doomed);
      break;
    case eObjConfig:
      r = Children(index, eObjPath, doomed);
      break;
    case eObjPath:
      r = Children(index, eObjOccComp, doomed);
      if (r) r = Children(index, eObjFlatNet, doomed);
      break;
    case eObjOccComp:
      r = Children(index, eObjOccPin, doomed);
      break;
    case eObjNet: {
      // Its graphical nets stay, without a net: each a change of its net.
      std::vector<Index> drawings;
      r = Referrers(index, eObjQrlNet, drawings);
      EventHub& events = session_.Events();
      for (size_t i = 0; r && i < drawings.size(); ++i) {
        const ObjectRow* row = nullptr;
        r = Read(drawings[i], row);
        if (!r) break;
        ObjectRow copy = *row;
        copy.ref = Index();
        const Index drawing = drawings[i];
        r = events.Before(copy.snapshot, [&](EventObserver* o) { o->OnBeforeChange(drawing, eChangeQrlNetNet, true); });
        if (r) r = Update(copy);
        if (r) events.After(copy.snapshot, [&](EventObserver* o) { o->OnAfterChange(drawing, eChangeQrlNetNet, true); });
      }
      break;
    }
    default:
      break;
  }
  for (size_t i = 0; r && i < doomed.size(); ++i) r = Delete(doomed[i]);
  return r;
}

Result RowStore::IndexList(Sql sql, const char* what, std::vector<Index>& out, const Index& a, int64_t b) {
  Query q(session_, sql);
  q.Bind(1, a);
  if (sql != Sql::kBusNets && sql != Sql::kNetBuses && sql != Sql::kNetPins) q.Bind(2, b);
  const size_t before = out.size();
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) out.push_back(q.IndexAt(0));
  if (rc != SQLITE_DONE) return q.Failure(rc, what);
  // The file orders by key; a list from several containers is handed out in
  // Index order, as it always was. A bus's nets keep their positions.
  if (sql != Sql::kBusNets) std::sort(out.begin() + ptrdiff_t(before), out.end());
  return Result::Success();
}

Result RowStore::Listed(const Index& parent, EObjectType kind, const std::vector<Index>*& list) {
  const ChildKey key{parent.ToUInt64(), kind};
  auto listed = children_.find(key);
  if (listed == children_.end() && kind == ReadWith(parent.GetType()) && ReadAhead(parent, Missing::kBelow))
    listed = children_.find(key);
  if (listed == children_.end()) {
    std::vector<Index> fresh;
    // A parent added through this cache has the children it listed since.
    if (!Born(key.parent)) {
      Result r = ReadChildren(parent, kind, fresh, INT64_MIN, INT64_MAX);
      if (!r) return r;
      ListingRead(key, fresh);
    }
    listed = children_.emplace(key, std::move(fresh)).first;
  }
  list = &listed->second;
  return Result::Success();
}

Result RowStore::Children(const Index& parent, EObjectType kind, std::vector<Index>& out) {
  const std::vector<Index>* list = nullptr;
  Result r = Listed(parent, kind, list);
  if (r) out.insert(out.end(), list->begin(), list->end());
  return r;
}

namespace {

// Rows read from a listing statement (the Index, then kRowRead's columns)
// into the cache, at most `limit`; each one's Index is handed to `listed`.
template <class Cache, class Listed>
Result CacheRows(Query& q, Cache& cache, Listed listed, size_t limit = SIZE_MAX) {
  int rc = SQLITE_DONE;
  for (size_t n = 0; n < limit && (rc = q.Step()) == SQLITE_ROW; ++n) {
    const Index index = q.IndexAt(0);
    auto& entry = cache[index.ToUInt64()];
    if (!entry.hasRow) {
      entry.Row() = RowAt(q, index, 1);
      entry.hasRow = true;
    }
    listed(index, entry.Row());
  }
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? Result::Success() : q.Failure(rc, "listing objects");
}

// The attributes a listing statement gives (owner, pos, type, name, value;
// each owner's together), cached for each of `owners` (an empty list for one
// without); a list cached already is kept.
template <class Cache>
Result CacheAttributes(Query& q, Cache& cache, const std::vector<Index>& owners) {
  int rc;
  std::vector<uint64_t> filled;      // owners whose lists this read made
  StoredAttributes* list = nullptr;  // the owner's fresh list, null when one was cached
  bool any = false;
  uint64_t owner = 0;
  while ((rc = q.Step()) == SQLITE_ROW) {
    const uint64_t next = q.IndexAt(0).ToUInt64();
    if (!any || next != owner) {
      auto& entry = cache[next];
      list = entry.hasAttributes ? nullptr : &entry.attributes.Mutable();
      if (list != nullptr) {
        list->clear();
        entry.hasAttributes = true;
        filled.push_back(next);
      }
      owner = next;
      any = true;
    }
    if (list == nullptr) continue;
    StoredAttribute& a = list->emplace_back();
    a.pos = q.Int(1);
    a.attribute.type = EAttributeType(q.Int(2));
    a.attribute.name = q.Text(3);
    a.attribute.value = q.Text(4);
  }
  if (rc != SQLITE_DONE) {
    for (uint64_t made : filled) {  // no list cut short stays
      auto& entry = cache[made];
      entry.attributes.Clear();
      entry.hasAttributes = false;
    }
    return q.Failure(rc, "reading attributes");
  }
  for (const Index& index : owners) {
    auto& entry = cache[index.ToUInt64()];
    if (entry.hasAttributes) continue;
    entry.attributes.Clear();
    entry.hasAttributes = true;
  }
  return Result::Success();
}

}  // namespace

// The listing with its rows and their attributes, and for the kinds that
// have them the rows below each listed row likewise: a statement per kind
// and not per object, as a listing is mostly followed by reading what it
// lists. Only the rows with keys from `first` to `last` are read.
Result RowStore::ReadChildren(const Index& parent, EObjectType kind, std::vector<Index>& out, int64_t first,
                              int64_t last) {
  const int64_t key = session_.Key(parent);
  const size_t before = out.size();
  {
    Query q(session_, Sql::kChildRows);
    q.Bind(1, key).Bind(2, kind).Bind(3, first).Bind(4, last);
    Result r = CacheRows(q, cache_, [&](const Index& index, const ObjectRow&) { out.push_back(index); }, kListingRows);
    if (!r) return r;
  }
  // Rows past the first kListingRows are only listed: they are read as they
  // are asked for (ReadAhead), a stretch at a time.
  std::vector<Index> read(out.begin() + ptrdiff_t(before), out.end());
  if (read.size() == kListingRows) {
    const int64_t end = last;
    last = session_.Key(read.back());
    Query q(session_, Sql::kChildIndexes);
    q.Bind(1, key).Bind(2, kind).Bind(3, last).Bind(4, end);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) out.push_back(q.IndexAt(0));
    if (rc != SQLITE_DONE) return q.Failure(rc, "listing objects");
  }
  {
    Query q(session_, Sql::kChildAttrs);
    Result r = CacheAttributes(q.Bind(1, key).Bind(2, kind).Bind(3, first).Bind(4, last), cache_, read);
    if (!r) return r;
  }
  const EObjectType below = ReadWith(kind);
  if (below == eObjNone || read.empty()) return Result::Success();
  std::unordered_map<uint64_t, std::vector<Index>> lists;
  std::vector<Index> all;
  {
    Query q(session_, Sql::kGrandchildRows);
    q.Bind(1, key).Bind(2, kind).Bind(3, first).Bind(4, last).Bind(5, below);
    Result r = CacheRows(q, cache_, [&](const Index& index, const ObjectRow& row) {
      lists[row.parent.ToUInt64()].push_back(index);
      all.push_back(index);
    });
    if (!r) return r;
  }
  Query q(session_, Sql::kGrandchildAttrs);
  Result r = CacheAttributes(q.Bind(1, key).Bind(2, kind).Bind(3, first).Bind(4, last).Bind(5, below), cache_, all);
  if (!r) return r;
  for (const Index& index : read) {
    auto found = lists.find(index.ToUInt64());
    children_.try_emplace(ChildKey{index.ToUInt64(), below},
                          found == lists.end() ? std::vector<Index>() : std::move(found->second));
  }
  return Result::Success();
}

// A long listing is remembered past the caches, so that a row of it they
// dropped comes back with the stretch of the listing that follows it: walking
// a listing larger than the caches' bound then costs a few statements per
// stretch, not a few per row. What is read comes from the file, so a listing
// that changed since only reads rows it no longer needs.
void RowStore::ListingRead(const ChildKey& key, const std::vector<Index>& list) {
  if (list.size() <= kAheadRows) return;
  std::erase_if(recent_, [&](const Recent& listing) { return listing.key == key; });
  if (recent_.size() >= kRecentListings) recent_.erase(recent_.begin());
  recent_.push_back({key, list});
}

bool RowStore::ReadAhead(const Index& index, Missing missing) {
  for (auto listing = recent_.rbegin(); listing != recent_.rend(); ++listing) {
    const std::vector<Index>& rows = listing->rows;
    auto at = std::lower_bound(rows.begin(), rows.end(), index);
    if (at == rows.end() || *at != index) continue;
    // Only where the caches lost the stretch: one missing among cached ones
    // (a row removed since) is read alone.
    if (at + 1 == rows.end()) return false;
    const Cached* next = cache_.Find((at + 1)->ToUInt64());
    switch (missing) {
      case Missing::kRow:
        if (next != nullptr && next->hasRow) return false;
        break;
      case Missing::kAttributes:
        if (next != nullptr && next->hasAttributes) return false;
        break;
      case Missing::kBelow:
        if (children_.contains(ChildKey{(at + 1)->ToUInt64(), ReadWith(listing->key.kind)})) return false;
        break;
    }
    const auto end = size_t(rows.end() - at) > kAheadRows ? at + kAheadRows : rows.end();
    std::vector<Index> read;
    return ReadChildren(Index(listing->key.parent), listing->key.kind, read, session_.Key(*at),
                        session_.Key(*(end - 1)))
        .IsSuccess();
  }
  return false;
}

namespace {

// Whether `next` lies just past `end` in the file: a little further on in
// its container, or in one of the next few containers (the pins of the next
// components).
bool JustPast(const Index& end, const Index& next) {
  constexpr uint32_t kNearSerials = 16, kNearContainers = 4;
  if (next.GetContainer() == end.GetContainer())
    return next.GetSerial() > end.GetSerial() && next.GetSerial() - end.GetSerial() <= kNearSerials;
  return next.GetContainer() > end.GetContainer() && next.GetContainer() - end.GetContainer() <= kNearContainers;
}

}  // namespace

bool RowStore::ReadStretch(const Index& index) {
  if (index.IsEmpty()) return false;
  Index* walk = std::find_if(std::begin(walks_), std::end(walks_),
                             [&](const Index& end) { return !end.IsEmpty() && JustPast(end, index); });
  if (walk == std::end(walks_)) {
    // Perhaps the start of a walk: read alone.
    walks_[nextWalk_] = index;
    nextWalk_ = (nextWalk_ + 1) % kWalks;
    return false;
  }
  *walk = index;
  std::vector<Index> pins;  // those of the stretch whose connections are not cached
  {
    // A small part of the bound at most: what is read ahead must not push
    // out what was read lately.
    const size_t rows = std::clamp<size_t>(std::min(transactionBound_, bound_) / 64, 1, kAheadRows);
    Query q(session_, Sql::kRowsFrom);
    q.Bind(1, index).Bind(2, int64_t(rows));
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
      const Index read = q.IndexAt(0);
      *walk = read;
      // Rows of other kinds are other walks' (or none's): they stay out.
      if (read.GetType() != index.GetType()) continue;
      // Not marked used: those the walk does not reach are the first to go.
      Cached& entry = cache_[read.ToUInt64()];
      if (!entry.hasRow) {
        entry.Row() = RowAt(q, read, 1);
        entry.hasRow = true;
      }
      if (read.GetType() == eObjPin) pins.push_back(read);
    }
    if (rc != SQLITE_DONE) return false;
  }
  std::erase_if(pins, [&](const Index& pin) { return cache_.Find(pin.ToUInt64())->slotsEpoch == slotsEpoch_; });
  if (pins.empty()) return true;
  // The stretch holds every pin from its first to its last: what the table
  // holds between them is theirs. A damaged position leaves the rest of the
  // pins to PinSlots, which names it.
  Query q(session_, Sql::kPinNetsBetween);
  q.Bind(1, pins.front()).Bind(2, pins.back());
  std::unordered_map<uint64_t, std::vector<Index>> slots;
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    const int64_t pos = q.Int(1);
    if (pos < 0 || pos >= kMaxPinSlots) return true;
    std::vector<Index>& list = slots[q.IndexAt(0).ToUInt64()];
    if (size_t(pos) >= list.size()) list.resize(size_t(pos) + 1);
    list[size_t(pos)] = q.IndexAt(2);
  }
  if (rc != SQLITE_DONE) return true;
  for (const Index& pin : pins) {
    Cached& entry = *cache_.Find(pin.ToUInt64());
    auto found = slots.find(pin.ToUInt64());
    const bool held = entry.slots.Set(found == slots.end() ? std::vector<Index>() : std::move(found->second));
    entry.slotsEpoch = held ? slotsEpoch_ : 0;
  }
  return true;
}

Result RowStore::Referrers(const Index& ref, EObjectType kind, std::vector<Index>& out) {
  if (ref.IsEmpty()) return Result::Success();
  if (ListedByRef(kind)) {
    if (auto listed = children_.find(ChildKey{ref.ToUInt64(), kind, true}); listed != children_.end()) {
      out.insert(out.end(), listed->second.begin(), listed->second.end());
      return Result::Success();
    }
    if (Born(ref.ToUInt64())) return Result::Success();  // added here, and nothing refers to it yet
  }
  return IndexList(Sql::kReferrers, "listing objects", out, ref, kind);
}

// Served from the parent's listing: a short one is compared row by row, a
// longer one through a map of its names' hashes (ASCII case folded, as the
// file's NOCASE compares them) made on the first look-up, whose rows under a
// hash are compared by name.
Result RowStore::ByName(const Index& parent, EObjectType kind, const std::string& name, bool ignoreCase,
                        std::vector<Index>& out) {
  if (name.empty()) return Result::Success();
  const auto same = [&](std::string_view rowName) {
    return ignoreCase ? SameFolded(rowName, name) : rowName == name;
  };
  const ChildKey key{parent.ToUInt64(), kind};
  auto names = childNames_.find(key);
  if (names == childNames_.end()) {
    const std::vector<Index>* list = nullptr;
    Result r = Listed(parent, kind, list);
    if (r && list->size() <= kScannedListing) {
      std::vector<Index> found;
      for (size_t i = 0; r && i < list->size(); ++i) {
        const ObjectRow* row = nullptr;
        r = Read((*list)[i], row);
        if (r && same(row->name)) found.push_back((*list)[i]);
      }
      if (r) out.insert(out.end(), found.begin(), found.end());
      return r;
    }
    NameMap made;
    if (r) made.reserve(list->size());
    for (size_t i = 0; r && i < list->size(); ++i) {
      const ObjectRow* row = nullptr;
      r = Read((*list)[i], row);
      if (r && !row->name.empty()) made.emplace(FoldedHash(row->name), (*list)[i]);
    }
    if (!r) return r;
    names = childNames_.emplace(key, std::move(made)).first;
  }
  std::vector<Index> found;
  auto [first, last] = names->second.equal_range(FoldedHash(name));
  for (auto it = first; it != last; ++it) {
    const ObjectRow* row = nullptr;
    Result r = Read(it->second, row);
    if (!r) return r;
    if (same(row->name)) found.push_back(it->second);
  }
  std::sort(found.begin(), found.end());  // creation order
  out.insert(out.end(), found.begin(), found.end());
  return Result::Success();
}

Result RowStore::ByLabel(const Index& block, const std::string& label, bool ignoreCase, std::vector<Index>& out) {
  if (label.empty()) {  // the label index holds labelled rows only
    std::vector<Index> comps;
    Result r = Children(block, eObjComp, comps);
    for (size_t i = 0; r && i < comps.size(); ++i) {
      const ObjectRow* row = nullptr;
      r = Read(comps[i], row);
      if (r && row->label.empty()) out.push_back(comps[i]);
    }
    return r;
  }
  Query q(session_, ignoreCase ? Sql::kByLabel : Sql::kByLabelExact);
  q.Bind(1, block).Bind(2, label);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) out.push_back(q.IndexAt(0));
  return rc == SQLITE_DONE ? Result::Success() : q.Failure(rc, "finding components by label");
}

Result RowStore::CompsOfBlock(const Index& block, uint64_t mask, std::vector<Index>& out) {
  if (mask == 0) return Children(block, eObjComp, out);
  return IndexList(Sql::kCompsOfBlock, "listing components", out, block, int64_t(mask));
}

Result RowStore::Definitions(const Index& snapshot, uint64_t mask, std::vector<Index>& out) {
  if (mask == 0) return Children(snapshot, eObjCompDef, out);
  return IndexList(Sql::kDefinitions, "listing component definitions", out, snapshot, int64_t(mask));
}

Result RowStore::ReadOutline(const Index& parent, EObjectType kind, EObjectType below, Outline& out) {
  out = Outline();
  // From the caches when they hold every piece: the listing, its rows and
  // the listing below each.
  bool cached = false;
  if (auto listed = children_.find(ChildKey{parent.ToUInt64(), kind}); listed != children_.end()) {
    cached = true;
    out.rows = listed->second;
    out.refs.reserve(out.rows.size());
    for (size_t i = 0; cached && i < out.rows.size(); ++i) {
      const Cached* known = cache_.Find(out.rows[i].ToUInt64());
      cached = known != nullptr && known->hasRow;
      if (cached) out.refs.push_back(known->Row().ref);
    }
    if (below != eObjNone) out.ends.reserve(out.rows.size());
    for (size_t i = 0; cached && below != eObjNone && i < out.rows.size(); ++i) {
      // A row added through the caches has the rows below it listed since
      // (none when it has no listing).
      auto under = children_.find(ChildKey{out.rows[i].ToUInt64(), below});
      cached = under != children_.end() || Born(out.rows[i].ToUInt64());
      if (under != children_.end()) out.below.insert(out.below.end(), under->second.begin(), under->second.end());
      out.ends.push_back(out.below.size());
    }
  }
  if (cached) return Result::Success();
  out = Outline();
  {
    Query q(session_, Sql::kChildRefs);
    q.Bind(1, parent).Bind(2, kind);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
      out.rows.push_back(q.IndexAt(0));
      out.refs.push_back(q.IndexAt(1));
    }
    if (rc != SQLITE_DONE) return q.Failure(rc, "listing objects");
  }
  if (below == eObjNone) return Result::Success();
  out.ends.assign(out.rows.size(), 0);
  Query q(session_, Sql::kGrandchildIndexes);
  q.Bind(1, parent).Bind(2, kind).Bind(3, below);
  // Both statements walk the listing in key order: the rows below come
  // parent by parent, in the order of the rows.
  size_t at = 0;
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    const Index owner = q.IndexAt(0);
    while (at < out.rows.size() && out.rows[at] != owner) out.ends[at++] = out.below.size();
    if (at == out.rows.size()) return Result::Failure(eCategoryIo, eCodeDamaged, "a listing changed while it was read");
    out.below.push_back(q.IndexAt(1));
  }
  if (rc != SQLITE_DONE) return q.Failure(rc, "listing objects");
  while (at < out.rows.size()) out.ends[at++] = out.below.size();
  return Result::Success();
}

// ---- Attributes ----

Result RowStore::Attributes(const Index& owner, const StoredAttributes*& list) {
  Cached* known = Used(cache_.Find(owner.ToUInt64()));
  if ((known == nullptr || !known->hasAttributes) && ReadAhead(owner, Missing::kAttributes))
    known = Used(cache_.Find(owner.ToUInt64()));
  if (known != nullptr && known->hasAttributes) {
    list = &known->attributes.Get();
    return Result::Success();
  }
  StoredAttributes fresh;
  Query q(session_, Sql::kAttrRead);
  q.Bind(1, owner);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    StoredAttribute a;
    a.pos = q.Int(0);
    a.attribute.type = EAttributeType(q.Int(1));
    a.attribute.name = q.Text(2);
    a.attribute.value = q.Text(3);
    fresh.push_back(std::move(a));
  }
  if (rc != SQLITE_DONE) return q.Failure(rc, "reading attributes");
  Cached& entry = Used(cache_[owner.ToUInt64()]);
  entry.attributes.Set(std::move(fresh));
  entry.hasAttributes = true;
  list = &entry.attributes.Get();
  return Result::Success();
}

Result RowStore::WriteAttributes(const Index& owner, const std::vector<Attribute>& list) {
  const int64_t key = session_.Key(owner);
  Cached* cached = cache_.Find(owner.ToUInt64());
  const bool none = cached != nullptr && cached->hasAttributes && cached->attributes.Get().empty();
  if (cached != nullptr) cached->hasAttributes = false;
  Result r = none ? Result::Success() : Query(session_, Sql::kAttrDeleteAll).Bind(1, key).Run("writing attributes");
  StoredAttributes stored;
  for (size_t i = 0; r && i < list.size(); ++i) {
    const Attribute& a = list[i];
    Query q(session_, Sql::kAttrInsert);
    r = q.Bind(1, key).Bind(2, int64_t(i)).Bind(3, a.type).Bind(4, a.name).Bind(5, a.value).Run("writing attributes");
    stored.push_back({int64_t(i), a});
  }
  if (r) {
    Cached& entry = Used(cached != nullptr ? *cached : cache_[owner.ToUInt64()]);
    entry.attributes.Set(std::move(stored));
    entry.hasAttributes = true;
  }
  return r;
}

Result RowStore::AppendAttribute(const Index& owner, const Attribute& attribute) {
  const StoredAttributes* list = nullptr;
  Result r = Attributes(owner, list);
  if (!r) return r;
  int64_t pos = list->empty() ? 0 : list->back().pos + 1;
  Query q(session_, Sql::kAttrInsert);
  r = q.Bind(1, owner)
          .Bind(2, pos)
          .Bind(3, attribute.type)
          .Bind(4, attribute.name)
          .Bind(5, attribute.value)
          .Run("adding an attribute");
  Cached& entry = cache_[owner.ToUInt64()];  // Attributes() made it
  if (r)
    entry.attributes.Mutable().push_back({pos, attribute});
  else
    entry.hasAttributes = false;
  return r;
}

Result RowStore::UpdateAttribute(const Index& owner, int64_t pos, const std::string& value) {
  Query q(session_, Sql::kAttrUpdate);
  Result r = q.Bind(1, owner).Bind(2, pos).Bind(3, value).Run("changing an attribute");
  Cached* known = cache_.Find(owner.ToUInt64());
  if (known != nullptr && known->hasAttributes) {
    if (!r) {
      known->hasAttributes = false;
      return r;
    }
    if (!known->attributes.Get().empty())
      for (StoredAttribute& a : known->attributes.Mutable())
        if (a.pos == pos) a.attribute.value = value;
  }
  return r;
}

Result RowStore::DeleteAttribute(const Index& owner, int64_t pos) {
  Query q(session_, Sql::kAttrDelete);
  Result r = q.Bind(1, owner).Bind(2, pos).Run("removing an attribute");
  Cached* known = cache_.Find(owner.ToUInt64());
  if (known != nullptr && known->hasAttributes) {
    if (!r) {
      known->hasAttributes = false;
      return r;
    }
    if (!known->attributes.Get().empty())
      std::erase_if(known->attributes.Mutable(), [pos](const StoredAttribute& a) { return a.pos == pos; });
  }
  return r;
}

// ---- Bus nets ----

Result RowStore::BusNets(const Index& bus, std::vector<Index>& nets) {
  return IndexList(Sql::kBusNets, "listing the nets of a bus", nets, bus);
}

Result RowStore::NetBuses(const Index& net, std::vector<Index>& buses) {
  if (!busNetsWritten_ && Born(net.ToUInt64())) return Result::Success();  // no bus has it yet
  return IndexList(Sql::kNetBuses, "listing the buses of a net", buses, net);
}

Result RowStore::ReplaceBusNets(const Index& bus, const std::vector<Index>& nets) {
  const int64_t key = session_.Key(bus);
  busNetsWritten_ = true;
  Result r = Query(session_, Sql::kBusNetDeleteBus).Bind(1, key).Run("replacing the nets of a bus");
  for (size_t i = 0; r && i < nets.size(); ++i)
    r = Query(session_, Sql::kBusNetInsert)
            .Bind(1, key)
            .Bind(2, int64_t(i))
            .Bind(3, nets[i])
            .Run("replacing the nets of a bus");
  return r;
}

// ---- Display records ----

Result RowStore::ViewRecords(const Index& view, ViewDisplays*& records) {
  lastView_ = view.ToUInt64();
  auto cached = displays_.find(view.ToUInt64());
  if (cached == displays_.end()) {
    ++viewsRead_;
    ViewDisplays fresh;
    Query q(session_, Sql::kViewDisplays);
    q.Bind(1, view);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
      fresh[q.IndexAt(0).ToUInt64()].push_back({DisplayKind(q.Int(1)), q.Text(2), q.Text(3), q.Blob(4)});
      ++displayCount_;
    }
    if (rc != SQLITE_DONE) {
      for (const auto& [object, list] : fresh) displayCount_ -= list.size();
      return q.Failure(rc, "reading the display records of a view");
    }
    cached = displays_.emplace(view.ToUInt64(), std::move(fresh)).first;
  }
  records = &cached->second;
  return Result::Success();
}

void RowStore::DisplaysRemoved(const Index& object) noexcept {
  for (auto& [view, records] : displays_) {
    auto found = records.find(object.ToUInt64());
    if (found == records.end()) continue;
    displayCount_ -= found->second.size();
    records.erase(found);
  }
}

Result RowStore::Display(const Index& view, const Index& object, DisplayKind kind, const std::string& name,
                         const std::string& value, std::string& data, bool& found) {
  found = false;
  ViewDisplays* records = nullptr;
  Result r = ViewRecords(view, records);
  if (!r) return r;
  auto listed = records->find(object.ToUInt64());
  if (listed == records->end()) return r;
  for (const DisplayRecord& record : listed->second) {
    if (record.kind == kind && record.name == name && record.value == value) {
      data = record.data;
      found = true;
      break;
    }
  }
  return r;
}

Result RowStore::SetDisplay(const Index& view, const Index& object, DisplayKind kind, const std::string& name,
                            const std::string& value, const std::string& data) {
  if (Cached* known = cache_.Find(view.ToUInt64())) known->displayKinds |= DisplayBit(kind);
  Query q(session_, Sql::kDisplayWrite);
  q.Bind(1, view).Bind(2, object).Bind(3, int64_t(kind));
  Result r = q.Bind(4, name).Bind(5, value).BindBlob(6, data).Run("writing a display record");
  auto cached = displays_.find(view.ToUInt64());
  if (cached == displays_.end()) return r;
  std::vector<DisplayRecord>& list = cached->second[object.ToUInt64()];
  auto same = std::find_if(list.begin(), list.end(), [&](const DisplayRecord& record) {
    return record.kind == kind && record.name == name && record.value == value;
  });
  if (!r) {
    // What the file holds now is not known: the view is read again.
    for (const auto& [listedObject, records] : cached->second) displayCount_ -= records.size();
    displays_.erase(cached);
  } else if (same != list.end()) {
    same->data = data;
  } else {
    list.push_back({kind, name, value, data});
    ++displayCount_;
  }
  return r;
}

Result RowStore::RemoveDisplay(const Index& view, const Index& object, DisplayKind kind, const std::string& name,
                               const std::string& value) {
  Query q(session_, Sql::kDisplayDeleteRecord);
  q.Bind(1, view).Bind(2, object).Bind(3, int64_t(kind));
  Result r = q.Bind(4, name).Bind(5, value).Run("removing a display record");
  auto cached = displays_.find(view.ToUInt64());
  if (cached == displays_.end()) return r;
  if (!r) {
    for (const auto& [listedObject, records] : cached->second) displayCount_ -= records.size();
    displays_.erase(cached);
    return r;
  }
  auto listed = cached->second.find(object.ToUInt64());
  if (listed == cached->second.end()) return r;
  displayCount_ -= std::erase_if(listed->second, [&](const DisplayRecord& record) {
    return record.kind == kind && record.name == name && record.value == value;
  });
  return r;
}

Result RowStore::DisplayObjects(const Index& view, DisplayKind kind, std::vector<Index>& out) {
  // A view added here holds only the kinds of records written into it since.
  if (const Cached* known = cache_.Find(view.ToUInt64());
      known != nullptr && known->bornEpoch == bornEpoch_ && (known->displayKinds & DisplayBit(kind)) == 0)
    return Result::Success();
  // From the view's records, read whole when missing: every caller goes on
  // to read the records of the objects it lists.
  ViewDisplays* records = nullptr;
  Result r = ViewRecords(view, records);
  if (!r) return r;
  const size_t before = out.size();
  for (const auto& [object, list] : *records)
    if (std::any_of(list.begin(), list.end(), [kind](const DisplayRecord& record) { return record.kind == kind; }))
      out.push_back(Index(object));
  std::sort(out.begin() + ptrdiff_t(before), out.end());
  return r;
}

Result RowStore::DisplayViews(const Index& object, DisplayKind kind, std::vector<Index>& out) {
  return IndexList(Sql::kDisplayViews, "listing the views of an object", out, object, int64_t(kind));
}

// ---- Pin connections ----

Result RowStore::PinSlots(const Index& pin, std::vector<Index>& slots) {
  if (Cached* known = Used(cache_.Find(pin.ToUInt64())); known != nullptr && known->slotsEpoch == slotsEpoch_) {
    known->slots.CopyTo(slots);
    return Result::Success();
  }
  Query q(session_, Sql::kPinNets);
  q.Bind(1, pin);
  slots.clear();
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    const int64_t pos = q.Int(0);
    if (pos < 0 || pos >= kMaxPinSlots)
      return Result::Failure(eCategoryIo, eCodeDamaged, "a pin connection has the impossible position " +
                                                            std::to_string(pos) + " (the file is damaged)");
    if (size_t(pos) >= slots.size()) slots.resize(size_t(pos) + 1);
    slots[pos] = q.IndexAt(1);
  }
  if (rc != SQLITE_DONE) return q.Failure(rc, "reading the connections of a pin");
  Cached& entry = Used(cache_[pin.ToUInt64()]);
  entry.slotsEpoch = entry.slots.Set(slots) ? slotsEpoch_ : 0;
  return Result::Success();
}

Result RowStore::WritePinSlots(const Index& pin, const std::vector<Index>& slots) {
  const int64_t key = session_.Key(pin);
  Cached* cached = cache_.Find(pin.ToUInt64());
  const bool none = cached != nullptr && cached->slotsEpoch == slotsEpoch_ && cached->slots.AllHoles();
  if (cached != nullptr) cached->slotsEpoch = 0;
  Result r = none ? Result::Success() : Query(session_, Sql::kPinNetDeletePin).Bind(1, key).Run("connecting a pin");
  for (size_t i = 0; r && i < slots.size(); ++i)
    if (!slots[i].IsEmpty())
      r = Query(session_, Sql::kPinNetInsert)
              .Bind(1, key)
              .Bind(2, int64_t(i))
              .Bind(3, slots[i])
              .Run("connecting a pin");
  if (r) {
    Cached& entry = Used(cached != nullptr ? *cached : cache_[pin.ToUInt64()]);
    entry.slotsEpoch = entry.slots.Set(slots) ? slotsEpoch_ : 0;
  }
  return r;
}

Result RowStore::NetPins(const Index& net, std::vector<Index>& pins) {
  return IndexList(Sql::kNetPins, "listing the pins of a net", pins, net);
}

// ---- Caches ----

void RowStore::Clear() noexcept {
  cache_.Clear();
  children_.clear();
  childNames_.clear();
  displays_.clear();
  displayCount_ = 0;
  busNetsWritten_ = false;
}

void RowStore::TrimAfterPart() noexcept {
  if (cache_.Size() > kPartCacheLimit) Clear();
}

void RowStore::TrimRows() noexcept {
  limit_ = transactionBound_;
  if (cache_.Size() > limit_) DropOldRows();
}

void RowStore::TrimOver() noexcept {
  if (displayCount_ > limit_) {
    // One view's records alone may pass the bound (a large sheet's): they
    // stay, or each call of its load would read them all again.
    for (auto it = displays_.begin(); it != displays_.end();) {
      if (it->first == lastView_) {
        ++it;
        continue;
      }
      for (const auto& [object, records] : it->second) displayCount_ -= records.size();
      it = displays_.erase(it);
    }
  }
  if (children_.size() > limit_) {
    Clear();
  } else if (cache_.Size() > limit_) {
    DropOldRows();
  }
}

}  // namespace Pellan::detail
