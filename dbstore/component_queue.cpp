/*
 * Gathers edits to a symbol and writes them into its component definition as one unit. Register
 * calls note objects, the Indexes of removed ones and the locks needed; Store locks the definition
 * and its view, turns the notes into jobs by visiting the objects, locks what the jobs name and
 * then executes them. The jobs share one context, whose locked handles and journal are filled just
 * while a store runs. A failure keeps the notes, and a store that joined an outer transaction
 * leaves an undo step that puts them back. The attribute and pin type helpers at the end serve
 * these jobs and can also be called from outside.
 */
#include "dbstore/component_queue.h"

#include <algorithm>
#include <exception>
#include <list>
#include <memory>
#include <set>

#include "dbload/attribute_copy.h"
#include "dbload/component_converter.h"
#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbstore/update_queue.h"
#include "model/core/block.h"
#include "model/core/object_visitor.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/net_texts.h"
#include "model/nets/pin.h"
#include "platform/utils/attribute_names.h"
#include "runtime/ascii.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::LockerT;
using ::Pellan::MutableContainerT;
using ::Pellan::ThrowIfFailed;
namespace FromQrl = Qrl::Pellan::DataModel::DataConverters::FromQrl;

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  // Different lengths end the comparison early, which also keeps the loop below from reading past
  // the end of the second string.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii::ToUpper(a[i]) != ascii::ToUpper(b[i])) return false;
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = ascii::ToUpper(c);
  return s;
}

// What every job of one store shares: the snapshot and, while the store
// runs, the locked component and view and the journal of in-memory changes.
struct CompViewContext {
  ContainerT<::Pellan::ISnapshot const> snapshot;
  MutableContainerT<::Pellan::IComp> comp;
  MutableContainerT<::Pellan::ICompViewQrl> view;
  // Null outside a store. It points into the transaction object of the running Store, which clears
  // it again before returning.
  StoreJournal* journal = nullptr;

  // A rolled-back store gives the object back the Index it had.
  void KeepIndex(object* o) const {
    // Captures the Index the object has at this moment, so it must be called before the object
    // gets a new one. Without a journal it does nothing.
    if (journal != nullptr) journal->Record([o, before = o->GetIndex()] { o->SetIndex(before); });
  }

  ::Pellan::IUIDManager Manager() const {
    ::Pellan::IUIDManager manager;
    ThrowIfFailed(snapshot->GetUIDManager(manager));
    return manager;
  }
};

// One step of a store. All jobs are asked for their locks before the first one executes, so a job
// must be able to name its locks without having written anything.
class CompViewJob {
 public:
  explicit CompViewJob(CompViewContext& context) : context_(context) {}
  virtual ~CompViewJob() = default;
  virtual void CollectLocks(std::set<Index>*) {}
  virtual void Execute() = 0;

 protected:
  // A reference, because a job can be made before the locks exist: a command from UpdateBlock
  // waits in the queue, and the handles it uses are filled in when Store runs.
  CompViewContext& context_;
};

// Opens a view graphic of the definition by Index, locks it and writes the
// record.
template <class I, class R>
void WriteGraphic(const CompViewContext& context, const Index& index,
                  ::Pellan::Result (::Pellan::IUIDManager::*lookup)(ContainerT<I const>&, const Index&) const,
                  const R& record) {
  // The lookup argument is the manager's getter for the graphic type I, so the getter and the
  // record must match, as GetQrlRect does with the record from CreateBoxData. Failure at any step
  // throws and ends the store.
  ContainerT<I const> found;
  ThrowIfFailed((context.Manager().*lookup)(found, index));
  MutableContainerT<I> locked;
  ThrowIfFailed(LockerT<I>::Lock(found, locked));
  ThrowIfFailed(locked->SetData(record));
}

// Writes one line, box, circle, arc or text of the view. An object without an Index is added to
// the view; one with an Index has its existing record overwritten.
class GraphicJob : public CompViewJob {
 public:
  GraphicJob(object* o, CompViewContext& context) : CompViewJob(context), object_(o) {}
  void CollectLocks(std::set<Index>* locks) override {
    // A graphic not stored yet has no database object that could be locked.
    if (!object_->GetIndex().IsEmpty()) locks->insert(object_->GetIndex());
  }
  void Execute() override {
    // Comes before the switch, since adding a new graphic gives the object its Index. After a
    // rollback the empty one must return, or the next store would look for a graphic that does not
    // exist.
    context_.KeepIndex(object_);
    const Index& index = object_->GetIndex();
    switch (object_->GetType()) {
      case OBJ_LINE:
      case OBJ_BOX: {
        auto* o = static_cast<simple_object*>(object_);
        // The two cases above admit just lines and boxes, so anything that is not a line here is a
        // box.
        const bool box = o->GetType() != OBJ_LINE;
        if (index.IsEmpty()) {
          box ? AddBoxToView(context_.view, o) : AddLineToView(context_.view, o);
        } else if (box) {
          WriteGraphic(context_, index, &::Pellan::IUIDManager::GetQrlRect, FromQrl::CreateBoxData(o));
        } else {
          WriteGraphic(context_, index, &::Pellan::IUIDManager::GetQrlLine, FromQrl::CreateLineData(o));
        }
        break;
      }
      case OBJ_CIRCLE: {
        auto* c = static_cast<circle*>(object_);
        if (index.IsEmpty()) {
          AddCircleToView(context_.view, c);
        } else {
          WriteGraphic(context_, index, &::Pellan::IUIDManager::GetQrlCircle, FromQrl::CreateCircleData(c));
        }
        break;
      }
      case OBJ_ARC: {
        auto* a = static_cast<arc*>(object_);
        if (index.IsEmpty()) {
          AddArcToView(context_.view, a);
        } else {
          WriteGraphic(context_, index, &::Pellan::IUIDManager::GetQrlArc, FromQrl::CreateArcData(a));
        }
        break;
      }
      // Texts land here. The cast relies on the visitor, which makes this job for lines, boxes,
      // circles, arcs and texts and nothing else.
      default: {
        auto* t = static_cast<text*>(object_);
        if (index.IsEmpty()) {
          AddTextToView(context_.view, t);
        } else {
          WriteGraphic(context_, index, &::Pellan::IUIDManager::GetQrlText, FromQrl::CreateTextData(t));
        }
        break;
      }
    }
  }

 private:
  object* object_;
};

// Stores one pin of the definition: the pin itself in the component, then its graphic record,
// label and attributes. The first part differs for new and known pins; the rest is the same for
// both.
class PinJob : public CompViewJob {
 public:
  PinJob(pin* p, CompViewContext& context) : CompViewJob(context), pin_(p) {}
  void CollectLocks(std::set<Index>* locks) override {
    if (!pin_->GetIndex().IsEmpty()) locks->insert(pin_->GetIndex());
  }
  void Execute() override {
    MutableContainerT<::Pellan::IPin> dbPin;
    if (pin_->GetIndex().IsEmpty()) {
      const char* name = qjGetCompOrPinNameNH(pin_, nullptr);
      // The pin type is settled here, at creation, from the pin's attribute texts. For a pin that
      // exists already, the code below does not set the type code again.
      ThrowIfFailed(context_.comp->AddPin(dbPin, name != nullptr ? name : "", {NewPinTypeCode(pin_)}));
      Index index;
      ThrowIfFailed(dbPin->GetIndex(index));
      // The old, empty Index is recorded before the new one is set. In the other order, the undo
      // step would capture the new Index.
      context_.KeepIndex(pin_);
      pin_->SetIndex(index);
    } else {
      ContainerT<::Pellan::IPin const> found;
      ThrowIfFailed(LookupPin(context_.Manager(), pin_->GetIndex(), found));
      // From here on both branches have a writable handle in the same variable, so the view calls
      // below need not know whether the pin is new.
      dbPin = LockPin(found);
    }
    ThrowIfFailed(context_.view->SetPinData(dbPin, Qrl::MakePinData(pin_)));
    // The label's text also becomes the pin's name. The result of that renaming is ignored, so a
    // refused name does not fail the store, while a label that cannot be written does.
    if (text* label = q_get_label(pin_, nullptr)) {
      ThrowIfFailed(context_.view->SetPinLabel(dbPin, FromQrl::CreateLabelData(label)));
      (void)dbPin->SetName(label->GetString());
    }
    Qrl::SetPinPathAttributes(dbPin, pin_->GetFirstText(), ::Pellan::eAttrType1, {});
    Qrl::WritePinAttrTexts(context_.view, dbPin, pin_);
  }

 private:
  pin* pin_;
};

class AttributeJob : public CompViewJob {
 public:
  AttributeJob(text* t, CompViewContext& context) : CompViewJob(context), text_(t) {}
  void Execute() override {
    const std::string name = GetTextValue(*text_);
    const std::string& value = text_->GetAttValue(text::attOwn);
    // The value is synchronized first and the display record is written after it. Records are
    // found by name and value, and the synchronization removes the record of the old value, so the
    // order must stay.
    SyncDefinitionAttribute(context_.view, context_.comp, ::Pellan::eAttrType1, name, value,
                            static_cast<int32_t>(text_->GetTextId()), true);
    (void)context_.view->SetAttr(name, value, FromQrl::CreateAttrData(text_));
  }

 private:
  text* text_;
};

class RemoveViewObjectCommand : public CompViewJob {
 public:
  RemoveViewObjectCommand(const Index& index, CompViewContext& context) : CompViewJob(context), index_(index) {}
  // The result is dropped on purpose by the cast: a graphic that cannot be removed, for instance
  // because it is already gone, does not stop the rest of the store.
  void Execute() override { (void)context_.view->RemoveByIndex(index_); }

 private:
  Index index_;
};

class RemovePinCommand : public CompViewJob {
 public:
  RemovePinCommand(const Index& index, CompViewContext& context) : CompViewJob(context), index_(index) {}
  void Execute() override { (void)context_.comp->RemovePin(index_); }

 private:
  Index index_;
};

// Writes what belongs to the symbol as a whole: the component's type, the definition's graphic
// data and the resolution mark. It needs the component and the view locked, which is why
// UpdateBlock sets both flags.
class DefinitionUpdateCommand : public CompViewJob {
 public:
  DefinitionUpdateCommand(block* symbol, CompViewContext& context) : CompViewJob(context), symbol_(symbol) {}
  void Execute() override {
    Qrl::CompConverter::CompTypes types;
    Qrl::CompConverter::GetCompType(symbol_, types);
    ThrowIfFailed(context_.comp->SetType(types));
    ThrowIfFailed(context_.view->SetData(Qrl::MakeCompDefData(symbol_)));
    Qrl::Metrics::Database::MarkResolution(*context_.comp, Qrl::Metrics::Resolutions::GetDbWrite());
  }

 private:
  block* symbol_;
};

}  // namespace

// ---- The visitor that owns what a queue gathers ----

class CompStoreVisitor : public ObjectVisitor {
 public:
  CompStoreVisitor(ContainerT<::Pellan::ISnapshot const> snapshot, ContainerT<::Pellan::IComp const> definition,
                   block* symbol)
      : snapshot_(snapshot), definition_(std::move(definition)), symbol_(symbol) {
    context_.snapshot = std::move(snapshot);
  }
  const ContainerT<::Pellan::ISnapshot const>& Snapshot() const noexcept { return snapshot_; }

  using ObjectVisitor::VisitArc;
  using ObjectVisitor::VisitAttribute;
  using ObjectVisitor::VisitBox;
  using ObjectVisitor::VisitCircle;
  using ObjectVisitor::VisitLine;
  using ObjectVisitor::VisitPin;
  using ObjectVisitor::VisitText;
  void VisitLine(simple_object* o) override { Add<GraphicJob>(o); }
  void VisitBox(simple_object* o) override { Add<GraphicJob>(o); }
  void VisitText(text* t) override { Add<GraphicJob>(t); }
  void VisitCircle(circle* c) override { Add<GraphicJob>(c); }
  void VisitArc(arc* a) override { Add<GraphicJob>(a); }
  void VisitPin(pin* p) override { Add<PinJob>(p); }
  void VisitAttribute(text* t) override {
    // An attribute that has an owner gets no job of its own. A pin's attribute texts, for example,
    // are written by the pin's job.
    if (t->GetOwner() == nullptr) Add<AttributeJob>(t);
  }

  void RegisterUpdate(object* o) {
    // An object that is not updatable is ignored. The search below keeps one entry per object, so
    // ten edits of the same line lead to one job that writes its final state.
    if (!o->Updatable()) return;
    for (object* r : registered_)
      if (r == o) return;
    lockView_ = true;
    // Pins and attributes are written to the component as well as to the view, so they need both
    // locks; lines, boxes and other graphics need the view alone.
    if (o->GetType() == OBJ_PIN || o->GetType() == OBJ_ATTRIBUTE) lockComp_ = true;
    registered_.push_back(o);
  }

  void RegisterRemove(object* o) {
    if (!o->Updatable()) return;
    // The pending update goes first, so the store does not visit a removed object. A line drawn
    // and deleted between two stores has no Index: it leaves the list here and no removal is
    // noted.
    registered_.remove(o);
    if (o->GetIndex().IsEmpty()) return;
    lockView_ = true;
    if (o->GetType() == OBJ_PIN) lockComp_ = true;
    // The Index is kept and not the object, so the removal can still be carried out after the
    // object has been destroyed.
    removals_.push_back(o->GetIndex());
  }

  void UpdateBlock() {
    // The command waits in its own list, apart from the registered objects, and Discard does not
    // empty that list.
    jobs_.push_back(std::make_unique<DefinitionUpdateCommand>(symbol_, context_));
    lockComp_ = lockView_ = true;
  }

  void Discard() {
    // A disabled queue keeps what it has gathered. The lock flags go together with the lists they
    // were set for.
    if (enabled_ == 0) return;
    registered_.clear();
    removals_.clear();
    lockComp_ = lockView_ = false;
  }

  // Writes what is gathered as one unit: in a transaction of its own, or in
  // the running store's. A failure takes back every write and every Index it
  // gave, and keeps what was gathered for the next store; success empties it.
  // Locks are given up on every way out.
  void Store(bool transaction) {
    if (enabled_ == 0) return;
    // Nothing gathered, inside a running transaction: nothing to lock, write
    // or undo (a sheet store passes here once per placement of the symbol).
    if (!Gathered() && snapshot_->IsTransactionActive()) return;
    // Declared outside the block below, so the jobs stay alive until the transaction has ended and
    // the locks are released.
    std::list<std::unique_ptr<CompViewJob>> made;  // removal and visit jobs of this store
    std::exception_ptr failure;
    {
      // Stands before the transaction object, so it is destroyed after it: commit or rollback is
      // finished before the locks go. The view is unlocked before the component, the reverse of
      // the order in which RunJobs takes them.
      struct Unlock {
        CompViewContext& c;
        ~Unlock() {
          if (!c.view.IsEmpty()) (void)LockerT<::Pellan::ICompViewQrl>::UnLock(c.view);
          if (!c.comp.IsEmpty()) (void)LockerT<::Pellan::IComp>::UnLock(c.comp);
          c.view.Reset();
          c.comp.Reset();
        }
      } unlock{context_};
      try {
        // The flag is inverted: a caller that passes true has a transaction running, and the unit
        // then does not open one of its own.
        StoreTransaction unit(snapshot_, !transaction);
        context_.journal = &unit.GetJournal();
        try {
          RunJobs(made);
          unit.Commit();
        } catch (...) {
          // The text must reach the unit before the exception leaves this scope, because the unit
          // is destroyed on the way out.
          unit.SetFailure(Describe(std::current_exception()));
          throw;
        }
        // An empty queue (a symbol placed again and again) leaves no undo
        // step: one per placement would restore nothing and grow the journal.
        if (unit.IsJoined() && Gathered()) KeepForOuterRollback(unit.GetJournal());
      } catch (...) {
        // The exception is held, not passed on at once, so the context is cleared and the locks
        // are released before the caller sees it.
        failure = std::current_exception();
      }
      context_.journal = nullptr;
    }
    made.clear();
    if (!failure) {
      // The commands are cleared separately, as Discard leaves them alone. On failure this part is
      // skipped, which is how the gathered edits stay for another try.
      jobs_.clear();
      Discard();
      return;
    }
    // Database and text failures leave as one text, never an empty one;
    // other exceptions pass unchanged.
    try {
      // Thrown once more just to sort it by type. The three empty handlers let text and database
      // failures go on to the lines below; any other exception leaves the method from here
      // unchanged.
      std::rethrow_exception(failure);
    } catch (const std::string&) {
    } catch (const char*) {
    } catch (const ::Pellan::Result&) {
    }
    const std::string text = Describe(failure);
    throw text.empty() ? std::string("the component definition could not be stored") : text;
  }

  // Zero turns Store and Discard into no-ops. Registering goes on meanwhile, so edits made during
  // that time wait until updates are enabled again.
  int enabled_ = 1;
  bool lockComp_ = false;
  bool lockView_ = false;
  // Plain pointers that the queue does not own. An object has to stay alive until it is stored,
  // discarded or taken out through RegisterRemove.
  std::list<object*> registered_;
  std::list<Index> removals_;
  std::list<std::unique_ptr<CompViewJob>> jobs_;

 private:
  template <class Job, class O>
  void Add(O* o) {
    // The target list is set just while a store visits its objects. A visit at another time makes
    // no job.
    if (made_ != nullptr) made_->push_back(std::make_unique<Job>(o, context_));
  }

  // The text of a failure a store reports; empty for other exceptions.
  static std::string Describe(const std::exception_ptr& failure) {
    // Throwing the stored exception again is the way to learn its type. An unknown type ends in
    // the empty text returned at the end.
    try {
      std::rethrow_exception(failure);
    } catch (const std::string& s) {
      return s;
    } catch (const char* s) {
      return s != nullptr ? s : "";
    } catch (const ::Pellan::Result& r) {
      return r.GetDescription();
    } catch (...) {
    }
    return {};
  }

  // Whether the queue holds anything a store writes or a rollback restores.
  bool Gathered() const noexcept {
    // The lock flags count too: a line drawn and deleted again leaves both lists empty but the
    // view flag set, and the queue still counts as holding something.
    return !registered_.empty() || !removals_.empty() || !jobs_.empty() || lockComp_ || lockView_;
  }

  // Should the running store roll back, what this store wrote goes with it:
  // the edits then wait for the next store again.
  void KeepForOuterRollback(StoreJournal& journal) {
    // Everything is captured by value, because a successful Store empties the lists right after
    // this call. The weak pointer is needed as the journal can live longer than the queue.
    journal.Record([this, alive = std::weak_ptr<int>(alive_), registered = registered_, removals = removals_,
                    blockUpdate = !jobs_.empty(), comp = lockComp_, view = lockView_] {
      if (alive.expired()) return;  // the queue went before the outer store ended
      // The lists are merged, not replaced. If object A was stored and B registered afterwards, a
      // rollback leaves B and A waiting, and an object that was registered again does not appear
      // twice.
      for (object* o : registered)
        if (std::find(registered_.begin(), registered_.end(), o) == registered_.end()) registered_.push_back(o);
      for (const Index& index : removals)
        if (std::find(removals_.begin(), removals_.end(), index) == removals_.end()) removals_.push_back(index);
      // The old command itself is gone, so a new one is made. One is enough, since it writes the
      // symbol's current state, and none is added if one is already waiting.
      if (blockUpdate && jobs_.empty()) UpdateBlock();
      lockComp_ = lockComp_ || comp;
      lockView_ = lockView_ || view;
    });
  }

  void RunJobs(std::list<std::unique_ptr<CompViewJob>>& made) {
    // Commands kept through a Discard need both locks even with the flags clear.
    const bool pending = !jobs_.empty();
    // A definition this store changes loses its converter's digest: it no
    // longer holds what the converter wrote.
    const bool changes = pending || !registered_.empty() || !removals_.empty();
    // Any change needs the component lock, even that of a single line in the view, because the
    // digest is removed from the component at the end.
    if (lockComp_ || changes) ThrowIfFailed(LockerT<::Pellan::IComp>::Lock(definition_, context_.comp));
    if (lockView_ || pending) {
      ContainerT<::Pellan::ICompViewQrl const> view;
      ThrowIfFailed(::Pellan::ICompViewQrl::Init(view, definition_));
      ThrowIfFailed(LockerT<::Pellan::ICompViewQrl>::Lock(view, context_.view));
    }
    ::Pellan::IMultiLocker locker;
    ThrowIfFailed(snapshot_->GetMultiLocker(locker));
    for (const Index& index : removals_) {
      const ::Pellan::EObjectType type = index.GetType();
      // The Index's own type decides the kind of removal, as the object may no longer exist. The
      // graphic types are tested as a range, which depends on their order in the enumeration. An
      // Index of another type gets no job.
      if (type == ::Pellan::eObjCompDefPin) {
        made.push_back(std::make_unique<RemovePinCommand>(index, context_));
      } else if (type >= ::Pellan::eObjQrlLine && type <= ::Pellan::eObjQrlText) {
        made.push_back(std::make_unique<RemoveViewObjectCommand>(index, context_));
      }
    }
    made_ = &made;
    // Clears the pointer on every way out, including an exception from a visit. Otherwise it would
    // go on pointing at a list that Store destroys.
    struct Done {
      std::list<std::unique_ptr<CompViewJob>>*& made;
      ~Done() { made = nullptr; }
    } done{made_};
    // The visit dispatches on the object's type and appends the matching job. Removals are in the
    // list already, so they are executed before the updates.
    for (object* o : registered_) Visit(o);
    // A set, so an Index named by several jobs is added to the locker once. The locks for waiting
    // commands and new jobs are collected together before anything is executed.
    std::set<Index> locks;
    for (const auto& job : jobs_) job->CollectLocks(&locks);
    for (const auto& job : made) job->CollectLocks(&locks);
    for (const Index& index : locks)
      if (!index.IsEmpty()) (void)locker.AddLock(index);
    // Commands for the whole definition run first, then removals, then the updates in the order in
    // which they were registered.
    for (const auto& job : jobs_) job->Execute();
    for (const auto& job : made) job->Execute();
    // The result is ignored, so a definition that carries no digest is stored just the same.
    if (changes) (void)context_.comp->RemoveAttribute(DefinitionDigestAttributeName(), ::Pellan::eAttrType1);
  }

  ContainerT<::Pellan::ISnapshot const> snapshot_;
  ContainerT<::Pellan::IComp const> definition_;
  block* symbol_;
  CompViewContext context_;
  std::list<std::unique_ptr<CompViewJob>>* made_ = nullptr;  // while a store visits
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);     // watched by undo steps that outlive a store
};

// ---- CompUpdateQueue ----

CompUpdateQueue::CompUpdateQueue(ContainerT<::Pellan::ISnapshot const> snapshot,
                                 ContainerT<::Pellan::IComp const> definition, block* symbol)
    : visitor_(std::make_unique<CompStoreVisitor>(std::move(snapshot), std::move(definition), symbol)) {}

// Defined here and not in the header, because destroying the unique pointer needs the complete
// visitor class, which this source file defines.
CompUpdateQueue::~CompUpdateQueue() = default;

void CompUpdateQueue::RegisterUpdate(object* o) { visitor_->RegisterUpdate(o); }
void CompUpdateQueue::AddAction(std::unique_ptr<Qrl::IUpdateAction>) {}
void CompUpdateQueue::RegisterRemove(object* o) { visitor_->RegisterRemove(o); }
void CompUpdateQueue::Store(bool transaction) { visitor_->Store(transaction); }
void CompUpdateQueue::Discard() { visitor_->Discard(); }
void CompUpdateQueue::SetEnableUpdates(bool enable) { visitor_->enabled_ = enable ? 1 : 0; }
void CompUpdateQueue::UpdateBlock() { visitor_->UpdateBlock(); }

bool CompUpdateQueue::StoresThrough(const ContainerT<::Pellan::ISnapshot const>& snapshot) const {
  const ContainerT<::Pellan::ISnapshot const>& own = visitor_->Snapshot();
  // An invalid snapshot on either side answers false, which makes StoreSymbolEdits look for a
  // definition in the current session.
  if (!own.IsValid() || !own->IsValid() || !snapshot.IsValid()) return false;
  if (own.Get() == snapshot.Get()) return true;  // one open snapshot: one file
  ::Pellan::Index mine, theirs;
  // Two different handles can still stand for the same snapshot. Both the Index and the database
  // file must agree, as an equal Index in two files would not mean the same data.
  return own->GetIndex(mine) && snapshot->GetIndex(theirs) && mine == theirs &&
         DatabaseFileOf(own) == DatabaseFileOf(snapshot);
}

size_t CompUpdateQueue::RegisteredCount() const noexcept { return visitor_->registered_.size(); }
size_t CompUpdateQueue::RemovalCount() const noexcept { return visitor_->removals_.size(); }
size_t CompUpdateQueue::JobCount() const noexcept { return visitor_->jobs_.size(); }
bool CompUpdateQueue::LocksComponent() const noexcept { return visitor_->lockComp_; }
bool CompUpdateQueue::LocksView() const noexcept { return visitor_->lockView_; }

// ---- Definition attributes ----

void SyncDefinitionAttribute(const MutableContainerT<::Pellan::ICompViewQrl>& view,
                             const ContainerT<::Pellan::IComp const>& comp, ::Pellan::EAttributeType type,
                             const std::string& name, const std::string& value, int32_t id, bool typeCheck) {
  ::Pellan::ListAttribute read;
  ThrowIfFailed(comp->GetAttributes(read));
  // Positions in the list just read, not copies, so the right entry can be changed or left out
  // when the list is written back. Names match regardless of case.
  std::vector<size_t> matches;
  for (size_t i = 0; i < read.size(); ++i)
    if (EqualNoCase(read[i].name, name) && (!typeCheck || read[i].type == type)) matches.push_back(i);

  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t found = kNone;
  size_t matchCount = matches.size();
  std::set<size_t> stale;
  // For this type the view's display records are not consulted: the first match counts, and the
  // count is set to one so that clearing the value takes the removal by name below.
  if (type == ::Pellan::eAttrType3) {
    if (!matches.empty()) found = matches.front();
    matchCount = 1;
  } else {
    for (size_t m : matches) {
      ::Pellan::AttrDataQrl record;
      // The display record tells which text an attribute belongs to. A match without a record is
      // stale, a match with this id is the one sought, and a match with another id belongs to
      // another text and stays untouched.
      if (!view->GetAttr(name, read[m].value, record)) {
        stale.insert(m);
      } else if (record.id == id) {
        found = m;
        break;
      }
    }
  }

  ::Pellan::ListAttribute added;
  size_t remove = kNone;
  if (found == kNone) {
    if (!value.empty()) {
      // No entry belongs to this text yet, so a value that is not empty becomes a new one. An
      // empty value adds nothing and can only clear away a stale entry.
      added.Add({name, value, typeCheck ? type : ::Pellan::eAttrType1});
    } else {
      if (stale.empty()) return;
      remove = *stale.begin();
    }
    if (!stale.empty()) {
      // Stale entries that already hold the wanted value are spared. With one stale entry "A" and
      // the value "A" nothing is left to do and the call ends; with the value "B", "A" is dropped
      // and "B" is added.
      std::erase_if(stale, [&](size_t i) { return read[i].value == value; });
      if (stale.empty()) return;
    }
  } else if (value == read[found].value) {
    return;
  } else {
    // The old value's display record goes with it (records are keyed by value).
    if (type != ::Pellan::eAttrType3) ThrowIfFailed(view->RemoveAttr(name, read[found].value));
    // This changes the copy in memory. The database sees it when the whole list is written back at
    // the end.
    if (!value.empty()) read[found].value = value;
    else remove = found;
  }

  MutableContainerT<::Pellan::IComp> locked = LockComp(comp);
  // Removal by name is used when a single entry matches. With several under one name it could not
  // tell them apart, so the list is then rewritten without the unwanted entry.
  if (remove != kNone && matchCount == 1) {
    ThrowIfFailed(locked->RemoveAttribute(name, type));
    return;
  }
  // Every other attribute of the definition is written back as it was.
  ::Pellan::ListAttribute out;
  // With entries [N=A, T=X, N=B] and position 0 to be removed, the list written back is [T=X,
  // N=B]. Changed values come along because they were set in the same list.
  for (size_t i = 0; i < read.size(); ++i)
    if (i != remove && !stale.contains(i)) out.Add(read[i]);
  for (const ::Pellan::Attribute& a : added) out.Add(a);
  ThrowIfFailed(locked->SetAttributes(out));
}

// ---- Pin type codes ----

::Pellan::EPinType NewPinTypeCode(const pin* p) {
  const std::string key = Upper(NQrlUtils::NAttributeNames::pinType);
  for (const text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() != OBJ_ATTRIBUTE) continue;
    // Both the key and the text are in upper case, so the case of the name and of the value does
    // not matter.
    const std::string combined = Upper(t->GetCombinedText());
    if (combined.find(key) == std::string::npos) continue;
    const size_t eq = combined.find('=');
    // The value is what follows the first equals sign, taken whole: "=in" gives "IN" and the input
    // type, while "= in" keeps its blank and matches none of the three. A text without the sign
    // gives an empty value.
    const std::string value = eq == std::string::npos ? std::string() : combined.substr(eq + 1);
    if (value == "IN") return ::Pellan::ePinTypeIn;
    if (value == "OUT") return ::Pellan::ePinTypeOut;
    if (value == "BI") return ::Pellan::ePinTypeBi;
    // The first attribute that contains the key decides, even when its value is unknown; later
    // texts are not looked at.
    return ::Pellan::ePinTypeUnspecified;
  }
  return ::Pellan::ePinTypeUnspecified;
}

namespace {

// Symbols loaded from a definition get this queue.
const bool installed = [] {
  // The hook lets the loading code give a symbol its queue through a function pointer or object,
  // without naming the queue class. It is set during static initialization of this source file.
  GetLoadSeams().makeCompUpdateQueue = [](const ContainerT<::Pellan::IComp const>& definition,
                                          const LoadSeams::Snapshot& snapshot, block* symbol) -> Qrl::IUpdateQueue* {
    return new CompUpdateQueue(snapshot, definition, symbol);
  };
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan
