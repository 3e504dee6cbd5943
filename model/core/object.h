// The root of every schematic object: type code, flags, id within its block,
// database index, colour and line thickness, and the virtual operations.
#pragma once

#include <cstdint>
#include <memory>

#include "model/core/object_id.h"
#include "platform/db/pellan_index.h"
#include "runtime/export.h"

class block;
class IIndexGenerator;
class IRelations;
class ObjectList;
class object;

// Object type codes. Where a rule names the net code, a wire counts as a net.
enum ObjectType : int8_t {
  OBJ_LINE = 0,
  OBJ_BOX = 1,
  OBJ_TEXT = 2,
  OBJ_CIRCLE = 3,
  OBJ_ARC = 4,
  OBJ_NET = 5,  // also a bus
  OBJ_ATTRIBUTE = 6,
  OBJ_COMPONENT = 7,  // also a ripper
  OBJ_LABEL = 8,
  OBJ_PIN = 9,
  OBJ_WIRE = 10,
};

// An entry of a block's object list (ObjectList). Every object carries one
// for the first list that holds it; further entries are allocated apart.
struct ObjectLink {
  ObjectLink* prev = nullptr;  // null while the entry stands in no list
  ObjectLink* next = nullptr;
  object* obj = nullptr;
};

// The type code with a wire read as a net.
constexpr int NetReadType(int type) noexcept { return type == OBJ_WIRE ? OBJ_NET : type; }

class LINTARA_API object {
 public:
  using Id = Qrl::Core::Id;

  // Flag word: bits 0-4 fill style, 5-7 line style, 8 selected, 9-11 flags of
  // the host (kept, copied and compared only); bits 12-31 carry nothing.
  static constexpr uint32_t kFillMask = 0x1Fu;
  static constexpr uint32_t kLineMask = 0xE0u;
  static constexpr uint32_t kSelectedBit = 1u << 8;
  static constexpr uint32_t kCopiedFlags = 0xFFFu;    // bits 0-11
  static constexpr uint32_t kComparedFlags = 0xFFFu;  // styles and bits 8-11
  static constexpr uint32_t kDefaultColor = 0xFFFFFFFFu;

  // ---- Construction ----
  // Id -1, empty index, default colour; fill style, line style and thickness
  // from the configured display data of the object kind of the type code.
  explicit object(int8_t type);
  // Copy the members CopyState copies; the copy stands in no block list.
  object(const object& other);
  object& operator=(const object& other);
  // Leaves every block list that holds it (it never stays behind dangling);
  // the subclasses detach their other links first.
  virtual ~object();

  // ---- Virtual operations ----
  virtual void ClearIndices();
  virtual bool Updatable() const;
  // Registers this object with the block's update queue.
  virtual void RegisterUpdate(block* b);
  // A new object of the same class carrying this one's state; null here.
  virtual object* CloneObject() const;
  // The links of this object as ids, to re-apply after a copy; null here.
  virtual std::unique_ptr<IRelations> GetRelations();
  virtual void RegenerateIndices(IIndexGenerator& generator);
  virtual bool IsInsideBlockExtractArea() const = 0;
  virtual void ClearRelations();

  // ---- Identity ----
  int8_t GetType() const noexcept { return type_; }
  void SetType(int8_t type);
  Id GetId() const noexcept { return id_; }
  void SetId(Id id);
  const Pellan::Index& GetIndex() const noexcept { return index_; }
  void SetIndex(const Pellan::Index& index) noexcept { index_ = index; }

  // ---- Flags ----
  uint32_t GetFlags() const noexcept { return flags_; }
  void SetFlags(uint32_t flags) noexcept { flags_ = flags; }
  int GetFillStyle() const noexcept { return static_cast<int>(flags_ & kFillMask); }
  void SetFillStyle(int style) noexcept;
  int GetLineStyle() const noexcept { return static_cast<int>((flags_ & kLineMask) >> 5); }
  void SetLineStyle(int style) noexcept;
  bool IsSelected() const noexcept { return (flags_ & kSelectedBit) != 0; }
  void SetSelected(bool selected) noexcept { SetFlagBit(8, selected); }
  bool GetFlagBit(int bit) const noexcept { return bit >= 0 && bit < 32 && ((flags_ >> bit) & 1u) != 0; }
  void SetFlagBit(int bit, bool on) noexcept;

  // ---- Colour and thickness ----
  void SetColor(unsigned long color) noexcept { color_ = static_cast<uint32_t>(color); }
  void SetDefaultColor() noexcept { color_ = kDefaultColor; }
  bool IsColorDefault() const noexcept { return color_ == kDefaultColor; }
  uint32_t GetOwnColor() const noexcept { return color_; }
  // The colour to display or print with (0x00BBGGRR), from the settings at
  // every call: the print colour while printing, else the own colour, else the
  // configured colour of the object kind.
  uint32_t GetColor() const;
  void SetThickness(int thickness) noexcept { thickness_ = thickness; }
  int GetThickness() const noexcept { return thickness_; }

  // ---- Naming stamp ----
  // Counts every change that can rename a pin or regroup its peers (a text's
  // value, style, owner or chain link; a type or id; a pin's flags), so that
  // what is built from pin names across calls knows when it is stale.
  static uint64_t NamingStamp() noexcept { return namingStamp_; }

  // ---- Copying and comparison ----
  // Type code, flag bits 0-11, id, index, colour and thickness.
  void CopyState(const object& other);
  // Equal styles, flag bits 8-11, colour and thickness (type, id and index
  // take no part).
  bool operator==(const object& other) const;

 protected:
  static void TouchNaming() noexcept { ++namingStamp_; }

 private:
  friend class ObjectList;

  static uint64_t namingStamp_;

  uint32_t flags_ = 0;
  Id id_;
  Pellan::Index index_;
  uint32_t color_ = kDefaultColor;
  int32_t thickness_ = 0;
  ObjectList* list_ = nullptr;  // the first block list that holds this object
  ObjectLink link_{nullptr, nullptr, this};  // its entry there, while used
  int8_t type_;
  bool moreLists_ = false;  // further lists hold it (ObjectList keeps them)
};

// True for a net object (type 5) whose IsBus answers true.
LINTARA_API bool IsBusObject(const object* o);
