#include "dbload/yg_database.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/yg_state_internal.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/contents_filter.h"
#include "model/core/globals.h"
#include "os/os.h"

namespace Qrl::Pellan {

using namespace ::Pellan;

LoadSeams& GetLoadSeams() {
  static LoadSeams* seams = new LoadSeams;  // kept to the process's end
  return *seams;
}

YgState& GetYgState() {
  static YgState* state = new YgState;  // kept to the process's end
  return *state;
}

void RequireOpenDatabase() {
  if (!GetYgState().database)
    throw Result::Failure(eCategoryModel, eCodeEmptyHandle, "design database not open");
}

namespace {

bool g_ownBlockAllocation = false;
IYgInterface* g_interface = nullptr;

std::string Text(const char* s) { return s != nullptr ? s : ""; }

Result NotAvailable(const char* what) {
  return Result::Failure(eCategoryModel, eCodeWrongKind, std::string(what) + " is not available");
}

// Unlocks, closes and forgets the open database, whatever fails on the way;
// the first failure.
Result CloseDatabase() {
  YgState& g = GetYgState();
  Result first;
  if (!g.lockedSnapshot.IsEmpty()) {
    Result r = LockerT<ISnapshot>::UnLock(g.lockedSnapshot);
    if (!r) first = r;
    g.lockedSnapshot.Reset();
  }
  if (g.database) {
    Result r = g.database->ClosePellan();
    if (!r && first) first = r;
    g.database.reset();
  }
  return first;
}

ContainerT<ISnapshot const> LookUpSnapshot() {
  RequireOpenDatabase();
  YgState& g = GetYgState();
  ContainerT<ISnapshot const> snapshot;
  ThrowIfFailed(g.database->GetSnapshotByName(snapshot, g.snapshotName));
  return snapshot;
}

// The component of a symbol: a name equal to the prefix when `exactFirst`,
// else the first whose name begins with it, in the database's order. Invalid
// when none matches.
ContainerT<IComp const> FindSymbol(const ContainerT<ISnapshot const>& snapshot, const std::string& prefix,
                                   bool exactFirst) {
  IteratorT<IComp const> it;
  ThrowIfFailed(snapshot->GetIterComps(it, BitContainerT<ECompType>{eCompTypeAny}));
  ContainerT<IComp const> first;
  for (; it.IsValid(); ++it) {
    ContainerT<IComp const> comp = it.GetContainer();
    if (!comp.IsValid()) continue;
    const std::string name = GetCompName(comp);
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!exactFirst || name == prefix) return comp;
    if (first.IsEmpty()) first = comp;
  }
  return first;
}

// A symbol request: its symbol block, or the child block name of a
// composite (into `blockName`) when `childOfComposite`. False with `out`
// null when no component matches.
bool LoadSymbol(const ContainerT<ISnapshot const>& snapshot, const std::string& prefix, bool exactFirst,
                bool childOfComposite, std::string& blockName, block*& out) {
  out = nullptr;
  ContainerT<IComp const> comp = FindSymbol(snapshot, prefix, exactFirst);
  if (comp.IsEmpty()) return false;
  const Index index = GetCompIndex(comp);
  const BitContainerT<ECompType> types = ThrowingCall(comp, &IComp::GetType);
  if (childOfComposite && types.Contains(eCompTypeHierarchical)) {
    ContainerT<IBlock const> child;
    String name;
    if (comp->GetChildBlock(child) && child->GetName(name)) blockName = name;
    return true;
  }
  const LoadSeams& seams = GetLoadSeams();
  out = seams.loadComponentBlock ? seams.loadComponentBlock(snapshot, index) : nullptr;
  return false;
}

ContainerT<IPath const> DefaultPath(const ContainerT<ISnapshot const>& snapshot, const std::string& blockName) {
  const ContainerT<IConfig const> config = ThrowingCall(snapshot, &ISnapshot::GetDefaultConfig, blockName);
  return ThrowingCall(config, &IConfig::GetPathByHierarchyIndexes, ListT<Index>());
}

// The snapshot of that name, locked for this client: another client's lock
// is waited for as a store waits for its locks (pauses growing from 1 to
// 50 ms, up to the lock time-out), then its failure, naming the holder, is
// thrown. A file without the snapshot gets it, made here or, meanwhile, by
// another client.
MutableContainerT<ISnapshot> LockSnapshotWithin(::Pellan::PellanPI& db, const std::string& name,
                                                ContainerT<ISnapshot const>& found) {
  const int64_t start = os::MonotonicMillis();
  for (int64_t pause = 1;; pause = std::min<int64_t>(pause * 2, 50)) {
    MutableContainerT<ISnapshot> locked;
    Result r = db.GetSnapshotByName(found, name);
    if (r) {
      r = LockerT<ISnapshot>::Lock(found, locked);
      if (r) return locked;
    } else if (r.GetErrorCode() == eCodeNotFound) {
      r = db.AddSnapshot(locked, name);
      if (r) {
        db.GetSnapshotByName(found, name);
        return locked;
      }
      if (r.GetErrorCode() == eCodeNameExists) continue;  // another client made it meanwhile
    }
    const int64_t timeout = LockTimeoutMillis(), elapsed = os::MonotonicMillis() - start;
    if (r.GetErrorCategory() != eCategoryLock) throw r;
    if (elapsed > timeout)
      throw Result::Failure(r.GetErrorCategory(), r.GetErrorCode(),
                            "the snapshot '" + name + "' stayed locked for " + std::to_string(timeout) +
                                " ms: " + r.GetDescription());
    os::SleepMillis(std::min(pause, timeout - elapsed + 1));
  }
}

// The block a top name names now: "(library)_name" finds the block stored
// under it that the store renamed to its plain name, as a sheet request does.
std::string CurrentTopName(const ContainerT<ISnapshot const>& snapshot, const std::string& top) {
  const size_t close = top.find(")_");
  if (top.empty() || top[0] != '(' || close == std::string::npos) return top;
  return FindStoredBlockName(snapshot, top.substr(1, close - 1), top.substr(close + 2));
}

class YgInterfaceImpl final : public IYgInterface {
 public:
  bool Open(const char* database, const char* snapshot, const char* client, bool create) override {
    return ygOpenPELLAN(database, snapshot, client, create);
  }
  bool Close() override { return ygClosePELLAN(); }
  bool Store() override {
    const LoadSeams& seams = GetLoadSeams();
    return seams.store ? seams.store() : false;
  }
  block* BlockLoad(int kind, const char* library, const char* name, int sheet, int unused, int* unusedOut) override {
    return ygBlockLoadPELLAN(kind, library, name, sheet, unused, unusedOut);
  }
  bool CheckBlockGroup(const char* name, int number) override {
    const LoadSeams& seams = GetLoadSeams();
    return seams.checkBlockGroup ? seams.checkBlockGroup(name, number) : false;
  }
};

}  // namespace

}  // namespace Qrl::Pellan

using namespace Qrl::Pellan;
using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::ListT;
using ::Pellan::Result;

bool ygOpenPELLAN(const char* database, const char* snapshot, const char* client, bool create) {
  YgState& g = GetYgState();
  // The database still open goes first, whole even when a step of its close
  // fails: the caller asked for the new one.
  if (g.database) CloseDatabase();
  // Kept only when everything succeeded: a failed open leaves nothing open.
  auto db = std::make_unique<::Pellan::PellanPI>();
  // A new file gets its tables with its snapshot, in one commit.
  ::Pellan::DatabaseOptions options;
  options.tablesWithFirstWrite = true;
  ::Pellan::ThrowIfFailed(db->OpenPellan(::Pellan::ProjectData(Text(database), Text(client), create, options)));
  const std::string name = Text(snapshot);
  ContainerT<::Pellan::ISnapshot const> found;
  const ::Pellan::MutableContainerT<::Pellan::ISnapshot> locked = LockSnapshotWithin(*db, name, found);
  g.snapshotName = name;
  g.snapshot = found;
  g.lockedSnapshot = locked;
  g.database = std::move(db);
  return true;
}

bool ygClosePELLAN(void) {
  ::Pellan::ThrowIfFailed(CloseDatabase());
  return true;
}

namespace {

block* LoadByName(const ContainerT<::Pellan::ISnapshot const>& snapshot, int kind, const char* library,
                  const char* name, int sheet) {
  std::string blockName = Text(name);
  if (kind == 1) {
    const std::string prefix = sheet != 0 ? blockName + "." + std::to_string(sheet) : blockName + ".";
    block* symbol = nullptr;
    if (!LoadSymbol(snapshot, prefix, sheet != 0, true, blockName, symbol)) return symbol;
  }
  const std::string sheetText = std::to_string(sheet);
  if (library != nullptr && *library != '\0') blockName = FindStoredBlockName(snapshot, library, Text(name));
  ContainerT<::Pellan::IPath const> path;
  if (FindBlockByName(snapshot, blockName).IsValid()) path = DefaultPath(snapshot, blockName);
  const LoadSeams& seams = GetLoadSeams();
  try {
    if (!seams.buildSheet) throw NotAvailable("loading a database sheet");
    return seams.buildSheet(snapshot, path, blockName, sheetText, false);
  } catch (const Result&) {
    return nullptr;
  }
}

block* LoadBelowPath(const ContainerT<::Pellan::ISnapshot const>& snapshot, int kind, const char* library,
                     const char* name, const char* sheet, const char* path, const char* topName) {
  const std::string sheetText = Text(sheet);
  std::string blockName = Text(name);
  if (kind == 1) {
    const std::string prefix = blockName + "." + sheetText;
    block* symbol = nullptr;
    if (!LoadSymbol(snapshot, prefix, !sheetText.empty(), !sheetText.empty(), blockName, symbol)) return symbol;
  }
  if (library != nullptr && *library != '\0') blockName = FindStoredBlockName(snapshot, library, Text(name));
  const LoadSeams& seams = GetLoadSeams();

  ListT<Index> indexes;
  const std::string pathText = Text(path);
  const std::string top = pathText.empty() ? std::string() : CurrentTopName(snapshot, Text(topName));
  if (!pathText.empty() && seams.resolvePath) {
    std::string resolved = pathText;
    for (char& c : resolved)
      if (c == '/') c = '\\';
    seams.resolvePath(snapshot, top, resolved, "\\", 0, indexes);  // a partial result is used as it is
  }
  // The sheet loaded already below the same instances, with one more
  // reference; else a new one, listed as loaded.
  if (seams.findLoadedSheet) {
    if (block* loaded = seams.findLoadedSheet(snapshot, blockName, sheetText, indexes)) return q_copy_block(loaded);
  }

  ContainerT<::Pellan::IBlock const> dbBlock = FindBlockByName(snapshot, blockName);
  if (!dbBlock.IsValid()) {
    if (indexes.empty() || indexes.back().GetType() != ::Pellan::eObjComp) return nullptr;
    ::Pellan::IUIDManager manager;
    ContainerT<::Pellan::IComp const> comp;
    if (!snapshot->GetUIDManager(manager) || !manager.GetComp(comp, indexes.back()) ||
        !comp->GetChildBlock(dbBlock))
      return nullptr;
  }

  try {
    ContainerT<::Pellan::IPath const> sheetPath;
    if (indexes.empty()) {
      sheetPath = DefaultPath(snapshot, blockName);
    } else {
      const ContainerT<::Pellan::IConfig const> config =
          ThrowingCall(snapshot, &::Pellan::ISnapshot::GetDefaultConfig, top);
      config->GetPathByHierarchyIndexes(sheetPath, indexes);  // a failure leaves no path
    }
    Qrl::InterfacePtr<Qrl::IContentsFilter> filter(Qrl::kIContentsFilter);
    if (!seams.buildPellanBlock) throw NotAvailable("opening a database sheet block");
    return EnterLoadedSheet(seams.buildPellanBlock(snapshot, sheetPath, dbBlock, sheetText, filter.get(), false));
  } catch (const Result&) {
    return nullptr;
  }
}

}  // namespace

// Each load is one read: the sheet and every symbol it reads come from one
// commit of the file. A sheet comes with a reference for the caller, given
// back with q_free_block.
block* ygBlockLoadPELLAN(int kind, const char* library, const char* name, int sheet, int, int*) {
  const ContainerT<::Pellan::ISnapshot const> snapshot = LookUpSnapshot();
  return InOneRead<block*>(
      snapshot, [&] { return LoadByName(snapshot, kind, library, name, sheet); }, DiscardLoadedBlock);
}

block* ygHierBlockLoadPELLAN(int kind, const char* library, const char* name, const char* sheet, const char* path,
                             const char* topName, int, int*) {
  const ContainerT<::Pellan::ISnapshot const> snapshot = LookUpSnapshot();
  return InOneRead<block*>(
      snapshot, [&] { return LoadBelowPath(snapshot, kind, library, name, sheet, path, topName); }, DiscardLoadedBlock);
}

bool ygInitOldGlobals(void) {
  struct Entry {
    const char* name;
    int color;
    unsigned fill;
  };
  static constexpr Entry kEntries[11] = {
      {"LINE", 0xFF00FF, 0},      {"BOX", 0xFF00FF, 0},   {"TEXT", 0xFFFF, 0},      {"CIRCLE", 0xFF00FF, 0},
      {"ARC", 0xFF00FF, 0},       {"NET", 0xFF00, 1},     {"ATTRIBUTE", 0xFFFF, 0}, {"COMPONENT", 0xFFFF00, 0},
      {"LABEL", 0xFFFF, 0},       {"PIN", 0xFF00FF, 0},   {"WIRE", 0xFFFF, 0},
  };
  for (int i = 0; i < 11; ++i) {
    Qrl::object_info& info = yg_q_objects[i];
    info.name = kEntries[i].name;
    info.visible = 1;
    info.selectable = 1;
    info.color = kEntries[i].color;
    info.fill_style = kEntries[i].fill;  // the style byte only; the other bits stay
    info.line_style = 0;
    info.line_thickness = 1;
  }
  return false;
}

void ygAddObject(block* b, object* o) { b->AddObject(o, true); }

bool ygGetVersion(std::string& version) {
  version = "1.0";
  return true;
}

void ygEnableOwnBlockAllocation(void) { g_ownBlockAllocation = true; }
void ygDisableOwnBlockAllocation(void) { g_ownBlockAllocation = false; }
bool ygOwnBlockAllocation(void) { return g_ownBlockAllocation; }

int ParseNetIdFromLabel(const char* label) {
  if (label == nullptr || label[0] != '$') return 0;
  const char* n = label + 1;
  while (*n != '\0' && *n != 'N') ++n;
  if (*n == '\0' || n[1] == '\0') return 0;
  int64_t value = 0;
  for (const char* p = n + 1; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) return -1;
  }
  return static_cast<int>(value);
}

void q_point_hook(int*, int*) {}

IYgInterface::~IYgInterface() = default;

IYgInterface* GetYgInterface() {
  if (g_interface == nullptr) g_interface = new YgInterfaceImpl;
  return g_interface;
}

IYgInterface* PeekYgInterface() { return g_interface; }

void ReleaseYgInterface() {
  delete g_interface;
  g_interface = nullptr;
}
