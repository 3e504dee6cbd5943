// Identity of a design-database object: a 64-bit Index whose upper word holds
// the object's type code (8 bits) and a serial (24 bits) and whose lower word
// holds the number of the container the serial was drawn from. 0 is empty.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace Pellan {

// Type codes of database objects, as Index::GetType gives them.
enum EObjectType : int32_t {
  eObjNone = 0,
  eObjSnapshot = 1,
  eObjConfig = 2,
  eObjPath = 3,
  eObjComp = 7,  // component instance in a block
  eObjBlock = 8,
  eObjCompDefPin = 9,  // pin of a component definition
  eObjPin = 10,        // pin of a component instance
  eObjCompDef = 11,    // component definition
  eObjOccComp = 12,    // instance in a hierarchy path
  eObjOccPin = 13,
  eObjNet = 14,
  eObjFlatNet = 15,
  eObjBus = 16,
  eObjQrlNet = 55,  // graphical net of a block view
  eObjQrlLine = 56,
  eObjQrlRect = 57,
  eObjQrlArc = 58,
  eObjQrlCircle = 59,
  eObjQrlText = 60,
  eObjBlockView = 68,
  eObjGroup = 69,
  eObjCompView = 70,
};

class Index {
 public:
  static constexpr uint32_t kMaxSerial = 0xFFFFFF;

  constexpr Index() noexcept = default;
  constexpr explicit Index(uint64_t value) noexcept : value_(value) {}
  // The Index of a type, a serial (24 bits) and a container number.
  static constexpr Index Make(EObjectType type, uint32_t serial, uint32_t container) noexcept {
    return Index((uint64_t(uint32_t(type) & 0xFF) << 56) | (uint64_t(serial & kMaxSerial) << 32) | container);
  }

  constexpr bool IsEmpty() const noexcept { return value_ == 0; }
  constexpr uint64_t ToUInt64() const noexcept { return value_; }
  constexpr explicit operator uint64_t() const noexcept { return value_; }
  constexpr EObjectType GetType() const noexcept { return EObjectType(value_ >> 56); }
  constexpr uint32_t GetSerial() const noexcept { return uint32_t(value_ >> 32) & kMaxSerial; }
  constexpr uint32_t GetContainer() const noexcept { return uint32_t(value_); }
  // The two 32-bit words in memory order: the container number first.
  constexpr uint32_t GetFirstWord() const noexcept { return uint32_t(value_); }
  constexpr uint32_t GetSecondWord() const noexcept { return uint32_t(value_ >> 32); }

  constexpr auto operator<=>(const Index&) const noexcept = default;

 private:
  uint64_t value_ = 0;
};

// An Index made unique across database files: the file's own random number
// first, so that identities order by file and then by Index.
class GIndex {
 public:
  constexpr GIndex() noexcept = default;
  constexpr GIndex(uint64_t database, Index index) noexcept : database_(database), index_(index) {}

  constexpr uint64_t GetDatabase() const noexcept { return database_; }
  constexpr Index GetIndex() const noexcept { return index_; }
  constexpr bool IsEmpty() const noexcept { return database_ == 0 && index_.IsEmpty(); }

  constexpr auto operator<=>(const GIndex&) const noexcept = default;

 private:
  uint64_t database_ = 0;
  Index index_;
};

}  // namespace Pellan

// Indexes as keys of hashed containers.
template <>
struct std::hash<Pellan::Index> {
  size_t operator()(const Pellan::Index& i) const noexcept { return std::hash<uint64_t>()(i.ToUInt64()); }
};
