// Store jobs of graphics, labels and attribute texts, and their maker.
#include "dbstore/object_jobs.h"

#include "dbload/attribute_copy.h"
#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbstore/attribute_sync.h"
#include "dbstore/object_holder.h"
#include "model/buses/bus.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/rippers/ripper.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::MutableContainerT;
using ::Pellan::ThrowIfFailed;
namespace FromQrl = ::Qrl::Pellan::DataModel::DataConverters::FromQrl;

namespace {

// An empty Index means the object has no database record yet, so there is nothing to lock. The
// jobs below then take their adding path, and CollectOwnerLock relies on the same rule for owners
// that are still new.
void AddOwnIndex(const object* o, IndexSet* locks) {
  if (!o->GetIndex().IsEmpty()) locks->insert(o->GetIndex());
}

// Gives a new object its Index through the store's journal, so a rollback
// takes it back.
void GiveIndex(const BlockContext& context, object* o, const Index& index) {
  // With a journal the change of Index can be undone. Without one it is set directly and nothing
  // here can take it back.
  if (context.journal != nullptr) {
    context.journal->SetIndex(o, index);
  } else {
    o->SetIndex(index);
  }
}

// Overwrites the whole record without comparing it first. The object must have an Index, which the
// callers check, and H must be the interface whose SetData takes this record.
template <class H, class R>
void SetStored(const BlockContext& context, const object* o, const R& record) {
  ThrowIfFailed(context.holder->GetMutable<H>(o->GetIndex())->SetData(record));
}

// The add method is passed as a member pointer, so one template serves lines, rectangles, circles,
// arcs and texts. The new database object's Index is read back and given to the model object,
// which from then on counts as stored. If the add fails, the throw comes before GiveIndex and the
// object stays new.
template <class H, class R>
void AddNew(const BlockContext& context, object* o, const R& record,
            ::Pellan::Result (::Pellan::IViewQrl::*add)(MutableContainerT<H>&, const R&)) {
  MutableContainerT<H> added;
  ThrowIfFailed(((**context.lockedView).*add)(added, record));
  GiveIndex(context, o, ThrowingCall(ContainerT<H const>(added), &::Pellan::IObject::GetIndex));
}

// Lines and boxes share one form for new objects: the type decides.
void AddLineOrBox(const BlockContext& context, simple_object* o) {
  if (o->GetType() == OBJ_LINE) {
    AddNew(context, o, FromQrl::CreateLineData(o), &::Pellan::IViewQrl::AddLine);
  } else {
    AddNew(context, o, FromQrl::CreateBoxData(o), &::Pellan::IViewQrl::AddRectangle);
  }
}

}  // namespace

// ---- Graphics ----

LineStoreJob::~LineStoreJob() = default;
void LineStoreJob::CollectLocks(IndexSet* locks) { AddOwnIndex(object_, locks); }
void LineStoreJob::Execute() {
  // An empty Index selects adding, a filled one overwriting. The choice is made when the job runs,
  // and the other graphics jobs below follow the same pattern.
  if (object_->GetIndex().IsEmpty()) return AddLineOrBox(context_, object_);
  SetStored<::Pellan::ILineQrl>(context_, object_, FromQrl::CreateLineData(object_));
}

BoxStoreJob::~BoxStoreJob() = default;
void BoxStoreJob::CollectLocks(IndexSet* locks) { AddOwnIndex(object_, locks); }
void BoxStoreJob::Execute() {
  if (object_->GetIndex().IsEmpty()) return AddLineOrBox(context_, object_);
  SetStored<::Pellan::IRectQrl>(context_, object_, FromQrl::CreateBoxData(object_));
}

CircleStoreJob::~CircleStoreJob() = default;
void CircleStoreJob::CollectLocks(IndexSet* locks) { AddOwnIndex(object_, locks); }
void CircleStoreJob::Execute() {
  if (object_->GetIndex().IsEmpty())
    return AddNew(context_, object_, FromQrl::CreateCircleData(object_), &::Pellan::IViewQrl::AddCircle);
  SetStored<::Pellan::ICircleQrl>(context_, object_, FromQrl::CreateCircleData(object_));
}

ArcStoreJob::~ArcStoreJob() = default;
void ArcStoreJob::CollectLocks(IndexSet* locks) { AddOwnIndex(object_, locks); }
void ArcStoreJob::Execute() {
  if (object_->GetIndex().IsEmpty())
    return AddNew(context_, object_, FromQrl::CreateArcData(object_), &::Pellan::IViewQrl::AddArc);
  SetStored<::Pellan::IArcQrl>(context_, object_, FromQrl::CreateArcData(object_));
}

TextStoreJob::~TextStoreJob() = default;
void TextStoreJob::CollectLocks(IndexSet* locks) { AddOwnIndex(object_, locks); }
void TextStoreJob::Execute() {
  if (object_->GetIndex().IsEmpty())
    return AddNew(context_, object_, FromQrl::CreateTextData(object_), &::Pellan::IViewQrl::AddText);
  SetStored<::Pellan::ITextQrl>(context_, object_, FromQrl::CreateTextData(object_));
}

// ---- Owners ----

namespace {

// The connection of the component's symbol pin the text is attached to, or null.
const connection* PinConnection(const text* t) {
  const net_comp_or_pin* owner = t->GetOwner();
  // The null test has to come before GetType, and the type test before the cast to component
  // below. A text without a sub-object is attached to the component itself, so it has no pin
  // connection to look for.
  if (owner == nullptr || owner->GetType() != OBJ_COMPONENT || t->GetSubObject() == nullptr) return nullptr;
  for (const connection* c = static_cast<const component*>(owner)->GetConnections(); c != nullptr; c = c->next)
    if (static_cast<const void*>(c->p) == t->GetSubObject()) return c;
  return nullptr;
}

bool OwnerStored(const text* t) { return t->GetOwner() != nullptr && !t->GetOwner()->GetIndex().IsEmpty(); }

}  // namespace

// For a text on a pin whose connection has an Index, that Index alone is locked and the component
// is not. A text on the component itself locks the component.
void CollectOwnerLock(const text* t, IndexSet* locks) {
  const net_comp_or_pin* owner = t->GetOwner();
  if (owner == nullptr) return;
  if (owner->GetType() == OBJ_COMPONENT && t->GetSubObject() != nullptr) {
    if (const connection* c = PinConnection(t); c != nullptr && !c->GetIndex().IsEmpty())
      locks->insert(c->GetIndex());
    // Returns even when no connection was found or it has no Index, so a pin text does not fall
    // back to locking its component.
    return;
  }
  AddOwnIndex(owner, locks);
}

// ---- Labels ----

LabelStoreVisitor::~LabelStoreVisitor() = default;

void LabelStoreVisitor::VisitComponent(component* c) {
  // A label of one of the symbol's pins is no label of the component; the
  // sheet's view has no pin label records to write it to.
  if (label_->GetSubObject() != nullptr) return;
  MutableContainerT<::Pellan::IComp>& locked = context_.holder->GetMutable<::Pellan::IComp>(c->GetIndex());
  const std::string& text = label_->GetString();
  // The comparison covers the text alone. When it is equal, SetLabel is skipped, but the display
  // record below is still written, because nothing here tells whether that record changed.
  if (ThrowingCall(ContainerT<::Pellan::IComp const>(locked), &::Pellan::IComp::GetLabel) != text)
    ThrowIfFailed(locked->SetLabel(text));
  ThrowIfFailed((*context_.lockedView)->SetCompLabel(locked, FromQrl::CreateLabelData(label_)));
}

void LabelStoreVisitor::VisitBus(bus* b) {
  MutableContainerT<::Pellan::IBus>& locked = context_.holder->GetMutable<::Pellan::IBus>(b->GetIndex());
  const std::string& text = label_->GetString();
  if (ThrowingCall(ContainerT<::Pellan::IBus const>(locked), &::Pellan::IBus::GetLabel) != text)
    ThrowIfFailed(locked->SetLabel(text));
  ThrowIfFailed((*context_.lockedView)->SetBusLabel(locked, FromQrl::CreateLabelData(label_)));
}

// A net keeps its label inside its graphical record, so this is a read, change and write back of
// the whole record. Just the label field is replaced; everything else goes back as it was read.
void LabelStoreVisitor::VisitNet(net* n) {
  MutableContainerT<::Pellan::INetQrl>& locked = context_.holder->GetMutable<::Pellan::INetQrl>(n->GetIndex());
  ::Pellan::NetDataQrl data = ThrowingCall(ContainerT<::Pellan::INetQrl const>(locked), &::Pellan::INetQrl::GetData);
  const ::Pellan::LabelDataQrl label = FromQrl::CreateLabelData(label_);
  if (data.label == label) return;
  data.label = label;
  ThrowIfFailed(locked->SetData(data));
}

// The visitor is bound to the job's own context_ and not to the constructor's parameter, since it
// keeps a reference that must still be valid when Execute runs.
LabelStoreJob::LabelStoreJob(const BlockContext& context, text* label)
    : BlockJob(context), visitor_(context_, label), label_(label) {
  // A new net's job writes the label its record shows (BuildNetData). A net
  // with more labels has each written here in turn, as before (the last
  // differing one stays); so is a new component's or bus's.
  const net_comp_or_pin* owner = label->GetOwner();
  // This must be settled in the constructor. By the time Execute runs, the net's own job may have
  // given the net an Index, and OwnerStored could no longer tell that the net was new.
  if (owner == nullptr || owner->GetType() != OBJ_NET || IsBusObject(owner) || !owner->GetIndex().IsEmpty() ||
      owner->GetLabelStruct() != label)
    return;
  // One other label on the net is enough to leave the flag false. With a single label A the flag
  // becomes true and this job does nothing; with A and B both jobs keep it false and write their
  // label if the net is stored by then.
  for (const text* t = owner->GetFirstText(); t != nullptr; t = t->GetNext())
    if (t->GetType() == OBJ_LABEL && t != label) return;
  writtenByOwner_ = true;
}

LabelStoreJob::~LabelStoreJob() = default;
void LabelStoreJob::CollectLocks(IndexSet* locks) { CollectOwnerLock(label_, locks); }
// The owner's Index is tested at run time, so an owner that got its Index from an earlier job of
// the same store passes the test.
void LabelStoreJob::Execute() {
  // An owner without Index is new: its own job writes the label with it.
  if (!writtenByOwner_ && OwnerStored(label_)) visitor_.Visit(static_cast<object*>(label_->GetOwner()));
}

// ---- Attributes ----

AttributeStoreVisitor::~AttributeStoreVisitor() = default;
void AttributeStoreVisitor::VisitNet(net* n) { StoreNetAttribute(context_, n, attribute_); }
void AttributeStoreVisitor::VisitBus(bus* b) { StoreBusAttribute(context_, b, attribute_); }
void AttributeStoreVisitor::VisitComponent(component* c) { StoreCompAttribute(context_, c, attribute_); }
// A ripper is stored through the same routine as a component. In the database it is a component
// object too, which is why removal has to ask IsRipperComp.
void AttributeStoreVisitor::VisitRipper(ripper* r) { StoreCompAttribute(context_, r, attribute_); }

AttributeStoreJob::~AttributeStoreJob() = default;
void AttributeStoreJob::CollectLocks(IndexSet* locks) { CollectOwnerLock(attribute_, locks); }
void AttributeStoreJob::Execute() {
  if (OwnerStored(attribute_)) visitor_.Visit(static_cast<object*>(attribute_->GetOwner()));
}

SheetAttributeStoreJob::~SheetAttributeStoreJob() = default;
void SheetAttributeStoreJob::Execute() {
  // Without a sheet the rank is -1, which places a new entry first, and the reconciling step below
  // is skipped because it needs the sheet. With a sheet, the attribute is stored before the
  // sheet's entries of its name are reconciled.
  StoreSheetAttribute(context_, group_, attribute_, sheet_ != nullptr ? SheetAttributeRank(sheet_, attribute_) : -1);
  if (sheet_ != nullptr) ReconcileSheetAttributes(context_, group_, sheet_, GetTextValue(*attribute_));
}

// ---- The maker ----

void ObjectJobMaker::VisitObject(SheetStoreVisitor& visitor, VisitPass pass, object* o) {
  // Acting in a single pass keeps an object that is visited in several passes from getting several
  // jobs.
  if (pass != VisitPass::kTextsGraphics) return;
  switch (o->GetType()) {
    case OBJ_LINE:
      visitor.AddFirstJob(std::make_unique<LineStoreJob>(visitor.MakeBlockContext(), static_cast<simple_object*>(o)));
      break;
    case OBJ_BOX:
      visitor.AddFirstJob(std::make_unique<BoxStoreJob>(visitor.MakeBlockContext(), static_cast<simple_object*>(o)));
      break;
    case OBJ_TEXT:
      visitor.AddFirstJob(std::make_unique<TextStoreJob>(visitor.MakeBlockContext(), static_cast<text*>(o)));
      break;
    case OBJ_CIRCLE:
      visitor.AddFirstJob(std::make_unique<CircleStoreJob>(visitor.MakeBlockContext(), static_cast<circle*>(o)));
      break;
    case OBJ_ARC:
      visitor.AddFirstJob(std::make_unique<ArcStoreJob>(visitor.MakeBlockContext(), static_cast<arc*>(o)));
      break;
    case OBJ_LABEL:
      visitor.AddFirstJob(std::make_unique<LabelStoreJob>(visitor.MakeBlockContext(), static_cast<text*>(o)));
      break;
    case OBJ_ATTRIBUTE: {
      auto* t = static_cast<text*>(o);
      // The owner decides the job: an owned attribute is written through its owner, while one
      // without an owner belongs to the sheet's group.
      if (t->GetOwner() != nullptr) {
        visitor.AddSecondJob(std::make_unique<AttributeStoreJob>(visitor.MakeBlockContext(), t));
      } else {
        visitor.AddSecondJob(
            std::make_unique<SheetAttributeStoreJob>(visitor.MakeBlockContext(), t, visitor.GetGroup(),
                                                     visitor.GetBlock()));
        // SheetAttributeStoreJob names no locks of its own, so this mark is what tells the store
        // that the sheet and its group are changed.
        visitor.MarkSheetStore();
      }
      break;
    }
    // Other types, such as nets and components, get no job from this maker.
    default:
      break;
  }
}

StoreJobMaker& GetObjectJobMaker() {
  // Created on first use, so the registration below can call this during static initialization. As
  // it is not deleted, the pointer held by the maker list stays valid through process exit.
  static ObjectJobMaker* maker = new ObjectJobMaker;  // lives as long as the process
  return *maker;
}

namespace {

// The variable exists to run the registration at load time; its value carries no information.
const bool registered = [] {
  AddStoreJobMaker(&GetObjectJobMaker());
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan
