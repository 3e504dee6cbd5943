// Sheet update queue and store driver.
//
// Invariants: the update list and the removal keys hold each entry once, in
// registration order, with a hash index beside each list. A store either
// commits everything its jobs wrote or rolls it all back; after a rollback
// the journal undoes the jobs' in-memory changes and the registrations stay
// for the next store. Stores nest: an inner store joins the outer store's
// transaction and journal, and an inner failure fails the outer store.
#include "dbstore/update_queue.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

#include "dbload/attribute_copy.h"
#include "dbload/db_access.h"
#include "dbload/sheet_range.h"
#include "dbstore/block_cache.h"
#include "dbstore/global_aliases.h"
#include "dbstore/object_holder.h"
#include "dbstore/store_support.h"
#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/err_report.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/rippers/ripper.h"
#include "os/os.h"
#include "runtime/ascii.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::MutableContainerT;

// ---- Removal keys ----

RemovalKey RemovalKey::ForObject(const object* o) {
  RemovalKey key;
  key.index = o->GetIndex();
  return key;
}

RemovalKey RemovalKey::ForText(const text* t) {
  RemovalKey key;
  key.textObject = t;
  key.label = t->GetType() == OBJ_LABEL;
  key.attribute = t->GetType() == OBJ_ATTRIBUTE;
  key.id = key.attribute ? t->GetTextId().Value() : key.label ? 0 : -1;
  if (key.label) {
    key.name = t->GetString();
  } else if (key.attribute && !t->GetString().empty()) {
    key.name = GetTextValue(*t);
  }
  const net_comp_or_pin* owner = t->GetOwner();
  if (owner == nullptr) return key;
  key.index = owner->GetIndex();
  if (owner->GetType() == OBJ_COMPONENT && t->GetSubObject() != nullptr) {
    // A text of one of the component's symbol pins belongs to that pin's connection.
    const auto* comp = static_cast<const component*>(owner);
    for (const connection* c = comp->GetConnections(); c != nullptr; c = c->next) {
      if (static_cast<const void*>(c->p) == t->GetSubObject()) {
        key.index = c->GetIndex();
        break;
      }
    }
  }
  return key;
}

size_t RemovalKeyHash::operator()(const RemovalKey& k) const noexcept {
  size_t h = std::hash<uint64_t>()(k.index.ToUInt64());
  h ^= std::hash<const void*>()(k.textObject) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h ^ (size_t(k.label) << 1) ^ size_t(k.attribute);
}

// ---- Job makers and cache hooks ----

StoreJobMaker::~StoreJobMaker() = default;
void StoreJobMaker::VisitObject(SheetStoreVisitor&, VisitPass, object*) {}
void StoreJobMaker::MakeRemovalJob(SheetStoreVisitor&, const RemovalKey&) {}
void StoreJobMaker::MakeRenameJob(SheetStoreVisitor&, block*) {}
void StoreJobMaker::MakeSheetStoreJob(SheetStoreVisitor&) {}

namespace {

std::vector<StoreJobMaker*>& Makers() {
  static std::vector<StoreJobMaker*>* makers = new std::vector<StoreJobMaker*>;  // never destroyed
  return *makers;
}

StoreCachesFactory& CachesFactory() {
  static StoreCachesFactory* factory = new StoreCachesFactory;
  return *factory;
}

// The store running on this thread (stores nest, never run side by side).
struct ActiveStore {
  int depth = 0;
  StoreJournal* journal = nullptr;
  bool innerFailed = false;
  std::string innerMessage;
  bool ownsTransaction = false;  // a store of this stack began the open transaction
  bool insideOpen = false;       // a store of this stack runs inside another client's, as its caller asked
  int deferFlattening = 0;       // FlatteningDeferral scopes open
  int waitBudgets = 0;           // LockWaitBudget scopes open
  int64_t waitedMs = 0;          // what the lock waits in them took
  int runningJobs = 0;           // job lists running (a store inside a job runs its own)
};

ActiveStore& Active() {
  static ActiveStore active;
  return active;
}

// The caches a store uses unless a factory makes others: the snapshot's
// BlockCache and the sheet block's CachedBlock, one use of each for the
// queue's life.
class SheetBlockCaches final : public StoreCaches {
 public:
  SheetBlockCaches(const ContainerT<::Pellan::ISnapshot const>& snapshot,
                   const ContainerT<::Pellan::IBlock const>& block)
      : snapshot_(snapshot) {
    BlockCache& cache = BlockCacheRegistry::Instance().Acquire(snapshot_);
    try {
      cached_ = &cache.Get(block, true);
    } catch (...) {
      BlockCacheRegistry::Instance().Release(snapshot_);
      throw;
    }
    cache_ = &cache;
  }
  ~SheetBlockCaches() override {
    try {
      cache_->Release(cached_->GetBlockIndex());
    } catch (const ::Pellan::Result&) {
    }
    try {
      BlockCacheRegistry::Instance().Release(snapshot_);
    } catch (const ::Pellan::Result&) {
    }
  }
  void Refresh() override { cached_->Refresh(); }
  void ResetNetGroups() override { cached_->ResetNetGroups(true); }
  void AfterJob() noexcept override { cached_->ReleaseRecords(); }
  CachedBlock* GetCachedBlock() override { return cached_; }

 private:
  ContainerT<::Pellan::ISnapshot const> snapshot_;
  BlockCache* cache_ = nullptr;
  CachedBlock* cached_ = nullptr;
};

constexpr int kMsgNoDefaultConfig = 12010;

// Begins the store's own transaction. One that another client of the file
// has open is that client's work: refused, never rolled back.
void BeginOwnTransaction(const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  const ::Pellan::Result begun = snapshot->BeginWholeTransaction();
  if (begun) return;
  if (begun.GetErrorCode() != ::Pellan::eCodeTransactionActive) throw begun;
  throw OpenTransactionRefused();
}

void NoteInnerFailure(ActiveStore& active, const std::string& message) {
  active.innerFailed = true;
  if (active.innerMessage.empty()) active.innerMessage = message.empty() ? "unknown error" : message;
}

}  // namespace

::Pellan::Result OpenTransactionRefused() {
  return ::Pellan::Result::Failure(::Pellan::eCategoryTransaction, ::Pellan::eCodeTransactionActive,
                                   "another client has a transaction open on the design database; "
                                   "store again once it has committed or rolled back");
}

void AddStoreJobMaker(StoreJobMaker* maker) {
  auto& makers = Makers();
  if (maker != nullptr && std::find(makers.begin(), makers.end(), maker) == makers.end()) makers.push_back(maker);
}

void RemoveStoreJobMaker(StoreJobMaker* maker) {
  auto& makers = Makers();
  makers.erase(std::remove(makers.begin(), makers.end(), maker), makers.end());
}

void SetStoreCachesFactory(StoreCachesFactory factory) { CachesFactory() = std::move(factory); }

int64_t StoreLockTimeoutMs() { return ::Pellan::LockTimeoutMillis(); }

// ---- Lock waits ----

namespace {
constexpr int64_t kLongestPauseMs = 50;
}  // namespace

LockWait::LockWait() : timeout_(StoreLockTimeoutMs()), start_(CurrentTimeMs()) {}

LockWait::~LockWait() {
  ActiveStore& active = Active();
  if (waited_ && active.waitBudgets > 0) active.waitedMs += CurrentTimeMs() - start_;
}

bool LockWait::Again() {
  ActiveStore& active = Active();
  const int64_t before = active.waitBudgets > 0 ? active.waitedMs : 0;
  const int64_t elapsed = before + (CurrentTimeMs() - start_);
  if (elapsed > timeout_) return false;
  waited_ = true;
  os::SleepMillis(std::min(pause_, timeout_ - elapsed + 1));
  pause_ = std::min(pause_ * 2, kLongestPauseMs);
  return true;
}

namespace {
std::string& LastLockingFailureText() {
  static std::string* text = new std::string;  // kept to the process's end
  return *text;
}
}  // namespace

const std::string& LastLockingFailure() { return LastLockingFailureText(); }

std::string LockingFailure(std::string holder) {
  LastLockingFailureText() = std::move(holder);
  return kLockingError;
}

LockWaitBudget::LockWaitBudget() {
  if (Active().waitBudgets++ == 0) Active().waitedMs = 0;
}

LockWaitBudget::~LockWaitBudget() { --Active().waitBudgets; }

namespace {

// Takes the multi-lock over every Index of the set, waiting while other
// clients hold some; then "LOCKING_ERROR" is thrown, the holder of the first
// refused object kept beside it (LastLockingFailure). A failure other than a
// refused lock is thrown as its Result.
void WaitForLocks(::Pellan::IMultiLocker& locker, const IndexSet& locks) {
  LockWait wait;
  for (;;) {
    // Every try asks for the whole set again: a refused DoLock forgets it.
    for (const Index& index : locks)
      if (!index.IsEmpty()) (void)locker.AddLock(index);
    ::Pellan::ListT<Index> refused;
    const ::Pellan::Result r = locker.DoLock(refused);
    if (r) return;
    if (r.GetErrorCategory() != ::Pellan::eCategoryLock) throw r;
    if (!wait.Again()) throw LockingFailure(r.GetDescription());
  }
}

}  // namespace

// ---- Visitor state ----

SheetStoreVisitor::SheetStoreVisitor(ContainerT<::Pellan::ISnapshot const> snapshot,
                                     ContainerT<::Pellan::IPath const> path,
                                     ContainerT<::Pellan::IBlock const> dbBlock,
                                     ContainerT<::Pellan::IBlockViewQrl const> view, block* inMemory,
                                     ContainerT<::Pellan::IGroup const> group)
    : snapshot_(std::move(snapshot)),
      path_(std::move(path)),
      block_(std::move(dbBlock)),
      view_(std::move(view)),
      inMemory_(inMemory),
      group_(std::move(group)) {
  (void)block_->GetIndex(blockIndex_);  // read once; a failure leaves it empty
  if (CachesFactory()) {
    caches_ = CachesFactory()(snapshot_, block_);
  } else {
    try {
      caches_ = std::make_unique<SheetBlockCaches>(snapshot_, block_);
    } catch (const ::Pellan::Result&) {
      // No cache for this block: jobs that need one fail the store with a clear text.
    }
  }
  if (!caches_) caches_ = std::make_unique<StoreCaches>();
  context_ = std::make_unique<BlockContext>(&lockedView_, &lockedBlock_, block_, snapshot_, path_, caches_.get(),
                                            nullptr, nullptr);
  context_->storedIds = &storedIds_;
  context_->claimed = &claimed_;
  context_->databaseFile = &databaseFile_;
  holder_ = ObjectHolder::Acquire(snapshot_);
  context_->holder = holder_;
  try {
    aliases_ = GlobalNetAliasUpdater::Acquire(snapshot_);
  } catch (...) {
    ObjectHolder::Release(snapshot_);  // no destructor runs for a failed construction
    throw;
  }
}

SheetStoreVisitor::~SheetStoreVisitor() {
  GlobalNetAliasUpdater::Release(snapshot_);
  ObjectHolder::Release(snapshot_);
}

// ---- Queue ----

SheetUpdateQueue::SheetUpdateQueue(ContainerT<::Pellan::ISnapshot const> snapshot,
                                   ContainerT<::Pellan::IPath const> path, ContainerT<::Pellan::IBlock const> dbBlock,
                                   ContainerT<::Pellan::IBlockViewQrl const> view, block* inMemory,
                                   ContainerT<::Pellan::IGroup const> group)
    : visitor_(std::make_unique<SheetStoreVisitor>(std::move(snapshot), std::move(path), std::move(dbBlock),
                                                   std::move(view), inMemory, std::move(group))) {}

SheetUpdateQueue::~SheetUpdateQueue() = default;

void SheetUpdateQueue::AppendRemovalKey(const RemovalKey& key) {
  SheetStoreVisitor& v = *visitor_;
  if (HasRemovalKey(key)) return;
  v.removals_.push_back(key);
  v.removalIndex_.emplace(key, std::prev(v.removals_.end()));
}

void SheetUpdateQueue::EraseRemovalKeys(const std::function<bool(const RemovalKey&)>& match) {
  SheetStoreVisitor& v = *visitor_;
  for (auto it = v.removals_.begin(); it != v.removals_.end();) {
    if (match(*it)) {
      v.removalIndex_.erase(*it);
      it = v.removals_.erase(it);
    } else {
      ++it;
    }
  }
}

void SheetUpdateQueue::TakeOutOfUpdates(object* o) {
  SheetStoreVisitor& v = *visitor_;
  auto found = v.updateIndex_.find(o);
  if (found == v.updateIndex_.end()) return;
  v.updates_.erase(found->second);
  v.updateIndex_.erase(found);
}

void SheetUpdateQueue::RegisterUpdate(object* o) {
  SheetStoreVisitor& v = *visitor_;
  if (o == nullptr || !o->Updatable() || IsUpdated(o)) return;
  const int type = o->GetType();
  const bool isText = type == OBJ_LABEL || type == OBJ_ATTRIBUTE;
  if (HasRemovalKey(isText ? RemovalKey::ForText(static_cast<text*>(o)) : RemovalKey::ForObject(o))) return;
  v.updates_.push_back(o);
  v.updateIndex_.emplace(o, std::prev(v.updates_.end()));

  if (type == OBJ_LABEL) {
    net_comp_or_pin* owner = static_cast<text*>(o)->GetOwner();
    if (owner != nullptr && owner->GetType() == OBJ_NET && v.inMemory_ != nullptr && v.inMemory_->IsContained(owner))
      RegisterUpdate(owner);
  } else if (type == OBJ_NET) {
    auto* n = static_cast<net*>(o);
    for (text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) RegisterUpdate(t);
    if (n->IsBus())
      for (bus::RipperIterator r(*static_cast<bus*>(n)); r.IsValid(); ++r) RegisterUpdate(*r);
  }
  v.changed_ = true;
  if (type == OBJ_COMPONENT) {
    block* symbol = static_cast<component*>(o)->GetSymbol();
    if (symbol != nullptr && qjBlockIsFub(symbol) && symbol->NameChanged() &&
        std::find(v.renamedSymbols_.begin(), v.renamedSymbols_.end(), symbol) == v.renamedSymbols_.end())
      v.renamedSymbols_.push_back(symbol);
  }
}

void SheetUpdateQueue::AddAction(std::unique_ptr<IUpdateAction> action) {
  if (action) visitor_->actions_.push_back(std::move(action));
}

// What removing an object registers for update: a text's owner, a
// component's connected buses.
void SheetUpdateQueue::RegisterRemovalUpdates(object* o) {
  const int type = o->GetType();
  if (type == OBJ_LABEL || type == OBJ_ATTRIBUTE) {
    if (net_comp_or_pin* owner = static_cast<text*>(o)->GetOwner()) RegisterUpdate(owner);
  } else if (type == OBJ_COMPONENT) {
    std::list<net*> nets;
    static_cast<component*>(o)->GetConnectedNets(nets);
    for (net* n : nets)
      if (n->IsBus()) RegisterUpdate(n);
  }
}

void SheetUpdateQueue::RegisterRemove(object* o) {
  SheetStoreVisitor& v = *visitor_;
  if (o == nullptr || !o->Updatable()) return;
  const int type = o->GetType();
  TakeOutOfUpdates(o);
  if (type == OBJ_LABEL || type == OBJ_ATTRIBUTE) {
    auto* t = static_cast<text*>(o);
    net_comp_or_pin* owner = t->GetOwner();
    if (owner != nullptr && HasRemovalKey(RemovalKey::ForObject(owner))) return;  // the owner's removal covers it
    if (owner != nullptr && owner->GetIndex().IsEmpty()) return;                  // never stored
    AppendRemovalKey(RemovalKey::ForText(t));
    if (owner != nullptr) RegisterRemovalUpdates(o);
    v.changed_ = true;
    return;
  }
  const RemovalKey key = RemovalKey::ForObject(o);
  if (!key.index.IsEmpty() && HasRemovalKey(key)) return;
  RegisterRemovalUpdates(o);
  if (key.index.IsEmpty()) return;
  AppendRemovalKey(key);
  v.changed_ = true;
  EraseRemovalKeys([&](const RemovalKey& k) { return k.attribute && k.index == key.index; });
  if (type == OBJ_COMPONENT) {
    block* symbol = static_cast<component*>(o)->GetSymbol();
    // The definition's Index means something only in the file it came from.
    if (symbol != nullptr && qjBlockIsFub(symbol) && BoundToFile(symbol, v.snapshot_)) {
      RemovalKey definition;
      definition.index = symbol->GetIndex();
      AppendRemovalKey(definition);
    }
  }
}

void SheetUpdateQueue::RegisterRemovalKey(const RemovalKey& key) {
  if (HasRemovalKey(key)) return;
  AppendRemovalKey(key);
  visitor_->changed_ = true;
}

void SheetUpdateQueue::RemoveFromRegisterRemove(const Index& index) {
  EraseRemovalKeys([&](const RemovalKey& k) { return k.index == index; });
}

void SheetUpdateQueue::Discard() {
  SheetStoreVisitor& v = *visitor_;
  if (!v.enabled_) return;
  v.updates_.clear();
  v.updateIndex_.clear();
  v.removals_.clear();
  v.removalIndex_.clear();
  v.changed_ = false;
}

void SheetUpdateQueue::UpdateBlock() {
  visitor_->changed_ = true;
  visitor_->sheetStore_ = true;
}

// ---- Store ----

namespace {

bool InPass(VisitPass pass, const object* o) {
  const int type = o->GetType();
  switch (pass) {
    case VisitPass::kComponents:
      return type == OBJ_COMPONENT;
    case VisitPass::kStoredNets:
      return type == OBJ_NET && !IsBusObject(o) && !o->GetIndex().IsEmpty();
    case VisitPass::kNewNets:
      return type == OBJ_NET && !IsBusObject(o) && o->GetIndex().IsEmpty();
    case VisitPass::kBuses:
      return IsBusObject(o);
    case VisitPass::kRippers:
      return IsRipperObject(o);
    case VisitPass::kTextsGraphics:
      return IsTextObject(o) || IsGraphicObject(o);
  }
  return false;
}

bool SameNoCase(const char* a, const char* b) {
  a = a != nullptr ? a : "";
  b = b != nullptr ? b : "";
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (ascii::ToLower(*a) != ascii::ToLower(*b)) return false;
  return *a == *b;
}

}  // namespace

void SheetUpdateQueue::MakeJobs() {
  SheetStoreVisitor& v = *visitor_;
  v.databaseFile_.clear();  // the file may have been opened again since the last store
  for (auto& action : v.actions_) v.first_.push_back(std::make_unique<ActionJob>(std::move(action)));
  v.actions_.clear();
  const std::vector<StoreJobMaker*> makers = Makers();
  for (const RemovalKey& key : v.removals_)
    for (StoreJobMaker* m : makers) m->MakeRemovalJob(v, key);
  for (VisitPass pass : {VisitPass::kComponents, VisitPass::kStoredNets, VisitPass::kNewNets, VisitPass::kBuses,
                         VisitPass::kRippers, VisitPass::kTextsGraphics}) {
    for (object* o : v.updates_)
      if (InPass(pass, o))
        for (StoreJobMaker* m : makers) m->VisitObject(v, pass, o);
  }
  for (block* symbol : v.renamedSymbols_)
    for (StoreJobMaker* m : makers) m->MakeRenameJob(v, symbol);
  if (v.sheetStore_) {
    for (StoreJobMaker* m : makers) m->MakeSheetStoreJob(v);
    v.sheetStore_ = false;
  }
}

namespace {

// Locked handles the holder keeps from job to job; past this many they are
// given back between two jobs.
constexpr size_t kHeldBetweenJobs = 4096;

// Runs the jobs in order; each is freed once it ran (a large sheet's jobs
// would otherwise all wait for the store's end), but for an action, which a
// failed store takes back for the next one. Between two jobs of the
// outermost store nothing holds what the caches and the holder handed out:
// the caches give back memory, and the holder its locked handles once they
// are many (a large sheet's store locks each object it makes). Their locks
// stay taken: a lock given up inside the transaction is kept to its end,
// and one of an object the transaction made is seen by nobody before it.
void RunJobs(std::vector<std::unique_ptr<StoreJob>>& jobs, StoreCaches& caches, ObjectHolder& holder,
             const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  int& running = Active().runningJobs;
  struct Running {
    int& count;
    explicit Running(int& c) : count(++c) {}
    ~Running() { --count; }
  } scope(running);
  const bool outermost = running == 1;
  for (auto& job : jobs) {
    job->Execute();
    if (!job->KeptAfterRun()) job.reset();
    if (!outermost) continue;
    caches.AfterJob();
    if (holder.LockedCount() > kHeldBetweenJobs && snapshot->IsTransactionActive()) holder.ReleaseLocked();
  }
}

}  // namespace

void SheetUpdateQueue::RunStore(bool useTransaction, bool joined, bool& inTransaction) {
  SheetStoreVisitor& v = *visitor_;
  v.claimed_.clear();
  v.caches_->Refresh();
  ::Pellan::IMultiLocker locker;
  ::Pellan::ThrowIfFailed(v.snapshot_->GetMultiLocker(locker));
  IndexSet locks;
  if (v.changed_) locks.insert(ThrowingCall(v.block_, &::Pellan::IObject::GetIndex));

  // The design's configurations, unless whoever runs this store flattens
  // them once when all its stores are done.
  std::vector<ContainerT<::Pellan::IConfig const>> configs;
  if (Active().deferFlattening == 0) configs = TopLevelConfigs(v.snapshot_);
  for (const auto& config : configs) locks.insert(ThrowingCall(config, &::Pellan::IObject::GetIndex));

  MakeJobs();

  v.lockedView_ = LockBlockView(v.view_);
  if (!v.lockedView_.IsValid()) throw std::string("internal error, error locking view");
  for (auto& job : v.first_) job->CollectLocks(&locks);
  for (auto& job : v.second_) job->CollectLocks(&locks);
  WaitForLocks(locker, locks);

  if (useTransaction && !joined) {
    BeginOwnTransaction(v.snapshot_);
    inTransaction = true;
    Active().ownsTransaction = true;
  }
  bool blockLocked = false;
  if (v.changed_) {
    ::Pellan::ThrowIfFailed(::Pellan::LockerT<::Pellan::IBlock>::Lock(v.block_, v.lockedBlock_));
    ::Pellan::ThrowIfFailed(::Pellan::LockerT<::Pellan::IGroup>::Lock(v.group_, v.lockedGroup_));
    blockLocked = true;
  }
  for (const auto& config : configs) ::Pellan::ThrowIfFailed(LockConfig(config)->SetFlatteningMode(0));

  // Global net aliases follow what the first list writes to nets.
  GlobalAliasScope aliases(v.aliases_);
  RunJobs(v.first_, *v.caches_, *v.holder_, v.snapshot_);
  aliases.Flush();
  for (const auto& config : configs) {
    MutableContainerT<::Pellan::IConfig> locked = LockConfig(config);
    ::Pellan::ThrowIfFailed(locked->SetFlatteningMode(1));
    ::Pellan::ThrowIfFailed(locked->Flatten());
  }
  RunJobs(v.second_, *v.caches_, *v.holder_, v.snapshot_);

  if (useTransaction && !joined) {
    ActiveStore& active = Active();
    if (active.innerFailed) throw std::string(active.innerMessage);  // a nested store failed: nothing commits
    ::Pellan::ThrowIfFailed(v.snapshot_->CommitTransaction());
    inTransaction = false;
    v.holder_->ReleaseLocked();
  }
  if (blockLocked) {
    (void)::Pellan::LockerT<::Pellan::IGroup>::UnLock(v.lockedGroup_);
    (void)::Pellan::LockerT<::Pellan::IBlock>::UnLock(v.lockedBlock_);
  }
  ::Pellan::ThrowIfFailed(::Pellan::LockerT<::Pellan::IBlockViewQrl>::UnLock(v.lockedView_));
  MarkOtherCopiesForReload();
}

void SheetUpdateQueue::Store(bool useTransaction) {
  SheetStoreVisitor& v = *visitor_;
  if (!v.enabled_) return;
  BracketStyleCacheScope bracketStyle;
  ActiveStore& active = Active();
  // A store inside a store joins the outer one's transaction and journal
  // (only a transaction a store began: another client's is not ours).
  const bool joined =
      active.depth > 0 && active.ownsTransaction && useTransaction && v.snapshot_->IsTransactionActive();
  // Asked to run without a transaction of its own while another client's is
  // open, a store runs inside that one, and so do the stores nested in it.
  const bool insideOpen = !joined && !active.ownsTransaction && (!useTransaction || active.insideOpen) &&
                          v.snapshot_->IsTransactionActive();
  if (insideOpen) useTransaction = false;
  const bool insideBefore = active.insideOpen;
  active.insideOpen = active.insideOpen || insideOpen;
  StoreJournal ownJournal;
  StoreJournal* const outerJournal = active.journal;
  const bool ownedBefore = active.ownsTransaction;
  if (!joined) {
    active.journal = &ownJournal;
    if (active.depth == 0) {
      active.innerFailed = false;
      active.innerMessage.clear();
    }
  }
  v.context_->journal = active.journal;
  const bool hadSheetStore = v.sheetStore_;
  ++active.depth;

  std::string message;
  bool failed = false;
  bool inTransaction = false;
  std::exception_ptr symbolMissing;
  try {
    RunStore(useTransaction, joined, inTransaction);
  } catch (const DesignConversion::CSymbolNotFoundException&) {
    symbolMissing = std::current_exception();
    failed = true;
  } catch (const std::string& s) {
    message = s;
    failed = true;
  } catch (const char* s) {
    message = s != nullptr ? s : "";
    failed = true;
  } catch (const ::Pellan::Result& r) {
    message = r.GetDescription();
    failed = true;
  } catch (const std::exception& e) {
    message = e.what();
    failed = true;
  } catch (...) {
    message = "unknown error";
    failed = true;
  }

  bool rolledBack = false;
  if (failed) {
    if (joined) {
      // The outer store rolls back everything, this store's writes included.
      NoteInnerFailure(active, message);
    } else if (inTransaction) {
      (void)v.snapshot_->RollbackTransaction();
      rolledBack = true;
      ownJournal.Undo();
      v.caches_->OnRollback();
    }
    // The store's own re-locks go; the sheet's long-held locks stay.
    v.lockedView_.Reset();
    v.lockedBlock_.Reset();
    v.lockedGroup_.Reset();
  }
  if (!rolledBack) {
    try {
      v.caches_->ResetNetGroups();
    } catch (const ::Pellan::Result&) {
    }
  }
  // Actions that did not run successfully wait for the next store.
  for (auto& job : v.first_)
    if (auto* actionJob = dynamic_cast<ActionJob*>(job.get()); failed && actionJob != nullptr)
      if (auto action = actionJob->TakeAction()) v.actions_.push_back(std::move(action));
  v.first_.clear();
  v.second_.clear();
  v.holder_->ReleaseLocked();

  --active.depth;
  v.context_->journal = nullptr;
  if (!joined) active.journal = outerJournal;
  active.ownsTransaction = ownedBefore;
  active.insideOpen = insideBefore;

  if (!failed) {
    if (joined && active.journal != nullptr) {
      // Should the outer store roll back, these edits wait for the next store.
      // The registrations as a plain list: a large sheet registers objects by the hundred thousand.
      active.journal->Record([this, alive = std::weak_ptr<int>(alive_),
                              updates = std::vector<object*>(v.updates_.begin(), v.updates_.end()),
                              removals = v.removals_,
                              renamed = v.renamedSymbols_, changed = v.changed_, sheetStore = hadSheetStore] {
        if (alive.expired()) return;  // the queue went before the outer store ended
        SheetStoreVisitor& w = *visitor_;
        for (object* o : updates)
          if (!IsUpdated(o)) {
            w.updates_.push_back(o);
            w.updateIndex_.emplace(o, std::prev(w.updates_.end()));
          }
        for (const RemovalKey& key : removals) AppendRemovalKey(key);
        for (block* symbol : renamed)
          if (std::find(w.renamedSymbols_.begin(), w.renamedSymbols_.end(), symbol) == w.renamedSymbols_.end())
            w.renamedSymbols_.push_back(symbol);
        w.changed_ = w.changed_ || changed;
        w.sheetStore_ = w.sheetStore_ || sheetStore;
      });
    }
    v.renamedSymbols_.clear();
    Discard();
    return;
  }
  if (hadSheetStore) v.sheetStore_ = true;  // the registrations stay for the next store
  if (symbolMissing) std::rethrow_exception(symbolMissing);
  throw message;
}

// ---- Store transactions and the design's flattening ----

StoreTransaction::StoreTransaction(ContainerT<::Pellan::ISnapshot const> snapshot, bool insideOpen)
    : snapshot_(std::move(snapshot)) {
  ActiveStore& active = Active();
  if (active.depth > 0 && active.ownsTransaction && snapshot_->IsTransactionActive()) {
    mode_ = Mode::kJoined;
    if (active.journal != nullptr) journal_ = active.journal;
    ++active.depth;
    return;
  }
  if ((insideOpen || active.insideOpen) && snapshot_->IsTransactionActive()) {
    mode_ = Mode::kInsideOpen;
    outerInside_ = active.insideOpen;
    active.insideOpen = true;
    return;
  }
  BeginOwnTransaction(snapshot_);
  mode_ = Mode::kOwn;
  if (active.depth == 0) {
    active.innerFailed = false;
    active.innerMessage.clear();
  }
  outerJournal_ = active.journal;
  outerOwned_ = active.ownsTransaction;
  active.journal = &own_;
  active.ownsTransaction = true;
  ++active.depth;
}

StoreTransaction::~StoreTransaction() {
  ActiveStore& active = Active();
  switch (mode_) {
    case Mode::kJoined:
      --active.depth;
      if (!committed_) NoteInnerFailure(active, failure_);
      break;
    case Mode::kOwn:
      --active.depth;
      active.journal = outerJournal_;
      active.ownsTransaction = outerOwned_;
      if (!committed_) {
        if (snapshot_->IsTransactionActive()) (void)snapshot_->RollbackTransaction();
        own_.Undo();
      }
      break;
    case Mode::kInsideOpen:
      active.insideOpen = outerInside_;
      break;
  }
}

void StoreTransaction::Commit() {
  if (mode_ == Mode::kOwn) {
    ActiveStore& active = Active();
    if (active.innerFailed) throw std::string(active.innerMessage);  // a store inside failed: nothing commits
    ::Pellan::ThrowIfFailed(snapshot_->CommitTransaction());
    own_.Clear();
  }
  committed_ = true;
}

StorePart::StorePart(const ContainerT<::Pellan::ISnapshot const>& snapshot) : part_(snapshot) {
  ActiveStore& active = Active();
  if (active.depth == 0 || !active.ownsTransaction || active.journal == nullptr)
    throw std::logic_error("a store part needs a store transaction of its own");
  ::Pellan::ThrowIfFailed(part_.Begun());
  outerJournal_ = active.journal;
  outerFailed_ = active.innerFailed;
  outerMessage_ = active.innerMessage;
  active.journal = &journal_;
  active.innerFailed = false;
  active.innerMessage.clear();
}

StorePart::~StorePart() {
  ActiveStore& active = Active();
  if (!kept_) {
    (void)part_.Undo();
    journal_.Undo();
  }
  active.journal = outerJournal_;
  active.innerFailed = outerFailed_;
  active.innerMessage = outerMessage_;
}

void StorePart::Keep() {
  ActiveStore& active = Active();
  if (active.innerFailed) throw std::string(active.innerMessage);
  ::Pellan::ThrowIfFailed(part_.Keep());
  journal_.MoveInto(*outerJournal_);
  kept_ = true;
}

FlatteningDeferral::FlatteningDeferral() { ++Active().deferFlattening; }
FlatteningDeferral::~FlatteningDeferral() { --Active().deferFlattening; }

StoreHelpersScope::StoreHelpersScope(const ContainerT<::Pellan::ISnapshot const>& snapshot) : snapshot_(snapshot) {
  try {
    ObjectHolder::Acquire(snapshot_);
    holder_ = true;
    BlockCacheRegistry::Instance().Acquire(snapshot_);
    cache_ = true;
    GlobalNetAliasUpdater::Acquire(snapshot_);
    aliases_ = true;
  } catch (const ::Pellan::Result&) {
    // What was had stays; the stores set up the rest as they always do.
  }
}

StoreHelpersScope::~StoreHelpersScope() {
  if (aliases_) GlobalNetAliasUpdater::Release(snapshot_);
  try {
    if (cache_) BlockCacheRegistry::Instance().Release(snapshot_);
  } catch (const ::Pellan::Result&) {
  }
  try {
    if (holder_) ObjectHolder::Release(snapshot_);
  } catch (const ::Pellan::Result&) {
  }
}

std::vector<ContainerT<::Pellan::IConfig const>> TopLevelConfigs(const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  std::vector<ContainerT<::Pellan::IConfig const>> configs;
  for (const ::Pellan::BlockInfo& top : ThrowingCall(snapshot, &::Pellan::ISnapshot::GetListTopLevelBlocks)) {
    ContainerT<::Pellan::IConfig const> config;
    const ::Pellan::Result found = snapshot->GetDefaultConfig(config, top.name);
    if (!found && found.GetErrorCategory() == ::Pellan::eCategoryModel &&
        found.GetErrorCode() == ::Pellan::eCodeNotFound) {
      // Nothing to flatten there; it must not stop every store of the design.
      qErrReport(kMsgNoDefaultConfig, top.name.c_str());
      continue;
    }
    ::Pellan::ThrowIfFailed(found);
    configs.push_back(std::move(config));
  }
  return configs;
}

std::vector<MutableContainerT<::Pellan::IConfig>> LockTopLevelConfigs(
    const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  const std::vector<ContainerT<::Pellan::IConfig const>> configs = TopLevelConfigs(snapshot);
  ::Pellan::IMultiLocker locker;
  ::Pellan::ThrowIfFailed(snapshot->GetMultiLocker(locker));
  IndexSet locks;
  for (const auto& config : configs) locks.insert(ThrowingCall(config, &::Pellan::IObject::GetIndex));
  WaitForLocks(locker, locks);
  std::vector<MutableContainerT<::Pellan::IConfig>> locked;
  locked.reserve(configs.size());
  for (const auto& config : configs) locked.push_back(LockConfig(config));
  return locked;
}

void FlattenConfigs(const std::vector<MutableContainerT<::Pellan::IConfig>>& configs) {
  for (const auto& config : configs) {
    ::Pellan::ThrowIfFailed(config->SetFlatteningMode(1));
    ::Pellan::ThrowIfFailed(config->Flatten());
  }
}

void FlattenDesign(const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  FlattenConfigs(LockTopLevelConfigs(snapshot));
}

void SheetUpdateQueue::MarkOtherCopiesForReload() {
  const block* stored = visitor_->inMemory_;
  if (stored == nullptr || stored->IsReloadCheckDisabled()) return;
  const char* sheet = stored->GetSheetName();
  const std::string sheetText = sheet != nullptr ? sheet : "";
  // The loaded blocks of the name (found through the list's name index).
  std::vector<const block*> named;
  q_dtypes[0].blocks.FindNamed(stored->GetName(), [&](const block* b) {
    named.push_back(b);
    return false;
  });
  for (const block* found : named) {
    block* other = const_cast<block*>(found);  // a block of the list, held as ours
    if (other == stored) continue;
    const bool sameLibrary = (other->GetLibrary() == nullptr && stored->GetLibrary() == nullptr) ||
                             (other->GetLibrary() != nullptr && stored->GetLibrary() != nullptr &&
                              SameNoCase(other->GetLibrary(), stored->GetLibrary()));
    if (!sameLibrary) continue;
    if (!SameNoCase(other->GetSheetName(), sheetText.c_str())) continue;
    if (other->GetSourceTag() != stored->GetSourceTag()) continue;
    other->SetReloadOnActivate(true);
  }
}

// ---- Storing a whole sheet ----

namespace {

// The sheet id of the block's group that the view shows (0 when none has one).
int ShownSheetId(const ContainerT<::Pellan::ISnapshot const>& snapshot,
                 const ContainerT<::Pellan::IBlock const>& dbBlock, const Index& viewIndex) {
  for (const ::Pellan::GroupInfo& info :
       ThrowingCall(dbBlock, &::Pellan::IBlock::GetListOwnedGroups, ::Pellan::eGroupTypeSheet)) {
    const ContainerT<::Pellan::IGroup const> group = GetGroupByIndex(snapshot, info.index);
    ContainerT<::Pellan::IBlockViewQrl const> shown;
    if (!::Pellan::IBlockViewQrl::Init(shown, dbBlock, group)) continue;
    Index shownIndex;
    if (shown->GetIndex(shownIndex) && shownIndex == viewIndex) {
      int sheetId = 0;
      return ReadSheetId(group, sheetId) ? sheetId : 0;
    }
  }
  return 0;
}

// The block's first sheet group of the name; empty when it has none.
ContainerT<::Pellan::IGroup const> SheetGroupNamed(const ContainerT<::Pellan::ISnapshot const>& snapshot,
                                                  const ContainerT<::Pellan::IBlock const>& dbBlock,
                                                  const std::string& sheetText) {
  for (const ::Pellan::GroupInfo& info :
       ThrowingCall(snapshot, &::Pellan::ISnapshot::GetListOwnedGroupsForObject,
                    ThrowingCall(dbBlock, &::Pellan::IObject::GetIndex), ::Pellan::eGroupTypeSheet))
    if (info.name == sheetText) return GetGroupByIndex(snapshot, info.index);
  return ContainerT<::Pellan::IGroup const>();
}

}  // namespace

SheetUpdateQueue* StoreSheetBlock(block* b, const ContainerT<::Pellan::ISnapshot const>& snapshot,
                                  const ContainerT<::Pellan::IPath const>& path,
                                  const ContainerT<::Pellan::IBlock const>& dbBlock,
                                  const MutableContainerT<::Pellan::IBlockViewQrl>& view, std::string* error,
                                  bool useTransaction, const StoredMatch& match,
                                  const ContainerT<::Pellan::IGroup const>& shownGroup) {
  const ContainerT<::Pellan::IBlockViewQrl const> viewHandle(view);
  int sheetId = 0;
  if (shownGroup.IsValid()) {
    if (!ReadSheetId(shownGroup, sheetId)) sheetId = 0;
  } else {
    sheetId = ShownSheetId(snapshot, dbBlock, ThrowingCall(viewHandle, &::Pellan::IObject::GetIndex));
  }
  // Attribute ids carry the sheet id above their number; ids that carry one
  // already keep it (a second store must not add it twice).
  const uint32_t sheetPart = static_cast<uint32_t>(sheetId) << kSheetIdShift;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = static_cast<text*>(o);
    const uint32_t id = static_cast<uint32_t>(t->GetTextId().Value());  // -1 (none) stays
    if (id <= kTextNumberMask) t->SetTextId(static_cast<int32_t>(id + sheetPart));
  }

  const ContainerT<::Pellan::IGroup const> group =
      shownGroup.IsValid() ? shownGroup : SheetGroupNamed(snapshot, dbBlock, static_cast<const char*>(b->GetSheetName()));
  if (group.IsEmpty()) return nullptr;

  auto queue = std::make_unique<SheetUpdateQueue>(snapshot, path, dbBlock, viewHandle, b, group);
  queue->UpdateBlock();
  for (object* o : b->GetObjects()) {
    const int type = o->GetType();
    if (type == OBJ_NET || type == OBJ_LABEL) continue;
    if (type == OBJ_ATTRIBUTE && static_cast<text*>(o)->GetOwner() != nullptr) continue;
    queue->RegisterUpdate(o);
  }
  for (object* o : b->GetObjects())
    if (o->GetType() == OBJ_NET) queue->RegisterUpdate(o);
  for (object* o : b->GetObjects())
    if (o->GetType() == OBJ_LABEL) queue->RegisterUpdate(o);
  // A stored component writes its attribute texts through their own jobs.
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    const net_comp_or_pin* owner = static_cast<text*>(o)->GetOwner();
    if (owner != nullptr && owner->GetType() == OBJ_COMPONENT && !owner->GetIndex().IsEmpty()) queue->RegisterUpdate(o);
  }
  for (const RemovalKey& key : match.removals) queue->RegisterRemovalKey(key);
  queue->SetStoredIds(match.storedIds);
  try {
    queue->Store(useTransaction);
  } catch (const std::string& message) {
    if (error != nullptr) *error = message;
    return nullptr;
  }
  if (error != nullptr) error->clear();
  return queue.release();
}

}  // namespace Qrl::Pellan
