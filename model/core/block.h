// One sheet or symbol in memory: names and file identity, kind, sheet size
// and extents, id counters, flags, reference count, database index, the
// ordered object list and the update queue that collects its changes.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "model/core/cell.h"
#include "model/core/loaded_blocks.h"
#include "model/core/moving_info.h"
#include "model/core/object.h"
#include "model/core/object_list.h"
#include "model/core/sheet_name.h"
#include "model/core/text.h"
#include "model/core/update_queue.h"
#include "platform/db/pellan_index.h"
#include "platform/db/pellan_result.h"
#include "runtime/export.h"

class component;
class pin;
class IIndexGenerator;
struct HatCtxt;
struct ozmiObject;
struct SResizeData;

namespace Qrl {
class IPartitionPathSolver;
namespace Core {
class Undo;
}
}  // namespace Qrl

// Block kinds: indexes into q_dtypes.
enum BlockKind : int8_t {
  KIND_SCHEMATIC = 0,
  KIND_SYMBOL = 1,
  KIND_DOCUMENTATION = 2,
  KIND_WIRELIST = 3,
  KIND_PIN = 4,
  KIND_OCCURRENCE = 5,
};

// The run of words the sheet-file, lock and occurrence code keep in a block;
// all zero or null in a new block.
struct BlockFileWords {
  int32_t reserved[3];
  char* ownedText;  // released with qStringFree
  int32_t keptWord;  // Clear keeps it
  void* word1;
  void* lockInfo;  // the file lock information
  void* word3;
  HatCtxt* contexts;  // the block's occurrence contexts
  char* revision;     // the "R" record of its sheet file (qStringFree)
  int32_t word5;
  int32_t occurrenceRef;  // marks an extra reference taken for the contexts
  int32_t word7;
  int32_t occurrenceStatus;
  int32_t word9;
  int32_t word10;
  int32_t word11;
};

class LINTARA_API block {
 public:
  enum CompositeType_e : int32_t {
    CT_NONE = 0,          // stands for no other block
    CT_SCHEMATIC = 1,     // a composite schematic
    CT_ICT = 2,           // the second composite kind
    CT_NOT_A_SYMBOL = 3,  // a non-symbol with a non-zero block type
  };

  // Flag bits.
  static constexpr uint32_t kDeleteOnClose = 1u << 0;
  static constexpr uint32_t kReadOnly = 1u << 1;
  static constexpr uint32_t kChanged = 1u << 6;
  static constexpr uint32_t kValuesOn = 1u << 7;
  static constexpr uint32_t kFub = 1u << 11;
  static constexpr uint32_t kCopiedFlags = 0x1FFFu;  // bits 0-12

  // A position in the object list that knows its list: the end dereferences
  // to null; a default-constructed iterator has no position.
  class LINTARA_API objectIterator {
   public:
    objectIterator() = default;
    objectIterator(const ObjectList* list, ObjectList::const_iterator pos) : list_(list), pos_(pos) {}
    object* operator*() const { return list_ == nullptr || pos_ == list_->end() ? nullptr : *pos_; }
    objectIterator& operator++() {
      if (list_ != nullptr && pos_ != list_->end()) ++pos_;
      return *this;
    }
    bool operator==(const objectIterator& other) const {
      return list_ == other.list_ && (list_ == nullptr || pos_ == other.pos_);
    }
    ObjectList::const_iterator Position() const { return pos_; }

   private:
    const ObjectList* list_ = nullptr;
    ObjectList::const_iterator pos_{};
  };

  // ---- Construction ----
  explicit block(int kind);
  block(const block&) = delete;
  block& operator=(const block&) = delete;
  // Releases names and objects, the reference on a further block and the
  // file object; clears every non-owning pointer to this block.
  virtual ~block();
  // Releases names, objects and the owned texts, and starts the block afresh
  // (reference count and the kept word survive; index, queue, moving info and
  // nets to fix untouched).
  void Clear();
  // Blocks are never copied: false, nothing copied.
  bool Copy(const block&) { return false; }

  // ---- Virtual operations ----
  virtual void RegisterUpdate(object* o);
  virtual void RegisterRemove(object* o);
  virtual void RemoveFromRegisterRemove(const ::Pellan::Index& index);
  virtual bool Reload(bool) { return false; }
  virtual ::Pellan::Index GetIndex() const { return index_; }
  virtual void GetLockInfo(std::string&, std::string&) {}
  virtual ::Pellan::Index GetSheetGroupIndex() { return ::Pellan::Index(); }
  virtual ::Pellan::Index GetQrlViewIndex() { return ::Pellan::Index(); }
  virtual int GetNumPinInstanceConnections(const block*, const pin*) const { return -1; }
  // Raises the attribute counter and returns it.
  virtual text::Id GetLastAttrId();
  // The number of the sheet name.
  virtual int GetSheetId() const;
  virtual bool GetHierPathIndices(std::list<::Pellan::Index>&) { return false; }
  virtual ::Pellan::Index GetPathIndex() { return ::Pellan::Index(); }
  virtual void setReadOnly(bool readOnly);

  // ---- Update queue ----
  // Takes over the queue; the current one is destroyed unless it is the same.
  void SetUpdateQueue(Qrl::IUpdateQueue* queue);
  Qrl::IUpdateQueue* GetUpdateQueue() const noexcept { return queue_.get(); }
  // False while the block keeps the queue that records nothing: work done
  // only to register changes can then be left out.
  bool RecordsUpdates() const noexcept;
  void DiscardUpdateQueue() { queue_->Discard(); }
  void SetEnableUpdates(bool enable) { queue_->SetEnableUpdates(enable); }
  void UpdateBlock() { queue_->UpdateBlock(); }
  // Stores with a transaction; true and the touched flag set when the store
  // succeeded. A failed store (any exception) answers false; its text goes
  // to the user's message box and stays readable until the next store.
  bool StoreUpdateQueue(bool transaction);
  bool StoreUpdateQueue();
  const std::string& GetLastStoreError() const noexcept { return lastStoreError_; }

  // ---- Identity and numbering ----
  void SetIndex(const ::Pellan::Index& index) noexcept { index_ = index; }
  // Raises the last object id and returns it (no overflow message).
  object::Id GetLastId();
  bool PinIDExists(object::Id id) const;
  object::Id GetNextValidPinID() const;
  std::unique_ptr<IIndexGenerator> GetIndexGenerator();
  std::unique_ptr<IIndexGenerator> GetIndexGeneratorTryKeepSameObjId(Qrl::Core::Id maxId);

  // ---- Object list ----
  ObjectList& GetObjects() noexcept { return objects_; }
  const ObjectList& GetObjects() const noexcept { return objects_; }
  // Inserts by the kind rule; nets, wires, components and pins get this
  // block as owner; registers the update when asked. No check for an object
  // already listed.
  void AddObject(object* o, bool registerUpdate);
  objectIterator InsertFirst(object* o);
  void InsertLast(object* o);
  // Directly behind the first entry of after; at the front when after is not
  // listed.
  objectIterator InsertAfter(object* after, object* o);
  // For a component first OnCompositeDeleted; then its first entry leaves.
  void RemoveObject(object* o);
  // Out of the list (first entry, if any) and appended at the end.
  void MoveToBack(object* o);
  objectIterator GetFirstObject() const { return objectIterator(&objects_, objects_.begin()); }
  objectIterator GetObjectsEnd() const { return objectIterator(&objects_, objects_.end()); }
  bool IsContained(const object* o) const { return objects_.contains(o); }
  // The first object with the id; null for negative ids or none.
  object* GetObjectById(int id) const { return objects_.FindById(id); }
  // The first attribute whose name equals ignoring ASCII case.
  text* FindAttribute(const char* name) const;
  // Some pin of the list has the attribute in its chain.
  bool IsSymbolPinText(const text* t) const;
  // Empty, or at most three entries that are all system attributes (type 4).
  bool IsEmpty() const;
  void AddNetToFix(object* n) { netsToFix_.insert(n); }
  // Registers every net to fix (not for a read-only block), then forgets them.
  void FixNetsOnLoad();

  // ---- Names and file ----
  const char* GetName() const noexcept { return name_; }
  // Take over the texts (released with qStringFree); previous ones are freed.
  void SetNameOwned(char* name);
  const char* GetLibrary() const noexcept { return library_; }
  void SetLibraryOwned(char* library);
  ozmiObject* GetFileObject() const noexcept { return file_; }
  void SetFileObject(ozmiObject* file) noexcept { file_ = file; }
  void* GetFileWord() const noexcept { return fileWord_; }
  void SetFileWord(void* w) noexcept { fileWord_ = w; }
  Qrl::SheetName& GetSheetName() noexcept { return sheetName_; }
  const Qrl::SheetName& GetSheetName() const noexcept { return sheetName_; }
  void SetSheetName(const Qrl::SheetName& s) { sheetName_ = s; }
  int8_t GetReservedByte() const noexcept { return reservedByte_; }
  void SetReservedByte(int8_t v) noexcept { reservedByte_ = v; }

  // ---- Kind, size and extents ----
  int8_t GetKind() const noexcept { return kind_; }
  int8_t GetSheetSize() const noexcept { return sheetSize_; }
  void SetSheetSize(int8_t s) noexcept { sheetSize_ = s; }
  int8_t GetBlockType() const noexcept { return blockType_; }
  void SetBlockType(int8_t t) noexcept { blockType_ = t; }
  void GetExtents(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) const noexcept {
    x1 = ext_[0];
    y1 = ext_[1];
    x2 = ext_[2];
    y2 = ext_[3];
  }
  void SetExtents(int32_t x1, int32_t y1, int32_t x2, int32_t y2) noexcept {
    ext_[0] = x1;
    ext_[1] = y1;
    ext_[2] = x2;
    ext_[3] = y2;
  }

  // ---- Counters ----
  int32_t GetLastObjectId() const noexcept { return lastId_; }
  void SetLastObjectId(int32_t v) noexcept { lastId_ = v; }
  int32_t GetLastAttributeId() const noexcept { return lastAttrId_; }
  void SetLastAttributeId(int32_t v) noexcept { lastAttrId_ = v; }
  int32_t GetLastJointId() const noexcept { return lastJointId_; }
  void SetLastJointId(int32_t v) noexcept { lastJointId_ = v; }
  int32_t GetLastSegmentId() const noexcept { return lastSegmentId_; }
  void SetLastSegmentId(int32_t v) noexcept { lastSegmentId_ = v; }
  int32_t GetDataVersion() const noexcept { return version_; }
  void SetDataVersion(int32_t v) noexcept { version_ = v; }
  int32_t GetChangeCount() const noexcept { return changeCount_; }
  void SetChangeCount(int32_t v) noexcept { changeCount_ = v; }
  int32_t GetChangeCounter() const noexcept { return changeCounter_; }
  void SetChangeCounter(int32_t v) noexcept { changeCounter_ = v; }

  // ---- Reference count ----
  int32_t GetRefCount() const noexcept { return refCount_; }
  void SetRefCount(int32_t n) noexcept { refCount_ = n; }
  // A further block this one holds a reference on (given up at destruction).
  block* GetReferencedBlock() const noexcept { return referenced_; }
  void SetReferencedBlock(block* b) noexcept {
    if (referenced_ != nullptr) referenced_->DropPlacement();
    referenced_ = b;
    if (b != nullptr) b->AddPlacement();
  }
  // How many components place this block as their symbol, and blocks refer
  // to it, wherever those are held: a block with placements must stay.
  int32_t GetPlacements() const noexcept { return placements_; }
  void AddPlacement() noexcept { ++placements_; }
  void DropPlacement() noexcept { --placements_; }

  // ---- Flags ----
  uint32_t GetFlags() const noexcept { return flags_; }
  void SetFlags(uint32_t f) noexcept { flags_ = f; }
  bool GetFlag(uint32_t bit) const noexcept { return (flags_ & bit) != 0; }
  void SetFlag(uint32_t bit, bool on) noexcept { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
  bool isReadOnly() const noexcept { return GetFlag(kReadOnly); }

  // ---- Sheet-file fields the model only keeps ----
  int32_t GetWriterWord() const noexcept { return writerWord_; }
  void SetWriterWord(int32_t w) noexcept { writerWord_ = w; }
  const char* GetHeaderLine() const noexcept { return headerLine_; }
  void SetHeaderLineOwned(char* line);
  int32_t GetReservedWord(int i) const noexcept { return reservedWords_[i & 1]; }
  void SetReservedWord(int i, int32_t v) noexcept { reservedWords_[i & 1] = v; }
  int32_t GetCompareWord() const noexcept { return compareWord_; }
  void SetCompareWord(int32_t w) noexcept { compareWord_ = w; }
  BlockFileWords& FileWords() noexcept { return words_; }
  const BlockFileWords& FileWords() const noexcept { return words_; }
  const char* GetRevision() const noexcept { return words_.revision; }
  void SetRevisionOwned(char* revision);

  // ---- Selection ----
  cell* GetSelectedList() const noexcept { return selected_; }
  void SetSelectedList(cell* list) noexcept { selected_ = list; }

  // ---- Host objects, stored only ----
  Qrl::Core::Undo* GetUndo() const noexcept { return undo_; }
  void SetUndo(Qrl::Core::Undo* undo) noexcept { undo_ = undo; }
  SResizeData* GetResizeBoxData() const noexcept { return resize_; }
  void SetResizeBoxData(SResizeData* data) noexcept { resize_ = data; }
  CMovingInfo& GetMovingInfo() noexcept { return moving_; }
  void SetMovingInfo(const CMovingInfo& info) { moving_ = info; }

  // ---- Plain state ----
  bool ShowReadOnlyCustomMsg() const noexcept { return showReadOnlyMsg_; }
  void SetShowReadOnlyCustomMsg(bool show) noexcept { showReadOnlyMsg_ = show; }
  const std::string& GetReadOnlyCustomMsg() const noexcept { return readOnlyMsg_; }
  void SetReadOnlyCustomMsg(const std::string& msg) { readOnlyMsg_ = msg; }
  bool GetForcedReplace() const noexcept { return forcedReplace_; }
  void SetForcedReplace(bool v) noexcept { forcedReplace_ = v; }
  bool GetIsReuse() const noexcept { return reuse_; }
  void SetIsReuse(bool v) noexcept { reuse_ = v; }
  bool IsTouched() const noexcept { return touched_; }
  void ClearTouchedFlag() noexcept { touched_ = false; }
  void SetTouchedFlag() noexcept { touched_ = true; }
  const std::string& GetSourceTag() const noexcept { return sourceTag_; }
  void SetSourceTag(const std::string& tag) { sourceTag_ = tag; }
  // The host's externals text the block was loaded under (a symbol is shared
  // per definition and externals text).
  const std::string& GetExternalsText() const noexcept { return externalsText_; }
  void SetExternalsText(const std::string& text) { externalsText_ = text; }
  // The design file whose Indexes the block and its objects carry (empty:
  // none): Indexes repeat from file to file, so an Index means something
  // only together with it.
  const std::string& GetDatabaseFile() const noexcept { return databaseFile_; }
  void SetDatabaseFile(const std::string& file) { databaseFile_ = file; }
  bool NameChanged() const noexcept { return nameChanged_; }
  void SetNameChanged(bool v) noexcept { nameChanged_ = v; }
  void SetDisableReloadCheck(bool v) noexcept { reloadCheckDisabled_ = v; }
  bool IsReloadCheckDisabled() const noexcept { return reloadCheckDisabled_; }
  void SetReloadOnActivate(bool v) noexcept { reloadOnActivate_ = v; }
  bool GetReloadOnActivate() const noexcept { return reloadOnActivate_; }
  void SetOatChangedIfAffected() {}
  void SetOatChangedIfSelected() {}

  // ---- Symbols: refresh, composite state, local symbols ----
  // Stored for symbols and pin blocks only.
  void SetNeedRefresh(bool v) noexcept;
  bool GetNeedRefresh() const noexcept { return needRefresh_; }
  bool IsRefreshable() const noexcept { return kind_ == KIND_SYMBOL || kind_ == KIND_PIN; }
  // Compares the revision stamp with the symbol file of the library's
  // directory (the solver's answer); sets the flag when they differ.
  bool CheckNeedRefresh(const Qrl::IPartitionPathSolver* solver);
  // The revision stamp of a symbol file's text: the token after the first
  // line whose first token is "R" or "|R"; "-" when there is none.
  static std::string ReadRevisionStamp(const std::string& contents);
  bool GetCompRefresh(std::list<component*>& out, bool includeReuse) const;
  bool CheckCompRefresh(const Qrl::IPartitionPathSolver* solver, std::list<component*>& out, bool unused);
  CompositeType_e GetCompositeType() const noexcept;
  void SetCompositeType(CompositeType_e t) noexcept { composite_ = t; }
  bool IsComposite() const noexcept { return GetCompositeType() != CT_NOT_A_SYMBOL; }
  bool IsCompositeSchematic() const noexcept;
  bool IsCompositeICT() const noexcept;
  const ::Pellan::Index& GetChildBlockIndex() const noexcept { return childIndex_; }
  void SetChildBlockIndex(const ::Pellan::Index& i) noexcept { childIndex_ = i; }
  void SetChildBlock(const ::Pellan::Index& i, CompositeType_e t) noexcept {
    childIndex_ = i;
    composite_ = t;
  }
  bool GetIsLocalSymbol() const noexcept { return localSymbol_; }
  void SetIsLocalSymbol(bool v) noexcept { localSymbol_ = v; }

  // ---- Conversion of the 2005 form (built with the sheet files) ----
  // Bus segments of nets become buses with rippers at their junctions,
  // ripper symbols become rippers; attribute ids are renumbered.
  void Migrate2005To2007();

  // ---- Members whose bodies do nothing here (the host calls them) ----
  bool CheckCompsDate(const Qrl::IPartitionPathSolver*) { return true; }
  void GetChildBlocks() {}
  void RefreshSymbolInstances(std::list<block*>&) {}
  void ClearInstanceIndices(std::list<block*>&) {}
  void DisconnectSymbolInstances(std::list<block*>&, bool) {}
  void DisconnectComponents(std::list<component*>&) {}

  // Throws a copy of a failed result.
  static void ThrowIfFailed(const ::Pellan::Result& result) { ::Pellan::ThrowIfFailed(result); }

 private:
  void common_init(int kind);
  void ReleaseOwnedTexts();

  int8_t reservedByte_ = 0;
  char* name_ = nullptr;
  char* library_ = nullptr;
  ozmiObject* file_ = nullptr;
  void* fileWord_ = nullptr;
  Qrl::SheetName sheetName_;
  int8_t sheetSize_ = 0;
  int8_t blockType_ = 0;
  int8_t kind_ = 0;
  int32_t ext_[4] = {0, 0, 0, 0};
  int32_t lastId_ = -1;
  int32_t lastAttrId_ = -1;
  int32_t version_ = 0;
  cell* selected_ = nullptr;
  int32_t writerWord_ = 0;
  char* headerLine_ = nullptr;
  int32_t changeCount_ = 0;
  int32_t refCount_ = 0;
  int32_t changeCounter_ = 0;
  int32_t lastJointId_ = 0;
  int32_t lastSegmentId_ = 0;
  int32_t reservedWords_[2] = {0, 0};
  block* referenced_ = nullptr;
  int32_t compareWord_ = 0;
  int32_t placements_ = 0;
  uint32_t flags_ = 0;
  BlockFileWords words_{};
  ::Pellan::Index index_;
  ObjectList objects_;
  CMovingInfo moving_;
  Qrl::Core::Undo* undo_ = nullptr;
  std::unique_ptr<Qrl::IUpdateQueue> queue_;
  SResizeData* resize_ = nullptr;
  bool showReadOnlyMsg_ = false;
  std::string readOnlyMsg_;
  bool needRefresh_ = false;
  bool forcedReplace_ = false;
  CompositeType_e composite_ = CT_NONE;
  bool localSymbol_ = false;
  ::Pellan::Index childIndex_;
  bool reuse_ = false;
  bool reloadOnActivate_ = false;
  bool reloadCheckDisabled_ = false;
  bool touched_ = false;
  std::string sourceTag_;
  std::string databaseFile_;
  std::string externalsText_;
  bool nameChanged_ = false;
  std::string lastStoreError_;
  std::set<object*> netsToFix_;
};

// One block kind: its name, directory name (null for occurrence attributes)
// and its loaded blocks (one reference each).
struct LINTARA_API dtype {
  const char* name;
  const char* dir;
  LoadedBlockList blocks;
};

LINTARA_API extern dtype q_dtypes[6];
