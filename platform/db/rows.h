// The rows of a design database file: one table of objects (every kind, its
// meaning per kind below), one of attributes and one of bus nets, with caches
// of the rows read, kept current by this connection's own writes.
//
// Object row fields by kind:
//   snapshot  parent 0, name, container
//   block     parent snapshot, name, types, flags bit 0 top-level, bit 1
//             created as a child, container
//   group     parent snapshot, name, num group type, ref owner
//   definition parent snapshot, name, partition, view, types, child block,
//             container
//   instance  parent block, label, ref definition, types (own), num forward
//             flag, extra array members
//   def. pin  parent definition, name, types, num array connection capacity
//   inst. pin parent instance, ref definition pin, types (own)
//   net       parent block, label, types, flags bit 0 global
//   bus       parent block, label
//   block view parent block, ref group, extra sheet record, container
//   comp. view parent definition, extra extents record, container
//   graphic   parent view, extra its record
//   graph. net parent block view, ref net (0 once the net is gone), extra
//             its record
// Children of one parent and kind share the parent's container and so list
// in creation order when ordered by Index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/pellan_index.h"
#include "platform/db/pellan_result.h"
#include "platform/db/pellan_types.h"
#include "platform/db/row_text.h"
#include "platform/db/stable_map.h"
#include "platform/db/statements.h"

namespace Pellan::detail {

class Session;

struct ObjectRow {
  Index index;
  Index snapshot;
  Index parent;
  Index ref;
  Index child;
  uint64_t types = 0;
  int64_t flags = 0;
  int64_t num = 0;
  RowText name;
  RowText label;
  RowText partition;
  RowText view;
  RowText extra;
  uint32_t container = 0;  // last: the row cache keeps a field of its own in the padding after it

  EObjectType Kind() const noexcept { return index.GetType(); }
};

// Whether two names are the same as the file's NOCASE collation compares
// them (ASCII letters folded).
bool SameFolded(std::string_view a, std::string_view b) noexcept;

// Connection slots a pin can have.
inline constexpr int64_t kMaxPinSlots = 65536;

// Kinds of display records.
enum class DisplayKind : int {
  kCompData = 1,
  kCompLabel,
  kCompAttr,
  kPinAttr,
  kNetAttr,
  kBusData,
  kBusLabel,
  kBusAttr,
  kGroupAttr,
  kPinData,  // component views
  kPinLabel,
  kDefAttr,
};

struct StoredAttribute {
  int64_t pos = 0;  // place in the owner's list; gaps are allowed
  Attribute attribute;
};
using StoredAttributes = std::vector<StoredAttribute>;

// Row access for one session, with caches of what it read and wrote (a new
// row's empty attribute list and connections included; not the occurrence
// pins and flat nets a flattening makes in bulk, nor graphical nets).
// Pointers handed out stay valid until the row is written or deleted, or
// the caches drop it (never within one call).
class RowStore {
 public:
  explicit RowStore(Session& session) noexcept;

  // ---- Objects ----
  // The live row of an Index; eCodeNoObject when there is none.
  Result Read(const Index& index, const ObjectRow*& row);
  Result Insert(const ObjectRow& row);
  Result Update(const ObjectRow& row);
  // Deletes the row with what hangs on it: attributes, bus-net entries,
  // display records, pin connections; a view's graphics and records; a
  // definition's view. A removed net's graphical nets lose their net.
  // Observers hear a delete event for every row deleted, cascaded ones
  // marked; a before-handler's throw cancels the deletion.
  Result Delete(const Index& index);
  // Rows of a parent and kind, in creation order.
  Result Children(const Index& parent, EObjectType kind, std::vector<Index>& out);
  // Rows of a kind whose ref is the given Index (instances of a definition,
  // instance pins of a definition pin, groups of an owner), in creation order.
  // Groups, block views and configurations are listed by their ref as they
  // are added, as a parent's rows are: those of an object added through
  // this cache are known without a statement.
  Result Referrers(const Index& ref, EObjectType kind, std::vector<Index>& out);
  // Rows of a parent and kind with the name (ASCII case folded with
  // ignoreCase; the name must not be empty), in creation order.
  Result ByName(const Index& parent, EObjectType kind, const std::string& name, bool ignoreCase,
                std::vector<Index>& out);
  // Instances of a block with the label.
  Result ByLabel(const Index& block, const std::string& label, bool ignoreCase, std::vector<Index>& out);
  // Instances of a block (all when mask is 0) whose own or definition types
  // meet the mask; definitions of a snapshot likewise.
  Result CompsOfBlock(const Index& block, uint64_t mask, std::vector<Index>& out);
  Result Definitions(const Index& snapshot, uint64_t mask, std::vector<Index>& out);
  // A parent's rows of a kind with each one's ref and its rows of the kind
  // `below` (none for eObjNone), all in creation order: for a walk that
  // needs nothing else of them (a flattening). Served by the caches when
  // they hold it all, else read with a statement or two that fill no cache:
  // whole rows and their attributes read back would cost a large design's
  // walk more than the rows it writes.
  struct Outline {
    std::vector<Index> rows;
    std::vector<Index> refs;   // refs[i] is rows[i]'s
    std::vector<Index> below;  // those below rows[i] run from Begin(i) to ends[i]
    std::vector<size_t> ends;  // empty for eObjNone
    size_t Begin(size_t i) const noexcept { return i == 0 ? 0 : ends[i - 1]; }
  };
  Result ReadOutline(const Index& parent, EObjectType kind, EObjectType below, Outline& out);

  // ---- Attributes ----
  Result Attributes(const Index& owner, const StoredAttributes*& list);
  // Replaces the whole list.
  Result WriteAttributes(const Index& owner, const std::vector<Attribute>& list);
  Result AppendAttribute(const Index& owner, const Attribute& attribute);
  Result UpdateAttribute(const Index& owner, int64_t pos, const std::string& value);
  Result DeleteAttribute(const Index& owner, int64_t pos);

  // ---- Bus nets ----
  Result BusNets(const Index& bus, std::vector<Index>& nets);
  Result NetBuses(const Index& net, std::vector<Index>& buses);
  Result ReplaceBusNets(const Index& bus, const std::vector<Index>& nets);

  // ---- Display records (keyed by view, object, kind, name and value) ----
  // `found` tells whether there is one; `data` holds it then. The first look
  // into a view reads all of its records (a load asks for most of them).
  Result Display(const Index& view, const Index& object, DisplayKind kind, const std::string& name,
                 const std::string& value, std::string& data, bool& found);
  Result SetDisplay(const Index& view, const Index& object, DisplayKind kind, const std::string& name,
                    const std::string& value, const std::string& data);
  // Removes the one record of that key; none is no failure.
  Result RemoveDisplay(const Index& view, const Index& object, DisplayKind kind, const std::string& name,
                       const std::string& value);
  // Objects with a record of the kind in the view, and views with a record
  // of the kind for the object, each in Index order. A view's objects come
  // from its records, read whole as Display reads them; a view added through
  // this cache has none of a kind never written into it since.
  Result DisplayObjects(const Index& view, DisplayKind kind, std::vector<Index>& out);
  Result DisplayViews(const Index& object, DisplayKind kind, std::vector<Index>& out);

  // ---- Pin connections: numbered slots, a hole is the empty Index ----
  Result PinSlots(const Index& pin, std::vector<Index>& slots);
  Result WritePinSlots(const Index& pin, const std::vector<Index>& slots);
  Result NetPins(const Index& net, std::vector<Index>& pins);

  // ---- Caches ----
  void Clear() noexcept;
  // Bounds the caches; only between calls. Rows past the bound go, those
  // used least lately first (about half the bound stays); listings past it
  // go all; display records past it go but those of the view looked into
  // last, which a load of its sheet uses from call to call. Inside a
  // transaction the bound is lower: a store writes rows by the hundred
  // thousand, and each is cached as it is written. The rows it added raise
  // that bound by up to half.
  // Checked in line: a transaction's reads ask at every call.
  void Trim(bool inTransaction = false) noexcept {
    if (!inTransaction) added_ = 0;
    limit_ = inTransaction ? transactionBound_ + std::min(added_, transactionBound_ / kAddedShare) : bound_;
    if (displayCount_ > limit_ || children_.size() > limit_ || cache_.Size() > limit_) TrimOver();
  }
  // After a part of a transaction was kept: drops the caches when the part
  // left them large.
  void TrimAfterPart() noexcept;
  // Between the calls of a read scope: only rows past the transaction's
  // bound go, those used least lately first. The listings and display
  // records a load has read stay to its end; read again call by call, a
  // large sheet's would cost its load their whole length each time.
  void TrimRows() noexcept;
  // Rows cached, and whether an Index's row is (for tests).
  size_t CachedRows() const noexcept { return cache_.Size(); }
  bool CachesRow(const Index& index) const noexcept {
    const Cached* known = cache_.Find(index.ToUInt64());
    return known != nullptr && known->hasRow;
  }
  // The bounds Trim applies inside a transaction and outside one (tests set
  // small ones).
  void SetBounds(size_t inTransaction, size_t outside) noexcept {
    transactionBound_ = inTransaction;
    bound_ = outside;
  }
  // Display records cached, and how many times a view's were read whole.
  size_t CachedDisplays() const noexcept { return displayCount_; }
  size_t ViewsRead() const noexcept { return viewsRead_; }

 private:
  // Rows added through the cache since the last call outside a transaction
  // raise the bound inside it by up to half: a store that adds most of its
  // rows (a first store) keeps them, as its later jobs read back what its
  // earlier ones wrote, and one that reads most (a store again) keeps to the
  // bound.
  static constexpr size_t kAddedShare = 2;
  // Trim's work once a cache is past limit_.
  void TrimOver() noexcept;
  // Deletes or detaches what hangs on a row about to be deleted.
  Result Cascade(const Index& index);
  Result Remove(const Index& index);
  Result IndexList(Sql sql, const char* what, std::vector<Index>& out, const Index& a, int64_t b = 0);
  Result ReadChildren(const Index& parent, EObjectType kind, std::vector<Index>& out, int64_t first, int64_t last);
  // The cached listing of a parent's rows of a kind (read when missing).
  Result Listed(const Index& parent, EObjectType kind, const std::vector<Index>*& list);
  // A parent's rows of one kind, or (byRef) the rows of a kind whose ref is
  // that Index.
  struct ChildKey {
    uint64_t parent;
    EObjectType kind;
    bool byRef = false;
    bool operator==(const ChildKey&) const = default;
  };
  struct ChildKeyHash {
    size_t operator()(const ChildKey& k) const noexcept {
      return std::hash<uint64_t>()(k.parent * 131 + uint64_t(k.kind) * 2 + uint64_t(k.byRef));
    }
  };
  // A row joins or leaves a listing: one that is kept, or the first of a
  // parent (or ref) added through this cache, which has none until then.
  void Joined(const ChildKey& key, const Index& index);
  void Left(const ChildKey& key, const Index& index);
  // A listing's rows by the hash of their folded name (no name kept twice).
  using NameMap = std::unordered_multimap<uint64_t, Index>;
  // A view's display records by object.
  struct DisplayRecord {
    DisplayKind kind;
    std::string name;
    std::string value;
    std::string data;
  };
  using ViewDisplays = std::unordered_map<uint64_t, std::vector<DisplayRecord>>;
  // The cached records of a view (read when missing).
  Result ViewRecords(const Index& view, ViewDisplays*& records);
  // Drops an object's records from the cached views.
  void DisplaysRemoved(const Index& object) noexcept;
  // A long listing read from the file, kept for ReadAhead.
  void ListingRead(const ChildKey& key, const std::vector<Index>& list);
  // After a miss of an Index's row, attributes or rows below: when a kept
  // listing names it and the next Index there misses them too, the stretch
  // of the listing from it read into the caches; whether it was.
  enum class Missing { kRow, kAttributes, kBelow };
  bool ReadAhead(const Index& index, Missing missing);
  // After a miss of an Index's row that lies just past a row missed lately
  // (further on in its container, or in one of the next containers): the
  // rows of its kind among those that follow it in the file, and their
  // pins' connections, read into the caches; whether they were. A store's
  // later jobs walk the rows its earlier ones wrote in the order they were
  // written, a kind at a time.
  bool ReadStretch(const Index& index);
  // Keep a listing's name map (when made) exact as rows come, go and are renamed.
  void NameAdded(const ChildKey& key, const Index& index, std::string_view name);
  void NameRemoved(const ChildKey& key, const Index& index, std::string_view name);

  // A list in 8 bytes while it is empty, as most cached rows' lists are
  // (a store caches every row it adds, with its empty lists).
  template <class T>
  class SpareList {
   public:
    const std::vector<T>& Get() const noexcept { return list_ ? *list_ : Empty(); }
    std::vector<T>& Mutable() {
      if (!list_) list_ = std::make_unique<std::vector<T>>();
      return *list_;
    }
    void Set(std::vector<T> list) {
      if (list.empty())
        list_.reset();
      else
        list_ = std::make_unique<std::vector<T>>(std::move(list));
    }
    void Clear() noexcept { list_.reset(); }

   private:
    static const std::vector<T>& Empty() noexcept {
      static const std::vector<T> empty;
      return empty;
    }
    std::unique_ptr<std::vector<T>> list_;
  };
  // A pin's connections by slot in 8 bytes: none, one net held in place (as
  // most pins have), or a list of their own. An Index with a type (the top
  // byte) is never a pointer's value, so the two cannot be confused; any
  // other list is held in a block.
  class SlotList {
   public:
    SlotList() noexcept = default;
    SlotList(SlotList&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
    SlotList& operator=(SlotList&& other) noexcept {
      if (this != &other) {
        Clear();
        bits_ = other.bits_;
        other.bits_ = 0;
      }
      return *this;
    }
    ~SlotList() { Clear(); }
    void CopyTo(std::vector<Index>& out) const {
      if (bits_ == 0)
        out.clear();
      else if (Inline())
        out.assign(1, Index(bits_));
      else
        out = *List();
    }
    // Whether every slot is a hole (none included).
    bool AllHoles() const noexcept {
      if (bits_ == 0) return true;
      if (Inline()) return false;
      for (const Index& slot : *List())
        if (!slot.IsEmpty()) return false;
      return true;
    }
    // Whether the list is held: not when the platform gave its block a
    // pointer with a top byte (tagged memory), which would read as a net;
    // the connections are then read from the file again.
    [[nodiscard]] bool Set(std::vector<Index>&& list) {
      if (list.size() == 1 && IsInline(list[0].ToUInt64())) return Hold(list[0].ToUInt64()), true;
      if (list.empty()) return Clear(), true;
      auto* made = new std::vector<Index>(std::move(list));
      Clear();
      if (IsInline(reinterpret_cast<uintptr_t>(made))) {
        delete made;
        return false;
      }
      bits_ = reinterpret_cast<uintptr_t>(made);
      return true;
    }
    [[nodiscard]] bool Set(const std::vector<Index>& list) {
      if (list.size() == 1 && IsInline(list[0].ToUInt64())) return Hold(list[0].ToUInt64()), true;
      return Set(std::vector<Index>(list));
    }
    void Clear() noexcept {
      if (bits_ != 0 && !Inline()) delete List();
      bits_ = 0;
    }

   private:
    static bool IsInline(uint64_t bits) noexcept { return (bits >> 56) != 0; }
    bool Inline() const noexcept { return IsInline(bits_); }
    std::vector<Index>* List() const noexcept { return reinterpret_cast<std::vector<Index>*>(bits_); }
    void Hold(uint64_t index) noexcept {
      Clear();
      bits_ = index;
    }
    static_assert(sizeof(uintptr_t) == 8);
    uintptr_t bits_ = 0;
  };
  // What is cached of one Index: its row, its attribute list, a pin's
  // connections. One map entry each, as a new row brings all three. A store
  // caches a row for every object it adds: an entry is kept small (its first
  // field lies in the row's padding).
  struct Cached : ObjectRow {
    uint32_t slotsEpoch = 0;  // slots hold when equal to slotsEpoch_
    SpareList<StoredAttribute> attributes;
    SlotList slots;  // a pin's connections by slot
    uint32_t bornEpoch = 0;   // added through this cache when equal to bornEpoch_
    uint16_t generation = 0;  // the generation it was last used in (0: none yet)
    // A view added through this cache: the kinds of display records written
    // into it since (bit 1 << kind), so that it is known to have none of the others.
    uint16_t displayKinds : 13 = 0;
    bool hasRow : 1 = false;
    bool hasAttributes : 1 = false;

    const ObjectRow& Row() const noexcept { return *this; }
    ObjectRow& Row() noexcept { return *this; }
  };
  static_assert(sizeof(Cached) == sizeof(ObjectRow) + 24, "an entry's first field lies in the row's padding");
  // An entry used now: it joins the current generation; a generation ends
  // once a quarter of the bound on the cache joined it.
  Cached* Used(Cached* entry) noexcept;
  Cached& Used(Cached& entry) noexcept { return *Used(&entry); }
  // Drops the rows not used in the current generation or the one before
  // (about half the bound stays), and what hangs on them; everything when
  // that cannot be done.
  void DropOldRows() noexcept;
  void NextGeneration() noexcept;
  bool Born(uint64_t key) const noexcept;
  // The next epoch; the caches are dropped when the count wraps.
  void NextEpoch(uint32_t& epoch) noexcept;

  Session& session_;
  StableMap<Cached> cache_;
  std::unordered_map<ChildKey, std::vector<Index>, ChildKeyHash> children_;  // a parent's rows of a kind
  std::unordered_map<ChildKey, NameMap, ChildKeyHash> childNames_;  // a listing by folded name
  std::unordered_map<uint64_t, ViewDisplays> displays_;  // display records of the views looked into
  size_t displayCount_ = 0;                              // records in displays_
  uint64_t lastView_ = 0;                                // the view looked into last
  size_t viewsRead_ = 0;                                 // views read whole so far
  // Long listings read lately, newest last; the caches' drops keep them.
  struct Recent {
    ChildKey key;
    std::vector<Index> rows;
  };
  std::vector<Recent> recent_;
  // Where the stretches missed lately end, one per walk (a store walks its
  // components and their pins side by side).
  static constexpr size_t kWalks = 4;
  Index walks_[kWalks];
  size_t nextWalk_ = 0;
  // Bumped to forget every pin's connections, or which rows were added
  // through this cache, without visiting the entries.
  uint32_t slotsEpoch_ = 1;
  uint32_t bornEpoch_ = 1;
  uint16_t generation_ = 1;
  size_t joined_ = 0;  // entries that joined the current generation
  size_t limit_ = 0;   // the bound the last trim applied
  size_t added_ = 0;   // rows added through the cache since the last trim outside a transaction (or its begin)
  size_t transactionBound_, bound_;  // set in the constructor
  bool busNetsWritten_ = false;  // bus nets written since the caches were last dropped
  int deleting_ = 0;  // depth of deletions under way (cascades)
};

}  // namespace Pellan::detail
