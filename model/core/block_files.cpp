// Lock information, writability and saved reference designators of blocks.
//
// Invariants:
// - A block's lock-information record is made by qjBlockIgnoreModifiedFile
//   and released only by qjBlockUnlockFile; nothing else touches it.
// - Writability tests make, change and remove nothing: they ask whether a
//   file may be replaced, or whether its folder lets a new one be made.
#include "model/core/block_files.h"

#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/library_services.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/texts/attribute_internal.h"
#include "model/texts/occurrence.h"
#include "os/os.h"
#include "runtime/kzcvt.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"

namespace {

Qrl::Model::ILibraryServices& Storage() { return Qrl::Model::GetLibraryServices(); }

qjLockInfo*& LockRecord(block& b) { return reinterpret_cast<qjLockInfo*&>(b.FileWords().lockInfo); }

// Replaces the directory segment "\from\" nearest the end of the path (letter
// case ignored, as the file system ignores it) by "\to\".
void ReplaceNearestSegment(std::string& path, const char* from, const char* to) {
  const std::string segment = std::string("\\") + from + "\\";
  for (size_t at = path.size() >= segment.size() ? path.size() - segment.size() + 1 : 0; at-- > 0;) {
    if (attr_detail::EqualNoCase(std::string_view(path).substr(at, segment.size()), segment)) {
      path.replace(at + 1, std::strlen(from), to);
      return;
    }
  }
}

enum class Directory { kSheet, kSymbol, kWirelist };

int BlockFileWritable(const block* b, Directory dir) {
  if (b == nullptr || b->GetFileObject() == nullptr) return 0;
  Qrl::Model::StorageObjectInfo info;
  if (!Storage().GetObjectInfo(b->GetFileObject(), info)) return 0;
  if (info.physicalType == Qrl::Model::kPhysicalMegafileMember) return 0;
  std::string path = info.physicalPath.substr(0, ZV_PATH_MAX - 2);
  switch (dir) {
    case Directory::kSheet:
      ReplaceNearestSegment(path, "sym", "sch");
      break;
    case Directory::kSymbol:
      ReplaceNearestSegment(path, "sch", "sym");
      break;
    case Directory::kWirelist:
      ReplaceNearestSegment(path, "sym", "sch");
      ReplaceNearestSegment(path, "sch", "wir");
      break;
  }
  return qjPathIsWritable(path.c_str());
}

// The component's first attribute named exactly "Ref Designator" or "REFDES".
text* RefdesAttribute(const component* c) {
  if (c == nullptr) return nullptr;
  for (const text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() == OBJ_ATTRIBUTE && (t->GetString() == "Ref Designator" || t->GetString() == "REFDES")) {
      return const_cast<text*>(t);
    }
  }
  return nullptr;
}

}  // namespace

// ---- Locks ----

int qjBlockLockFile(block* b) { return b != nullptr && b->isReadOnly() ? 1 : 0; }

int qjBlockUnlockFile(block* b) {
  if (b == nullptr || LockRecord(*b) == nullptr) return 0;
  if (b->GetFileObject() != nullptr) Storage().ReopenObject(b->GetFileObject(), 0);
  qStringFree(LockRecord(*b)->text);
  kzMemFree(LockRecord(*b));
  LockRecord(*b) = nullptr;
  return 1;
}

char** qjBlockGetLockInfo(block* b) {
  if (b == nullptr || b->GetFileObject() == nullptr) return nullptr;
  Qrl::Model::StorageLockInfo lock;
  if (!Storage().GetLockInfo(b->GetFileObject(), lock)) return nullptr;
  auto** info = static_cast<char**>(kzMemAlloc(5 * sizeof(char*), "qjLockInfoStrs"));
  info[0] = kzStringDup(lock.owner.c_str());
  info[1] = kzStringDup(Storage().TimeText(lock.created).c_str());
  info[2] = kzStringDup(kzCvtItoa(lock.processId));
  info[3] = kzStringDup(lock.host.c_str());
  info[4] = nullptr;
  return info;
}

char** qjBlockGetOatLockInfo(block*) { return nullptr; }

void qjBlockFreeLockInfo(char** info) {
  if (info == nullptr) return;
  for (char** s = info; *s != nullptr; ++s) qStringFree(*s);
  kzMemFree(info);
}

int qjBlockIgnoreModifiedFile(block* b) {
  if (b == nullptr) return 0;
  qjLockInfo*& record = LockRecord(*b);
  if (record == nullptr) record = static_cast<qjLockInfo*>(kzMemCalloc(1, sizeof(qjLockInfo), "qjLockInfo"));
  record->stamp = -1;
  return 0;
}

int qjBlockFileIsLockable(block*) { return 0; }
int qjBlockLockOatFile(block*) { return 0; }
block* GetTopBlockForOats(block*) { return nullptr; }

// ---- Writability ----

int qjPathIsWritable(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  os::FileStat st;
  if (os::Stat(path, st) == os::FsError::kOk) {
    // Files are rewritten by putting a new file in their place: a file the
    // user may replace is writable, whoever may write it in place.
    return (st.is_file ? os::CanReplace(path) : os::CanWrite(path)) ? 1 : 0;
  }
  // A missing file: its folder must let the user make it. Nothing is made to
  // find out, so that no other writer's file of that name is ever touched.
  std::string folder(path);
  const size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? std::string(".") : slash == 0 ? folder.substr(0, 1) : folder.substr(0, slash);
  return os::CanWrite(folder) ? 1 : 0;
}

int qjBlockSchIsWritable(block* b) { return BlockFileWritable(b, Directory::kSheet); }
int qjBlockSymIsWritable(block* b) { return BlockFileWritable(b, Directory::kSymbol); }
int qjBlockWirIsWritable(block* b) { return BlockFileWritable(b, Directory::kWirelist); }
int qjBlockOatIsWritable(block*) { return 1; }

// ---- Reference designators of occurrences ----

HatString* qjHatSaveREFDES(const component* c) {
  const text* t = RefdesAttribute(c);
  if (t == nullptr) return nullptr;
  HatString* copy = nullptr;
  for (const HatString* item = t->GetOccurrenceItems(); item != nullptr; item = item->next) {
    HatString* n = qjHatAllocStringItem();
    // While HATS is off no item is handed out; the values are saved anyway.
    if (n == nullptr) n = static_cast<HatString*>(kzMemCalloc(1, sizeof(HatString), "qjHatStrings"));
    n->context = item->context;
    n->element = item->element;
    n->text = kzStringDup(item->text);
    n->next = copy;
    copy = n;
  }
  return copy;
}

int qjHatRestoreREFDES(HatString* saved, component* c) {
  text* t = RefdesAttribute(c);
  if (t == nullptr) return 0;
  if (saved == nullptr) return 1;
  HatString* last = saved;
  while (last->next != nullptr) last = last->next;
  last->next = t->GetOccurrenceItems();
  t->SetOccurrenceItems(saved);
  return 1;
}
