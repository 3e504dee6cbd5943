// Value types of the design database: texts, sets of enumeration values,
// lists, attributes, the enumerations of object types and the information
// records that searches and listings hand back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/pellan_index.h"
#include "runtime/export.h"

namespace Pellan {

// Text filled by the database library.
using String = std::string;

// ---- Enumerations (each value is also its bit in a BitContainerT) ----

// Block types; a sheet block holds 1 and 8.
enum EBlockType : int32_t {
  eBlockTypeSchematic = 1,
  eBlockTypeSheets = 8,  // the block's sheets are groups of type 2
};

// Component types of definitions (an instance answers its definition's types
// plus its own).
enum ECompType : int32_t {
  eCompTypeAny = 0,  // as a filter: every component
  eCompTypeSymbol = 1,
  eCompTypeHierarchical = 2,  // has a child block
  eCompTypeGlobal = 3,        // global signal symbol
  eCompTypeDocument = 4,
  eCompTypeRipper = 5,
  eCompTypePhysical = 10,
  eCompTypeForwardPCB = 11,
  eCompTypePort = 14,
  eCompTypeArray = 20,  // set on an instance while its array is not empty
};

// Pin types; 20 marks the first pin of its name.
enum EPinType : int32_t {
  ePinTypeIn = 1,
  ePinTypeOut = 2,
  ePinTypeBi = 3,
  ePinTypeTri = 4,
  ePinTypeOcl = 5,
  ePinTypeOem = 6,
  ePinTypePower = 7,
  ePinTypeGround = 8,
  ePinTypeAnalog = 9,
  ePinTypeUnspecified = 11,
  ePinTypeFirstOfName = 20,
};

// Net types: 1 a signal net, 3 a net drawn on a sheet, 4 a global net.
enum ENetType : int32_t {
  eNetTypeSignal = 1,
  eNetTypeDrawn = 3,
  eNetTypeGlobal = 4,
};

enum EGroupType : int32_t {
  eGroupTypeSheet = 2,
};

// Name searches: byte-wise by default; 5 folds ASCII letter case.
enum ESearchParams : int32_t {
  eSearchDefault = 0,
  eSearchIgnoreCase = 5,
};

// Level of an attribute: 1 definition (and sheet group), 2 own value of an
// object, 3 value of one occurrence in a hierarchy path.
enum EAttributeType : int32_t {
  eAttrType1 = 1,
  eAttrType2 = 2,
  eAttrType3 = 3,
};

// Forward-to-board flag of an instance: 0 as the definition says; 1 and 2 the
// two explicit states.
enum EForwardPCBFlag : int32_t {
  eForwardPCBDefault = 0,
  eForwardPCBFlag1 = 1,
  eForwardPCBFlag2 = 2,
};

// A set of enumeration values 0 to 63, kept as the bits 1 << value.
template <class E>
class BitContainerT {
 public:
  constexpr BitContainerT() noexcept = default;
  constexpr BitContainerT(std::initializer_list<E> values) noexcept {
    for (E v : values) Add(v);
  }
  static constexpr BitContainerT FromBits(uint64_t bits) noexcept {
    BitContainerT set;
    set.bits_ = bits;
    return set;
  }

  constexpr bool Contains(E value) const noexcept { return InRange(value) && (bits_ & Bit(value)) != 0; }
  constexpr bool IsEmpty() const noexcept { return bits_ == 0; }
  constexpr uint64_t GetBits() const noexcept { return bits_; }
  constexpr bool Intersects(const BitContainerT& other) const noexcept { return (bits_ & other.bits_) != 0; }
  // The values in ascending order.
  std::vector<E> GetValues() const {
    std::vector<E> values;
    for (int v = 0; v < 64; ++v)
      if (bits_ & (uint64_t(1) << v)) values.push_back(E(v));
    return values;
  }

  // Values outside 0 to 63 are ignored.
  constexpr void Add(E value) noexcept {
    if (InRange(value)) bits_ |= Bit(value);
  }
  constexpr void Remove(E value) noexcept {
    if (InRange(value)) bits_ &= ~Bit(value);
  }
  constexpr void Clear() noexcept { bits_ = 0; }

  constexpr bool operator==(const BitContainerT&) const noexcept = default;

 private:
  static constexpr bool InRange(E value) noexcept { return int64_t(value) >= 0 && int64_t(value) < 64; }
  static constexpr uint64_t Bit(E value) noexcept { return uint64_t(1) << int(value); }

  uint64_t bits_ = 0;
};

// An ordered list; its Iterator walks it the way the database iterators do.
template <class T>
class ListT {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = typename std::vector<T>::iterator;

  // Walks a list: IsValid until past the end.
  class Iterator {
   public:
    explicit Iterator(const ListT& list) noexcept : list_(&list) {}
    bool IsValid() const noexcept { return pos_ < list_->size(); }
    Iterator& operator++() noexcept {
      ++pos_;
      return *this;
    }
    void Reset() noexcept { pos_ = 0; }
    const T& operator*() const { return (*list_)[pos_]; }
    const T* operator->() const { return &(*list_)[pos_]; }

   private:
    const ListT* list_;
    size_t pos_ = 0;
  };

  ListT() = default;
  ListT(std::initializer_list<T> items) : items_(items) {}
  explicit ListT(std::vector<T> items) : items_(std::move(items)) {}

  // ---- Getters ----
  size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  size_t GetCount() const noexcept { return items_.size(); }
  bool IsEmpty() const noexcept { return items_.empty(); }
  const T& operator[](size_t i) const { return items_[i]; }
  T& operator[](size_t i) { return items_[i]; }
  const T& front() const { return items_.front(); }
  const T& back() const { return items_.back(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  Iterator GetIterator() const noexcept { return Iterator(*this); }
  const std::vector<T>& Items() const noexcept { return items_; }

  // ---- Operations ----
  void push_back(T item) { items_.push_back(std::move(item)); }
  void Add(T item) { items_.push_back(std::move(item)); }
  void clear() noexcept { items_.clear(); }
  void Clear() noexcept { items_.clear(); }
  iterator erase(const_iterator pos) { return items_.erase(pos); }
  std::vector<T>& Items() noexcept { return items_; }

  bool operator==(const ListT&) const = default;

 private:
  std::vector<T> items_;
};

// One attribute of an object: name, value and level.
struct Attribute {
  String name;
  String value;
  EAttributeType type = eAttrType1;

  Attribute() = default;
  Attribute(String n, String v, EAttributeType t) : name(std::move(n)), value(std::move(v)), type(t) {}
  bool operator==(const Attribute&) const = default;
};

class LINTARA_API ListAttribute : public ListT<Attribute> {
 public:
  using ListT<Attribute>::ListT;

  // Leaves one entry per name, at the place of the first: with keepLast the
  // value and type of the last entry of that name (an occurrence entry after
  // the entry it overrides), else of the first. Names compare byte-wise, or
  // folding ASCII letter case with ignoreCase.
  void Unique(bool ignoreCase, bool keepLast);
};

// What searches and listings hand back.
struct BlockInfo {
  Index index;
  String name;
  bool operator==(const BlockInfo&) const = default;
};

struct GroupInfo {
  Index index;
  String name;
  EGroupType type = eGroupTypeSheet;
  Index owner;  // empty while the group has no owner
  bool operator==(const GroupInfo&) const = default;
};

// One view of a component: for a definition its own Index, for an instance
// found in a block the instance's Index.
struct CompViewInfo {
  String viewName;
  Index index;
  bool operator==(const CompViewInfo&) const = default;
};

// Components of one partition and name (instances: one entry per instance,
// named by its label).
struct CompInfo {
  String partitionName;
  String name;
  ListT<CompViewInfo> views;
  bool operator==(const CompInfo&) const = default;
};

struct SnapshotInfo {
  String database;  // the database file, as AttachSubClient takes it
  String name;
  GIndex gindex;
};

// How a client's connection waits; the first client to open a file decides.
// Every file is kept alike: SQLite's rollback journal, commits durable also
// across a power loss (synchronous FULL).
struct DatabaseOptions {
  // How long to wait for another process's write lock, then fail busy; 0:
  // the lock time-out (LockTimeoutMillis, pellan_locks.h). At most 60000.
  int32_t busyTimeoutMillis = 0;
  // A new (empty) file's tables are made by the first write, inside its
  // transaction, rather than by the open in a commit of their own: for an
  // open that writes at once (its snapshot), one commit less. Until then a
  // snapshot looked up is not found, and another read makes them first.
  bool tablesWithFirstWrite = false;
};

// What OpenPellan is given: the database file (text 1), the client's name
// (text 2) and whether a missing file is created.
class ProjectData {
 public:
  ProjectData() = default;
  ProjectData(String database, String client, bool create, DatabaseOptions options = {})
      : database_(std::move(database)), client_(std::move(client)), create_(create), options_(options) {}

  const String& GetDatabase() const noexcept { return database_; }
  const String& GetClientName() const noexcept { return client_; }
  bool GetCreate() const noexcept { return create_; }
  const DatabaseOptions& GetOptions() const noexcept { return options_; }

 private:
  String database_;
  String client_;
  bool create_ = false;
  DatabaseOptions options_;
};

}  // namespace Pellan
