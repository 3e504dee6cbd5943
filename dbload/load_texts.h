// Attribute and label texts of objects loaded from the design database: the
// stored attribute lists and their display records become attribute texts
// (type 6) and label texts (type 8), which sinks place with their owner (a
// component, a pin, a net or bus segment, or none for sheet and symbol
// attributes). Texts are collected in a placement table and reach their owner
// and the block only in AttachCollectedTexts, after every converter of one
// owner ran; the table owns them until then, so a failure leaks nothing.
//
// Entry points for the loaders: LoadCompAttributeTexts, LoadNetAttributeTexts,
// LoadBusAttributeTexts (sheet loader), LoadSheetAttributes with a
// SheetTextSink (sheet attributes), the symbol converters with an
// ObjectTextSink or SheetTextSink (symbol loader). Nothing is written to the
// database here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbload/symbol_loader.h"
#include "model/core/text.h"
#include "platform/db/pellan_access.h"

class block;
class component;
class net;
class net_comp_or_pin;
class pin;

namespace Qrl {
class IContentsFilter;
}

namespace Qrl::Pellan {
class ErrorCounter;
}

namespace Qrl::Pellan::DataModel {

// ---- Placement table ----

// The texts of one load call with their places: owner (null: none) and item
// (a net segment or a symbol pin; null: none). Entries keep the order in which
// texts were recorded; recording a text again replaces its place. The table
// owns every text until AttachCollectedTexts hands it to the block; texts still
// held (dropped or never attached) are destroyed with the table.
class PlacementTable {
 public:
  struct Entry {
    std::unique_ptr<text> t;
    net_comp_or_pin* owner = nullptr;
    void* item = nullptr;
    bool dropped = false;
  };

  PlacementTable() = default;
  PlacementTable(const PlacementTable&) = delete;
  PlacementTable& operator=(const PlacementTable&) = delete;

  // Takes the text over (when not held yet) and records its place.
  void Record(text* t, net_comp_or_pin* owner, void* item);
  // Takes the text over and marks it as placed nowhere: it is destroyed with
  // the table and never attached.
  void Drop(text* t);
  bool Holds(const text* t) const;

  std::vector<Entry>& Entries() noexcept { return entries_; }
  // Destroys every text still held.
  void Clear() noexcept {
    entries_.clear();
    positions_.clear();
  }
  size_t size() const noexcept { return entries_.size(); }

 private:
  Entry& Slot(text* t);

  // A table mostly holds one owner's few texts: up to this many are found by
  // a walk of the entries; past it they are indexed (in `positions_`).
  static constexpr size_t kWalked = 16;
  std::vector<Entry> entries_;
  std::unordered_map<const text*, size_t> positions_;
};

// Attaches every placed text of the table: appended at the end of its owner's
// chain (owner set) when it has one, its item set, the block's attribute-id
// counter raised to its attribute id when that is not -1, and the text
// appended at the end of the block's object list. The table is emptied;
// dropped texts are destroyed.
void AttachCollectedTexts(block* b, PlacementTable& table);

// ---- Sinks ----

// Where the converters hand each text they make.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // The text belongs to the sink's fixed owner and is tied to the item.
  virtual void AttachWithItem(text* t, void* item, ErrorCounter& errors) = 0;
  // The text's owner is found from the segment reference, or is fixed.
  virtual void AttachAt(text* t, int32_t reference, ErrorCounter& errors) = 0;
  // The owner's symbol block when the owner is a component, else null.
  virtual block* OwnerSymbol() const = 0;
};

// Sheet and symbol attributes: no owner, no item. AttachWithItem drops the text.
class SheetTextSink : public TextSink {
 public:
  explicit SheetTextSink(PlacementTable& table) : table_(table) {}
  void AttachWithItem(text* t, void* item, ErrorCounter& errors) override;
  void AttachAt(text* t, int32_t reference, ErrorCounter& errors) override;
  block* OwnerSymbol() const override { return nullptr; }

 private:
  PlacementTable& table_;
};

// Net and bus texts: the segment reference names the owner and the segment
// (its ordinal along the chain). The owner is the first of the given nets
// (the drawings of the one database net or bus whose texts are read) whose
// id has the reference's 16 id bits, so ids past 16 bits load too; without
// nets given, the net or bus of the block with that object id (found through
// the block's id index). An unknown net drops the text silently; a chain too
// short drops it with message 12001 (the net's label and the text).
// AttachWithItem drops the text.
class NetTextSink : public TextSink {
 public:
  NetTextSink(block* b, PlacementTable& table, std::vector<net*> owners = {})
      : block_(b), table_(table), owners_(std::move(owners)) {}
  void AttachWithItem(text* t, void* item, ErrorCounter& errors) override;
  void AttachAt(text* t, int32_t reference, ErrorCounter& errors) override;
  block* OwnerSymbol() const override { return nullptr; }

 private:
  net* Owner(int32_t reference) const;

  block* block_;
  PlacementTable& table_;
  std::vector<net*> owners_;
};

// Texts of one fixed owner (a component or a pin).
class ObjectTextSink : public TextSink {
 public:
  ObjectTextSink(net_comp_or_pin* owner, PlacementTable& table) : owner_(owner), table_(table) {}
  void AttachWithItem(text* t, void* item, ErrorCounter& errors) override;
  void AttachAt(text* t, int32_t reference, ErrorCounter& errors) override;
  block* OwnerSymbol() const override;

 private:
  net_comp_or_pin* owner_;
  PlacementTable& table_;
};

// ---- Converters ----

// The texts made for each stored attribute name of one owner; the own-value
// pass fills it and the occurrence pass adds values to the texts it holds.
using NameTable = std::map<std::string, std::vector<text*>>;

// What the converters of one owner share besides the owner and its list.
struct AttributeTextArgs {
  text::attributeType_e valueSet = text::attOwn;  // which value the stored values become
  NameTable* names = nullptr;                     // required
  TextSink* sink = nullptr;                       // required
  ErrorCounter* errors = nullptr;                 // required
  Qrl::IContentsFilter* filter = nullptr;         // component attributes only
  ::Pellan::Index instance;                       // the filter's component
  // Default place of an attribute without display record; -1: none (no text).
  int32_t x = -1;
  int32_t y = -1;
  pin* item = nullptr;  // pin attributes: the symbol pin
};

// Each makes the texts of an attribute list (see AttributeTextArgs). Components,
// pins, nets and buses skip system (property type 4) names and level-1 entries,
// and level-2 entries in the occurrence pass; symbols skip system names only;
// sheet attributes are all taken. Display records come from the sheet's view
// (or the symbol's component view); a record that cannot be read gives a
// default text at (x, y), or none when either is -1.
void ConvertCompAttributes(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                           const ::Pellan::ContainerT<::Pellan::IComp const>& comp,
                           const ::Pellan::ListAttribute& attributes, AttributeTextArgs& args);
void ConvertPinAttributes(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                          const ::Pellan::ContainerT<::Pellan::IPin const>& pin,
                          const ::Pellan::ListAttribute& attributes, AttributeTextArgs& args);
void ConvertBusAttributes(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                          const ::Pellan::ContainerT<::Pellan::IBus const>& bus,
                          const ::Pellan::ListAttribute& attributes, AttributeTextArgs& args);
void ConvertNetAttributes(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                          const ::Pellan::ContainerT<::Pellan::INet const>& net,
                          const ::Pellan::ListAttribute& attributes, AttributeTextArgs& args);
void LoadSheetAttributes(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                         const ::Pellan::ContainerT<::Pellan::IGroup const>& group,
                         const ::Pellan::ListAttribute& attributes, AttributeTextArgs& args);
void ConvertSymbolAttributes(const ::Pellan::ContainerT<::Pellan::ICompViewQrl const>& view,
                             const ::Pellan::ListAttribute& attributes, AttributeTextArgs& args);
void ConvertSymbolPinAttributes(const ::Pellan::ContainerT<::Pellan::ICompViewQrl const>& view,
                                const ::Pellan::ContainerT<::Pellan::IPin const>& pin,
                                const ::Pellan::ListAttribute& attributes, AttributeTextArgs& args);

// ---- Labels ----

// The label record of a component or bus in the view; a record standing for
// no label (visibility -1) answers a failed result.
::Pellan::Result FindCompLabel(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                               const ::Pellan::ContainerT<::Pellan::IComp const>& comp, ::Pellan::LabelDataQrl& data);
::Pellan::Result FindBusLabel(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                              const ::Pellan::ContainerT<::Pellan::IBus const>& bus, ::Pellan::LabelDataQrl& data);
// When the label exists: a label text valued with the object's label (a
// throwing call), handed to the sink's AttachAt with the record's reference.
void LoadCompLabel(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                   const ::Pellan::ContainerT<::Pellan::IComp const>& comp, TextSink& sink, ErrorCounter& errors);
void LoadBusLabel(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                  const ::Pellan::ContainerT<::Pellan::IBus const>& bus, TextSink& sink, ErrorCounter& errors);

// ---- Texts of loaded objects ----

// The database handles of the sheet being loaded.
struct SheetHandles {
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot;
  ::Pellan::ContainerT<::Pellan::IPath const> path;  // may be empty (occurrences are then the objects)
  ::Pellan::ContainerT<::Pellan::IBlockViewQrl const> view;
};

// The label, attribute and pin attribute texts of a placed component M made
// from C (a ripper included), attached to M: the label, C's own values (the
// filter may override them for the instance), then the occurrence values of
// C's instance in the path (not for rippers); for each connection of M with
// an Index, the pin's own and occurrence values, with the symbol pin as item.
// Failures of the throwing calls are thrown (the texts made are destroyed).
// `pins`, when given, is C's pins as SetPinInstanceIndexes listed them.
void LoadCompAttributeTexts(block* b, const SheetHandles& sheet, const ::Pellan::ContainerT<::Pellan::IComp const>& comp,
                            component* m, Qrl::IContentsFilter* filter, const ::Pellan::Index& instance,
                            ErrorCounter& errors, const ListedPins* pins = nullptr);
// A net's label texts (one per (name, label record) of its graphical nets
// whose segment reference is not -1) and attribute texts, placed on the
// segments their references name.
// `drawings` are the in-memory nets loaded from the net's graphical nets
// (none: found by id in the block).
using NetLabelList = std::vector<std::pair<std::string, ::Pellan::LabelDataQrl>>;
void LoadNetAttributeTexts(block* b, const SheetHandles& sheet, const ::Pellan::ContainerT<::Pellan::INet const>& net,
                           const NetLabelList& labels, ErrorCounter& errors, std::vector<::net*> drawings = {});
// A bus's label and attribute texts, placed on the segments their references
// name (on `loaded`, the in-memory bus, when given).
void LoadBusAttributeTexts(block* b, const SheetHandles& sheet, const ::Pellan::ContainerT<::Pellan::IBus const>& bus,
                           ErrorCounter& errors, ::net* loaded = nullptr);
// The sheet group's attribute texts (its list read by a throwing call), every
// one taken, placed without owner at (0, 0) when it has no display record.
void LoadSheetAttributeTexts(block* b, const SheetHandles& sheet,
                             const ::Pellan::ContainerT<::Pellan::IGroup const>& group, ErrorCounter& errors);

}  // namespace Qrl::Pellan::DataModel
