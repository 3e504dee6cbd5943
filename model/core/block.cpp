// Blocks: construction from the settings, release, the update queue, id
// counters, the object list members and the refresh checks of symbols.
//
// The update queue is never null while the block lives. The destructor is
// not the way blocks end (q_free_block is), but whatever way a block ends,
// no process-wide pointer or loaded-block list keeps pointing at it.
#include "model/core/block.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals_internal.h"
#include "model/core/index_generator.h"
#include "model/core/net_comp_or_pin.h"
#include "model/core/object_alloc.h"
#include "model/core/partition_path_solver.h"
#include "model/core/storage_hooks.h"
#include "model/nets/component.h"
#include "model/nets/pin.h"
#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/flat_strings.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

// Folds case through ascii::ToLower one character at a time, so "Value" matches "VALUE". The size
// check comes first because the loop indexes b by the length of a.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Returns the second word of the first line whose first word is exactly "R" or "|R", and "-" when
// there is no such line. A line "|R 1.4 x" gives "1.4", while "R1 1.4" is passed over.
std::string block::ReadRevisionStamp(const std::string& contents) {
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t end = contents.find('\n', pos);
    if (end == std::string::npos) end = contents.size();
    std::string_view line(contents.data() + pos, end - pos);
    // Counting '\r' as blank keeps a carriage return out of the stamp when lines end in CR LF.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !blank(line[j])) ++j;
    std::string_view first = line.substr(i, j - i);
    if (first == "R" || first == "|R") {
      while (j < line.size() && blank(line[j])) ++j;
      size_t k = j;
      while (k < line.size() && !blank(line[k])) ++k;
      // A marker with nothing after it gives an empty string, which is not the same answer as "-".
      return std::string(line.substr(j, k - j));
    }
    pos = end + 1;
  }
  return "-";
}

namespace Qrl {
IPartitionPathSolver::~IPartitionPathSolver() = default;
}  // namespace Qrl

// ---- Construction ----

block::block(int kind) : sheetName_(), queue_(std::make_unique<Qrl::NullUpdateQueue>()) { common_init(kind); }

// Shared by the constructor and Clear. It overwrites the pointers without freeing anything, so a
// block already in use must release its texts, data and referenced block first. The update queue
// and the object list are not touched here.
void block::common_init(int kind) {
  Qrl::iAppConfigurationUtils& utils = Qrl::iAppConfigurationUtils::Instance();
  name_ = nullptr;
  library_ = nullptr;
  file_ = nullptr;
  fileWord_ = nullptr;
  sheetName_ = Qrl::Model::DefaultSheetName();
  sheetSize_ = 0;
  kind_ = static_cast<int8_t>(kind);
  ext_[0] = ext_[1] = 0;
  lastId_ = 0;
  lastAttrId_ = 0;
  version_ = kCurrentDataVersion;
  flags_ &= ~0x7Fu;  // bits 0-6
  // Only the lowest bit of the setting counts: 3 turns the flag on, 2 leaves it off.
  flags_ = (flags_ & ~kValuesOn) | ((utils.GetMode("VALUESON") & 1) != 0 ? kValuesOn : 0u);
  flags_ &= ~(0xFu << 8);  // bits 8-11
  selected_ = nullptr;
  writerWord_ = 0;
  headerLine_ = nullptr;
  reservedWords_[0] = reservedWords_[1] = 0;
  referenced_ = nullptr;
  compareWord_ = 0;
  changeCount_ = 0;
  refCount_ = 0;
  changeCounter_ = 0;
  lastJointId_ = 0;
  lastSegmentId_ = 0;
  reservedByte_ = 0;
  if (kind == KIND_SYMBOL) {
    blockType_ = utils.GetMode("BLOCKTYPE");
    sheetSize_ = 10;
    // A symbol starts with the same extent in both directions, whereas other kinds take theirs
    // from the configured sheet size.
    const int32_t inch = static_cast<int32_t>(Qrl::Metrics::Resolutions::Cfg2Env(2540000));
    ext_[2] = inch;
    ext_[3] = inch;
  } else {
    blockType_ = 0;
    sheetSize_ = utils.GetMode("SHEETSIZE");
    Qrl::sizes size;
    utils.GetSize(sheetSize_, size);
    ext_[2] = static_cast<int32_t>(Qrl::Metrics::Resolutions::Cfg2Env(size.width));
    ext_[3] = static_cast<int32_t>(Qrl::Metrics::Resolutions::Cfg2Env(size.height));
  }
  words_ = BlockFileWords{};
  composite_ = CT_NONE;
  resize_ = nullptr;
  touched_ = false;
}

// Each pointer is nulled once freed, so Clear followed by the destructor does not free a text
// twice.
void block::ReleaseOwnedTexts() {
  qStringFree(name_);
  name_ = nullptr;
  qStringFree(library_);
  library_ = nullptr;
  qStringFree(words_.ownedText);
  words_.ownedText = nullptr;
  qStringFree(words_.revision);
  words_.revision = nullptr;
}

block::~block() {
  Qrl::Model::ClearBlockPointers(this);
  // Leaves the lists before the texts are released, because the lists find blocks by name.
  for (dtype& kind : q_dtypes) kind.blocks.remove(this);
  ReleaseOwnedTexts();
  q_free_data(this);
  if (referenced_ != nullptr) {
    block* other = referenced_;
    SetReferencedBlock(nullptr);
    q_free_block(other);
  }
  if (file_ != nullptr) {
    if (Qrl::Model::IStorageServices* storage = Qrl::Model::GetStorageServices()) {
      if (GetFlag(kDeleteOnClose)) {
        storage->FileDelete(file_);
      } else {
        storage->FileClose(file_, 0);
      }
    }
    file_ = nullptr;
    fileWord_ = nullptr;
  }
}

// Resets the block in place, with the same kind and update queue. The reference count and keptWord
// are carried over common_init, which would zero them, since holders of the block still count on
// it.
void block::Clear() {
  ReleaseOwnedTexts();
  q_free_data(this);
  if (referenced_ != nullptr) {  // common_init forgets it: give the reference back first
    block* other = referenced_;
    SetReferencedBlock(nullptr);
    q_free_block(other);
  }
  const int32_t refCount = refCount_;
  const int32_t kept = words_.keptWord;
  common_init(kind_);
  refCount_ = refCount;
  words_.keptWord = kept;
  for (dtype& kind : q_dtypes) kind.blocks.NameChanged(this);  // the name is gone
}

// ---- Virtual operations ----

void block::RegisterUpdate(object* o) { queue_->RegisterUpdate(o); }
// No null check is needed on the queue: SetUpdateQueue puts a NullUpdateQueue in place of null.
void block::RegisterRemove(object* o) { queue_->RegisterRemove(o); }
void block::RemoveFromRegisterRemove(const ::Pellan::Index& index) { queue_->RemoveFromRegisterRemove(index); }

// Despite its name this is not a plain query: each call advances the counter and returns the new
// id.
text::Id block::GetLastAttrId() {
  text::Id id(lastAttrId_);
  ++id;
  lastAttrId_ = id.Value();
  return id;
}

int block::GetSheetId() const { return sheetName_.__Number(); }

void block::setReadOnly(bool readOnly) { SetFlag(kReadOnly, readOnly); }

// ---- Update queue ----

void block::SetUpdateQueue(Qrl::IUpdateQueue* queue) {
  // Resetting the unique_ptr to the pointer it already holds would delete the queue and keep a
  // dangling pointer.
  if (queue == queue_.get()) return;
  if (queue == nullptr) {
    queue_ = std::make_unique<Qrl::NullUpdateQueue>();
  } else {
    // The block takes ownership of the new queue, and the previous one is destroyed here.
    queue_.reset(queue);
  }
}

bool block::RecordsUpdates() const noexcept {
  return dynamic_cast<const Qrl::NullUpdateQueue*>(queue_.get()) == nullptr;
}

bool block::StoreUpdateQueue(bool) { return StoreUpdateQueue(); }

bool block::StoreUpdateQueue() {
  // The queue has rolled back and kept the edits for the next store.
  lastStoreError_.clear();
  // Nothing thrown by the queue leaves this method; failures become a text in lastStoreError_, a
  // message box and a false result.
  try {
    queue_->Store(true);
  } catch (const std::string& message) {
    // An empty message is replaced because an empty lastStoreError_ counts as success below.
    lastStoreError_ = message.empty() ? "store failed" : message;
  } catch (const std::exception& e) {
    lastStoreError_ = e.what();
  } catch (...) {
    lastStoreError_ = "unknown error";
  }
  if (!lastStoreError_.empty()) {
    LintaraMessageBox(lastStoreError_.c_str());
    return false;
  }
  touched_ = true;
  return true;
}

// ---- Identity and numbering ----

object::Id block::GetLastId() {
  // The counter holds the last id handed out, so it is advanced before use and every call yields a
  // new id.
  object::Id id(lastId_);
  ++id;
  lastId_ = id.Value();
  return id;
}

// Only pins count: an object of another type with the same id is no clash.
bool block::PinIDExists(object::Id id) const {
  return objects_.FindById(id.Value(), [](const object* o) { return o->GetType() == OBJ_PIN; }) != nullptr;
}

object::Id block::GetNextValidPinID() const {
  // Among (pins + 1) consecutive ids one is free; the bound only guards.
  size_t tries = objects_.size() + 1;
  object::Id id = q_get_next_id();
  // Without a current block the first id is returned untested. Otherwise ids are drawn until no
  // pin here has one; with 3 objects, tries is 4 and at most four further ids are drawn.
  if (q_get_block() == nullptr) return id;
  while (PinIDExists(id) && tries-- > 0) id = q_get_next_id();
  return id;
}

std::unique_ptr<IIndexGenerator> block::GetIndexGenerator() { return std::make_unique<FreshIdGenerator>(this); }

std::unique_ptr<IIndexGenerator> block::GetIndexGeneratorTryKeepSameObjId(Qrl::Core::Id maxId) {
  return std::make_unique<KeepIdGenerator>(this, maxId.Value());
}

// ---- Object list ----

void block::AddObject(object* o, bool registerUpdate) {
  // If the list does not take the object, the rest is skipped: no block is set and no update is
  // registered.
  if (o == nullptr || qjObjectListAddObject(&objects_, o) == 0) return;
  switch (o->GetType()) {
    case OBJ_NET:
    case OBJ_WIRE:
    case OBJ_COMPONENT:
    case OBJ_PIN:
      // Set before the update is registered, so the queue receives an object that already knows
      // its block.
      if (auto* ncp = dynamic_cast<net_comp_or_pin*>(o)) ncp->SetBlock(this);
      break;
    default:
      break;
  }
  if (registerUpdate) RegisterUpdate(o);
}

// Changes the list only. Unlike AddObject, the Insert methods neither set the object's block nor
// register an update.
block::objectIterator block::InsertFirst(object* o) { return objectIterator(&objects_, objects_.insert(objects_.begin(), o)); }

void block::InsertLast(object* o) { objects_.push_back(o); }

block::objectIterator block::InsertAfter(object* after, object* o) {
  auto pos = objects_.find(after);
  // An anchor that is not in the list sends the new object to the front, not the end.
  if (pos == objects_.end()) return InsertFirst(o);
  return objectIterator(&objects_, objects_.insert(std::next(pos), o));
}

void block::RemoveObject(object* o) {
  if (o == nullptr) return;
  if (o->GetType() == OBJ_COMPONENT) {
    // The component is told while it is still in the object list. The removal itself is not
    // registered with the update queue here.
    if (auto* c = dynamic_cast<component*>(o)) c->OnCompositeDeleted();
  }
  objects_.remove_first(o);
}

void block::MoveToBack(object* o) {
  // An object not yet in the list is appended, so it ends up last in either case.
  if (o != nullptr && !objects_.move_to_back(o)) objects_.push_back(o);
}

// Returns the first match in list order, ignoring case. Only attributes in the block's own list
// are searched, not texts held by its pins.
text* block::FindAttribute(const char* name) const {
  if (name == nullptr) return nullptr;
  for (object* o : objects_) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = dynamic_cast<text*>(o);
    if (t != nullptr && EqualIgnoringCase(t->GetString(), name)) return t;
  }
  return nullptr;
}

bool block::IsSymbolPinText(const text* t) const {
  if (t == nullptr || t->GetType() != OBJ_ATTRIBUTE) return false;
  net_comp_or_pin* owner = t->GetOwner();
  // The quick path trusts the owner field only if both links hold: the pin is in this block and
  // the pin's chain holds the text. Otherwise all pins are scanned.
  if (owner != nullptr && owner->GetType() == OBJ_PIN && IsContained(owner) && owner->IsContained(t)) return true;
  // A text whose owner field disagrees with the chain that holds it.
  for (object* o : objects_) {
    if (o->GetType() != OBJ_PIN) continue;
    if (auto* p = dynamic_cast<pin*>(o); p != nullptr && p->IsContained(t)) return true;
  }
  return false;
}

// Up to three system attributes still count as empty. A fourth object, or a single one of another
// sort, makes the block non-empty.
bool block::IsEmpty() const {
  if (objects_.empty()) return true;
  if (objects_.size() > 3) return false;
  for (object* o : objects_) {
    if (o->GetType() != OBJ_ATTRIBUTE) return false;
    auto* t = dynamic_cast<text*>(o);
    if (t == nullptr || t->GetPropType() != Qrl::DataModel::ptSystem) return false;
  }
  return true;
}

void block::FixNetsOnLoad() {
  // A read-only block registers nothing, but the list is cleared either way, so a second call has
  // no effect.
  if (!netsToFix_.empty() && !isReadOnly()) {
    for (object* n : netsToFix_) RegisterUpdate(n);
  }
  netsToFix_.clear();
}

// ---- Names and owned texts ----

void block::SetNameOwned(char* name) {
  // The test compares addresses, not text: freeing the name and storing the same pointer again
  // would leave it dangling. Otherwise the block takes ownership of the string.
  if (name == name_) return;
  qStringFree(name_);
  name_ = name;
  for (dtype& kind : q_dtypes) kind.blocks.NameChanged(this);  // the lists find blocks by name
}

void block::SetLibraryOwned(char* library) {
  if (library == library_) return;
  qStringFree(library_);
  library_ = library;
}

void block::SetHeaderLineOwned(char* line) {
  if (line == headerLine_) return;
  qStringFree(headerLine_);
  headerLine_ = line;
}

// Takes ownership of the string. CheckNeedRefresh compares this text with the stamp in the library
// file, reading null as "-".
void block::SetRevisionOwned(char* revision) {
  if (revision == words_.revision) return;
  qStringFree(words_.revision);
  words_.revision = revision;
}

// ---- Symbols ----

void block::SetNeedRefresh(bool v) noexcept {
  // Blocks that are not refreshable silently ignore the call, even when it would clear the flag.
  if (IsRefreshable()) needRefresh_ = v;
}

bool block::CheckNeedRefresh(const Qrl::IPartitionPathSolver* solver) {
  // A flag once set is sticky: it is answered without reading the file again.
  if (needRefresh_) return true;
  if (!IsRefreshable() || GetIndex().IsEmpty()) {
    needRefresh_ = false;
    return false;
  }
  const bool hasLibrary = library_ != nullptr && library_[0] != '\0';
  std::string dir;
  if (hasLibrary && solver != nullptr) dir = solver->GetPartitionPath(library_);
  // Without a library name dir is always empty, so such a block stops here. A local symbol stops
  // only when the solver gave no directory.
  if ((!hasLibrary || localSymbol_) && dir.empty()) {
    needRefresh_ = false;
    return false;
  }
  std::string path = dir + "/sym/" + (name_ != nullptr ? name_ : "") + "." + static_cast<const char*>(sheetName_);
  std::string contents;
  // An unreadable file counts as nothing to refresh, not as an error.
  if (!os::ReadFile(path, contents)) {
    needRefresh_ = false;
    return false;
  }
  // Null becomes "-", the answer for a file without a stamp, so two unstamped versions compare
  // equal.
  const std::string own = words_.revision != nullptr ? words_.revision : "-";
  if (ReadRevisionStamp(contents) != own) needRefresh_ = true;
  return needRefresh_;
}

// Collects from flags already set and reads no files; CheckCompRefresh is the one that runs the
// test.
bool block::GetCompRefresh(std::list<component*>& out, bool includeReuse) const {
  out.clear();
  for (object* o : objects_) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    auto* c = dynamic_cast<component*>(o);
    if (c == nullptr || c->GetSymbol() == nullptr || !c->GetNeedRefresh()) continue;
    if (!c->GetSymbol()->GetIsReuse() || includeReuse) out.push_back(c);
  }
  return !out.empty();
}

bool block::CheckCompRefresh(const Qrl::IPartitionPathSolver* solver, std::list<component*>& out, bool) {
  out.clear();
  std::set<block*> tested;
  for (object* o : objects_) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    auto* c = dynamic_cast<component*>(o);
    block* symbol = c != nullptr ? c->GetSymbol() : nullptr;
    if (symbol == nullptr || symbol->GetIsReuse()) continue;
    // Components sharing a symbol cause one check but are each listed: three uses of an outdated
    // symbol give one check and three entries.
    if (tested.insert(symbol).second) c->CheckNeedRefresh(solver);
    if (symbol->GetNeedRefresh()) out.push_back(c);
  }
  return !out.empty();
}

block::CompositeType_e block::GetCompositeType() const noexcept {
  // common_init gives blocks other than symbols a blockType_ of 0, so a fresh one passes this test
  // and answers CT_NONE.
  if (kind_ != KIND_SYMBOL && blockType_ != 0) return CT_NOT_A_SYMBOL;
  return composite_;
}

// Repeats the test of GetCompositeType, so a value left in composite_ is ignored for a block that
// is not a symbol and has a non-zero type.
bool block::IsCompositeSchematic() const noexcept {
  if (kind_ != KIND_SYMBOL && blockType_ != 0) return false;
  return composite_ == CT_SCHEMATIC;
}

bool block::IsCompositeICT() const noexcept {
  if (kind_ != KIND_SYMBOL && blockType_ != 0) return false;
  return composite_ == CT_ICT;
}
