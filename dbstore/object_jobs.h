// The store jobs of a sheet's graphics, labels and attribute texts. A new
// graphic is added to the sheet's view and gets its Index; a stored one has
// its record set. Labels and attributes are written through their owner,
// only once the owner is stored (a new owner's own job writes them).
#pragma once

#include "dbstore/store_jobs.h"
#include "dbstore/update_queue.h"
#include "model/core/object_visitor.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class arc;
class circle;
class net_comp_or_pin;
class simple_object;
class text;

namespace Qrl::Pellan {

// ---- Graphics ----
// CollectLocks adds the object's Index when it has one. A new line (type 0)
// is added as a line, any other line or box object as a rectangle.
class LINTARA_API LineStoreJob final : public BlockJob {
 public:
  LineStoreJob(const BlockContext& context, simple_object* line) : BlockJob(context), object_(line) {}
  ~LineStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  simple_object* object_;
};

class LINTARA_API BoxStoreJob final : public BlockJob {
 public:
  BoxStoreJob(const BlockContext& context, simple_object* box) : BlockJob(context), object_(box) {}
  ~BoxStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  simple_object* object_;
};

class LINTARA_API CircleStoreJob final : public BlockJob {
 public:
  CircleStoreJob(const BlockContext& context, circle* c) : BlockJob(context), object_(c) {}
  ~CircleStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  circle* object_;
};

class LINTARA_API ArcStoreJob final : public BlockJob {
 public:
  ArcStoreJob(const BlockContext& context, arc* a) : BlockJob(context), object_(a) {}
  ~ArcStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  arc* object_;
};

class LINTARA_API TextStoreJob final : public BlockJob {
 public:
  TextStoreJob(const BlockContext& context, text* t) : BlockJob(context), object_(t) {}
  ~TextStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  text* object_;
};

// What a label or attribute job locks: nothing without owner or for an
// owner without Index; a component text of a symbol pin the pin's
// connection; otherwise the owner.
LINTARA_API void CollectOwnerLock(const text* t, IndexSet* locks);

// ---- Labels ----
// Writes one label through its stored owner: a component's or bus's
// database label (only when it differs) and display record; a net's label
// record inside its graphical net's record (only when it differs). The
// visitor borrows its job's context: a large sheet has a job per text, and
// one copy of the context each is enough.
class LINTARA_API LabelStoreVisitor : public ObjectVisitor {
 public:
  LabelStoreVisitor(const BlockContext& context, const text* label) : context_(context), label_(label) {}
  ~LabelStoreVisitor() override;
  using ObjectVisitor::VisitBus;
  using ObjectVisitor::VisitComponent;
  using ObjectVisitor::VisitNet;
  void VisitNet(net* n) override;
  void VisitBus(bus* b) override;
  void VisitComponent(component* c) override;

 private:
  const BlockContext& context_;
  const text* label_;
};

class LINTARA_API LabelStoreJob final : public BlockJob {
 public:
  // Made before any job of its store runs: what is new then is known.
  LabelStoreJob(const BlockContext& context, text* label);
  ~LabelStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  LabelStoreVisitor visitor_;
  text* label_;
  // The label of a net that had no Index when the job was made: the net's
  // own job writes it with the net's record, so there is nothing left to do.
  bool writtenByOwner_ = false;
};

// ---- Attributes ----
// Stores one attribute text through its stored owner (net, bus, component,
// ripper): the owner's list entry and the display data. The visitor borrows
// its job's context, as the label's does.
class LINTARA_API AttributeStoreVisitor : public ObjectVisitor {
 public:
  AttributeStoreVisitor(const BlockContext& context, const text* attribute)
      : context_(context), attribute_(attribute) {}
  ~AttributeStoreVisitor() override;
  using ObjectVisitor::VisitBus;
  using ObjectVisitor::VisitComponent;
  using ObjectVisitor::VisitNet;
  using ObjectVisitor::VisitRipper;
  void VisitNet(net* n) override;
  void VisitBus(bus* b) override;
  void VisitComponent(component* c) override;
  void VisitRipper(ripper* r) override;

 private:
  const BlockContext& context_;
  const text* attribute_;
};

class LINTARA_API AttributeStoreJob : public BlockJob {
 public:
  AttributeStoreJob(const BlockContext& context, text* attribute)
      : BlockJob(context), visitor_(context_, attribute), attribute_(attribute) {}
  ~AttributeStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 protected:
  AttributeStoreVisitor visitor_;
  text* attribute_;
};

// An attribute text without owner: an attribute of the sheet's group. The
// group is locked by the store (a sheet attribute marks the sheet changed).
// `sheet`, the block it is an attribute of, places a new entry among the
// entries of its name (none: first).
class LINTARA_API SheetAttributeStoreJob final : public AttributeStoreJob {
 public:
  SheetAttributeStoreJob(const BlockContext& context, text* attribute,
                         ::Pellan::ContainerT<::Pellan::IGroup const> group, const block* sheet = nullptr)
      : AttributeStoreJob(context, attribute), group_(std::move(group)), sheet_(sheet) {}
  ~SheetAttributeStoreJob() override;
  void CollectLocks(IndexSet*) override {}
  void Execute() override;

 private:
  ::Pellan::ContainerT<::Pellan::IGroup const> group_;
  const block* sheet_;
};

// The maker of the jobs above (registered with the store at load time):
// graphics and labels go to the first list, attributes to the second; a
// sheet attribute raises the sheet's changed and sheet-store flags.
class LINTARA_API ObjectJobMaker final : public StoreJobMaker {
 public:
  void VisitObject(SheetStoreVisitor& visitor, VisitPass pass, object* o) override;
};
// The registered maker.
LINTARA_API StoreJobMaker& GetObjectJobMaker();

}  // namespace Qrl::Pellan
