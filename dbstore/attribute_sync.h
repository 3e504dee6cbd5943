// Attribute synchronisation of a store: an attribute text of a sheet lives
// twice in the database, as an entry of its owner's attribute list (sheet
// group, component, pin, net or bus) and as display data in the sheet's
// view. These routines bring one owner's list in line with one text, write a
// new component's lists at once, take the entry of a removed text away and
// reflect a component's "Array Component" value in its database array.
//
// Everything here runs inside a store, on locks its jobs collected; database
// failures are thrown as Pellan::Result.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "dbstore/index_visitor.h"
#include "dbstore/store_jobs.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;
class bus;
class component;
class net;
class text;
struct connection;

namespace Qrl::Pellan {

// The value a text gives its entry; none removes the entry.
using AttributeValue = std::optional<std::string>;

// One text's entry in an owner's list. Matches are the entries named `name`
// (ignoring case) and, with `matchType`, of `type`. For type 3 the first
// match is the entry (read from and written to the owner's occurrence in the
// context's path); otherwise it is the first match whose display data in the
// sheet carries `id`, and matches without display data are stale. The entry
// gets `value`, goes when `value` is none (by RemoveAttribute when it was the
// only match), and stale entries go with any rewrite of the list; an
// unchanged value writes nothing. A missing entry is added first, or, when
// `rank` gives the text's place among its owner's texts of that name (from
// 0), at that place among the kept matches: entries of one name keep the
// order of their texts. An entry that goes or takes another value takes its
// display record along (records are keyed by value).
LINTARA_API void SyncGroupAttribute(const BlockContext& context,
                                    const ::Pellan::ContainerT<::Pellan::IGroup const>& group,
                                    ::Pellan::EAttributeType type, const std::string& name,
                                    const AttributeValue& value, int32_t id, bool matchType, int rank = -1);
LINTARA_API void SyncCompAttribute(const BlockContext& context, const ::Pellan::ContainerT<::Pellan::IComp const>& comp,
                                   ::Pellan::EAttributeType type, const std::string& name,
                                   const AttributeValue& value, int32_t id, bool matchType, int rank = -1);
LINTARA_API void SyncPinAttribute(const BlockContext& context, const ::Pellan::ContainerT<::Pellan::IPin const>& pin,
                                  ::Pellan::EAttributeType type, const std::string& name,
                                  const AttributeValue& value, int32_t id, bool matchType, int rank = -1);
// Display data of a net's entries is looked up in every sheet of the block.
LINTARA_API void SyncNetAttribute(const BlockContext& context, const ::Pellan::ContainerT<::Pellan::INet const>& net,
                                  ::Pellan::EAttributeType type, const std::string& name,
                                  const AttributeValue& value, int32_t id, bool matchType, int rank = -1);
LINTARA_API void SyncBusAttribute(const BlockContext& context, const ::Pellan::ContainerT<::Pellan::IBus const>& bus,
                                  ::Pellan::EAttributeType type, const std::string& name,
                                  const AttributeValue& value, int32_t id, bool matchType, int rank = -1);

// ---- Storing one attribute text (its owner is stored) ----
// A text without owner: the sheet group's entry (type 1), then its display
// data; `rank` as for the synchronisation (SheetAttributeRank).
LINTARA_API void StoreSheetAttribute(const BlockContext& context,
                                     const ::Pellan::ContainerT<::Pellan::IGroup const>& group, const text* t,
                                     int rank = -1);
// After a sheet attribute's store: the group's entries named `name` become
// the values of the sheet's attributes of that name in their order (in the
// places the old entries held), display records of values none of them holds
// go and every value is shown. A sheet read again numbers its texts anew, so
// the per-text steps of a store after a removal can take one text's entry for
// another's; this brings the whole name in line, and changes nothing when it
// already is.
LINTARA_API void ReconcileSheetAttributes(const BlockContext& context,
                                          const ::Pellan::ContainerT<::Pellan::IGroup const>& group,
                                          const block* sheet, const std::string& name);
// The place of an attribute among the attributes of its name (from 0): of
// its owner's texts (of the same pin of a component) in chain order, or of
// the sheet's attributes without owner in list order.
LINTARA_API int AttributeRank(const text* t);
LINTARA_API int SheetAttributeRank(const block* sheet, const text* t);
// A component's or ripper's text (one of a symbol pin goes to that pin's
// connection): own entry, occurrence entry when the path is valid, display
// data. "Array Component" of a component (not a ripper) syncs the array first.
LINTARA_API void StoreCompAttribute(const BlockContext& context, component* c, const text* t);
LINTARA_API void StorePinAttribute(const BlockContext& context, const connection* cn, const text* t);
// A net's text: the entry of the graphical net's database net, then display data.
LINTARA_API void StoreNetAttribute(const BlockContext& context, net* n, const text* t);
LINTARA_API void StoreBusAttribute(const BlockContext& context, bus* b, const text* t);

// ---- A component added in this store ----
// Every list at once: the own entries, the occurrence entries, the pins'
// entries and the display data (whose failures are ignored).
LINTARA_API void StoreNewCompAttributes(const BlockContext& context, component* c);

// The job of a new component's lists (second job list); locks nothing, the
// component has no Index when the job is made.
class LINTARA_API CompAttributesStoreJob final : public BlockJob {
 public:
  CompAttributesStoreJob(const BlockContext& context, component* c) : BlockJob(context), comp_(c) {}
  ~CompAttributesStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  component* comp_;
};

// ---- Arrays ----
// Label and count given: the component's array becomes label__0 ..
// label__(count-1); a component without array first gets its definition
// pins' connection capacities (failures there are ignored). Either empty:
// the array of a component whose type has the array bit is emptied.
LINTARA_API void SyncComponentArray(const BlockContext& context, const ::Pellan::Index& comp,
                                    const std::string& label, const std::string& count);
// The member names of a vector pin name (after bundle expansion, in the
// project's bracket style); a name beginning with "$" is its own member.
LINTARA_API void ExpandVectorName(const std::string& pinName, std::list<std::string>& names);

// ---- Removing the entry of a removed text ----
// Visits the owner's Index (group, graphical net, bus, pin or component) and
// removes the entry named `name` whose display data carries `id` (type 2
// and, for pins and components, type 3). A component that cannot be fetched
// is skipped; removing "Array Component" clears the array.
class LINTARA_API AttributeWriter : public IndexVisitor {
 public:
  AttributeWriter(const BlockContext& context, const text* removed, std::string name, int32_t id)
      : context_(context), removed_(removed), name_(std::move(name)), id_(id) {}
  ~AttributeWriter() override;

  void VisitGroup(::Pellan::Index index) override;
  void VisitQrlNet(::Pellan::Index index) override;
  void VisitBus(::Pellan::Index index) override;
  void VisitPin(::Pellan::Index index) override;
  void VisitComp(::Pellan::Index index) override;

  const text* GetRemovedText() const noexcept { return removed_; }

 private:
  const BlockContext& context_;
  const text* removed_;  // not owned; may be gone, never read
  std::string name_;
  int32_t id_;
};

// AttributeWriter(context, removed, name, id).Visit(owner).
LINTARA_API void RemoveAttributeEntry(const BlockContext& context, const ::Pellan::Index& owner, const text* removed,
                                      const std::string& name, int32_t id);

}  // namespace Qrl::Pellan
