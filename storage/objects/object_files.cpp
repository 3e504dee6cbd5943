// The file interface of open objects.
//
// Each operation reaches the handle only through Handle(), which runs the
// start-up, handle and kind checks, so no operation ever touches a record or
// stream that is not live and of the right kind.
#include "storage/objects/object_files.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/kzdufs.h"
#include "runtime/kzformat.h"
#include "runtime/kzhash.h"
#include "runtime/zvfile.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/listings/dir_cache.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"

namespace {

// Gives callers file operations on an object instead of on a raw handle. The stream, descriptor
// and binary calls fetch their handle anew on each call and answer with a plain failure value when
// it is unusable, so callers need not test it first. The second half serves look-ups: it compares
// modification times and keeps the cached directory listings in step with files that come and go.
// Those listings hang on the parent object and are touched only while both the global switch and
// the parent's flag allow caching.
constexpr int kTraceMeta = 0x400;

// The object's open-file record when the object is live and its handle is
// of the kind and open; null otherwise.
FileId* Handle(ozmiObject* obj, int kind) {
  if (ozmiCheckHandle(obj, ozmiTypeOBJECT) != ozmStSUCCESS) return nullptr;
  FileId* f = obj->fileId;
  // The kind says which member of handle is valid, so it is checked before any of them is read.
  if (f == nullptr || f->kind != kind) return nullptr;
  // Descriptor 0 is a valid one, so the test is for a negative number and not for zero.
  if (kind == ozmFileDESCRIPTOR) return f->handle.fd >= 0 ? f : nullptr;
  return f->handle.any != nullptr ? f : nullptr;
}

FILE* Stream(ozmiObject* obj) {
  FileId* f = Handle(obj, ozmFileSTREAM);
  return f != nullptr ? f->handle.stream : nullptr;
}

int Descriptor(ozmiObject* obj) {
  FileId* f = Handle(obj, ozmFileDESCRIPTOR);
  return f != nullptr ? f->handle.fd : -1;
}

kzDufsBID* Binary(ozmiObject* obj) {
  FileId* f = Handle(obj, ozmFileDUFS);
  return f != nullptr ? f->handle.dufs : nullptr;
}

}  // namespace

// ---- Streams ----

FILE* ozmObjGetStream(ozmiObject* obj) { return Stream(obj); }

int ozmObjFeof(ozmiObject* obj) {
  FILE* s = Stream(obj);
  // The -1 for an unusable handle counts as true, so a loop that runs until end of file stops
  // instead of spinning.
  return s != nullptr ? std::feof(s) : -1;
}

int ozmObjFerror(ozmiObject* obj) {
  FILE* s = Stream(obj);
  return s != nullptr ? zvFerror(s) : -1;
}

int ozmObjFlush(ozmiObject* obj) {
  FILE* s = Stream(obj);
  return s != nullptr ? zvFflush(s) : -1;
}

int ozmObjPutc(int ch, ozmiObject* obj) {
  FILE* s = Stream(obj);
  if (s == nullptr) return -1;
  // Only the low byte is written. It is returned unsigned, so writing -1 returns 255 and cannot be
  // confused with the failure value.
  const char c = static_cast<char>(ch);
  return zvFwrite(&c, 1, 1, s) == 1 ? static_cast<unsigned char>(c) : -1;
}

int ozmObjPuts(const char* text, ozmiObject* obj) {
  FILE* s = Stream(obj);
  if (s == nullptr || text == nullptr) return -1;
  return zvFputs(text, s) < 0 ? -1 : 0;
}

size_t ozmObjRead(void* buffer, size_t size, size_t count, ozmiObject* obj) {
  FILE* s = Stream(obj);
  // A short or zero count does not tell the end of the file from an unusable handle; ozmObjFeof
  // does, with -1 for the latter.
  return s != nullptr && buffer != nullptr ? zvFread(buffer, size, count, s) : 0;
}

size_t ozmObjWrite(const void* data, size_t size, size_t count, ozmiObject* obj) {
  FILE* s = Stream(obj);
  return s != nullptr && data != nullptr ? zvFwrite(data, size, count, s) : 0;
}

int ozmObjSeek(ozmiObject* obj, long offset, int origin) {
  FILE* s = Stream(obj);
  return s != nullptr ? zvFseek(s, offset, origin) : -1;
}

long ozmObjTell(ozmiObject* obj) {
  FILE* s = Stream(obj);
  return s != nullptr ? zvFtell(s) : -1;
}

int ozmObjGetc(ozmiObject* obj) {
  FILE* s = Stream(obj);
  return s != nullptr ? zvGetc(s) : 0;
}

int ozmObjUngetc(int ch, ozmiObject* obj) {
  FILE* s = Stream(obj);
  return s != nullptr ? zvUngetc(ch, s) : -1;
}

char* ozmObjGets(char* buffer, int size, ozmiObject* obj) {
  FILE* s = Stream(obj);
  return s != nullptr && buffer != nullptr && size > 0 ? zvFgets(buffer, size, s) : nullptr;
}

char* ozmObjGetLine(ozmiObject* obj) {
  FILE* s = Stream(obj);
  return s != nullptr ? zvReadLine(s) : nullptr;
}

int ozmObjGetKeyword(ozmiObject* obj, char* token, int tokenSize, const char* stop,
                     const char* skip, const zvKeyword* keywords) {
  FILE* s = Stream(obj);
  if (s == nullptr || token == nullptr || tokenSize < 1) return -1;
  // The token is left in the caller's buffer even when no keyword matches, so free text can be
  // read with the same call.
  if (zvReadToken(tokenSize, skip != nullptr ? skip : "", stop != nullptr ? stop : "", s,
                  token) == -1)
    return -1;
  // The table ends at a row with a null keyword, and the first row with a nonzero match wins. A
  // keyword whose value is 0 would look like no match. A null table gives 0 as well.
  for (const zvKeyword* row = keywords; row != nullptr && row->keyword != nullptr; ++row)
    if (const int value = zvKeywordMatch(row, token)) return value;
  return 0;
}

int ozmObjPrintf(ozmiObject* obj, const char* format, ...) {
  FILE* s = Stream(obj);
  if (s == nullptr || format == nullptr) return -1;
  va_list args;
  va_start(args, format);
  // The text is formatted in full before anything is written, so a format failure leaves the file
  // unchanged. Success returns 0, not the number of characters as fprintf does.
  const char* text = kzFormatVa(format, args);
  va_end(args);
  if (text == nullptr) return -1;
  return zvFputs(text, s) < 0 ? -1 : 0;
}

// ---- Descriptors ----

long ozmObjFdRead(ozmiObject* obj, void* buffer, size_t size) {
  // No test here: for an unusable handle the descriptor calls pass -1 on, and the OS layer's
  // answer to it is the result.
  return os::DescriptorRead(Descriptor(obj), buffer, size);
}

long ozmObjFdWrite(ozmiObject* obj, const void* data, size_t size) {
  return os::DescriptorWrite(Descriptor(obj), data, size);
}

long ozmObjFdSeek(ozmiObject* obj, long offset, int origin) {
  return os::DescriptorSeek(Descriptor(obj), offset, origin);
}

// ---- Portable binary files ----

int ozmObjBinRead(ozmiObject* obj, void* dest, int count, int type, int sign) {
  kzDufsBID* b = Binary(obj);
  return b != nullptr && dest != nullptr ? kzDufsBRead(b, dest, count, type, sign) : 0;
}

int ozmObjBinWrite(ozmiObject* obj, const void* data, int count, int size) {
  kzDufsBID* b = Binary(obj);
  return b != nullptr && data != nullptr ? kzDufsBWrite(b, data, count, size) : 0;
}

void* ozmObjGetHandle(ozmiObject* obj, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  if (!ozmiFileIsOpen(obj)) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  const FileId* f = obj->fileId;
  // The number itself travels in the pointer: descriptor 5 comes back as address 5, and descriptor
  // 0 as a null pointer with a success status. Callers must therefore judge by the status, not by
  // the pointer.
  if (f->kind == ozmFileDESCRIPTOR) return reinterpret_cast<void*>(static_cast<intptr_t>(f->handle.fd));
  return f->handle.any;
}

// ---- Mode texts ----

uint32_t ozmModeFromText(const char* text) {
  static const struct {
    const char* name;
    uint32_t mode;
  } kModes[] = {
      {"ozmModeNONE", ozmModeNONE},     {"ozmModeREAD_WRITE", ozmModeREAD_WRITE},
      {"ozmModeREAD", ozmModeREAD},     {"ozmModeWRITE", ozmModeWRITE},
      {"ozmModeAPPEND", ozmModeAPPEND}, {"ozmModeCREATE", ozmModeCREATE},
      {"ozmModeRAW", ozmModeRAW},       {"ozmModeBINARY", ozmModeBINARY},
      {"ozmModeEXCL", ozmModeEXCL},     {"ozmModeLEVEL1", ozmModeLEVEL1},
  };
  // One name per call: a combination such as "ozmModeREAD|ozmModeCREATE" equals no row and gives
  // 0, like an unknown name or a null text.
  if (text == nullptr) return 0;
  for (const auto& m : kModes)
    if (ozmiSameTextNoCase(text, m.name)) return m.mode;
  return 0;
}

// ---- Out of date ----

int ozmiObjOutOfDate(ozmiObject* obj) {
  if (ozmiCheckHandle(obj, ozmiTypeOBJECT) != ozmStSUCCESS) return 0;
  int32_t fileTime = 0;
  // A file that cannot be examined counts as out of date, while a bad handle above counts as
  // current.
  if (obj->physPath == nullptr || zvFileInfo(obj->physPath, &fileTime, nullptr, nullptr) != ZV_OK)
    return 1;
  const int32_t objTime = ozmiObjModTime(obj);
  if (ozmTraceMask & kTraceMeta) {
    ozmTrace("\n   Obj  Modified: %ld", static_cast<long>(objTime));
    ozmTrace("\n   File Modified: %ld", static_cast<long>(fileTime));
  }
  // Equal times count as current: object 100 and file 101 give 1, 100 and 100 give 0.
  return objTime < fileTime ? 1 : 0;
}

// ---- Directory index ----

namespace {

// The upper-cased file name (name "." modifier) of an object.
std::string IndexKey(const ozmiObject* obj) {
  // Name "foo" with modifier "c" gives "FOO.C". Adding and removing both build the key here, so
  // they meet on the same entry whatever the case of the name.
  std::string key = ozmComposePath(nullptr, obj->name, obj->modifier, 0);
  for (char& c : key) c = ascii::ToUpper(c);
  return key;
}

int DirIndex(ozmiObject* obj, bool add) {
  if (ozmiCheckHandle(obj, ozmiTypeOBJECT) != ozmStSUCCESS ||
      ozmiKindOf(obj->parent) != ozmiKindOBJECT)
    return ozmStFAILURE;
  // Nothing to update is a success, so callers can report a new or deleted file without knowing
  // whether its directory is cached.
  if (!ozmiDirCaching || !(obj->parent->flags & ozmFlagCACHE_DIR)) return ozmStSUCCESS;
  kzHashTable* listing =
      ozmiDirCacheGet(obj->parent, obj->cls != nullptr ? obj->cls->defSubdir : nullptr);
  if (listing == nullptr) return ozmStSUCCESS;
  const std::string key = IndexKey(obj);
  if (key.empty()) return ozmStSUCCESS;
  if (add) {
    kzHashInsert(listing, key.c_str(), reinterpret_cast<void*>(1));
  } else {
    kzHashRemove(listing, key.c_str());
  }
  return ozmStSUCCESS;
}

int DirIndexRef(const char* reference, bool add) {
  if (ozmiGlobals.mainMaster == nullptr) return ozmStFAILURE;
  int st = 0;
  ozmiObject* obj = nullptr;
  {
    // The look-up must not answer from the index it is about to change.
    const int saved = ozmiDirCaching;
    // The switch is global, so it is put back right after the look-up, before the result is
    // examined. A removal looks up with the setting as it stands.
    ozmiDirCaching = add ? 0 : saved;
    obj = ozmOpenRef(nullptr, reference, 0, &st);
    ozmiDirCaching = saved;
  }
  if (obj == nullptr || st != ozmStSUCCESS) {
    // An object still in state new was not opened by the look-up and is freed on both ways out.
    // One that is already open belongs to others and stays.
    if (obj != nullptr && obj->state == ozmStateNEW) ozmiFreeObj(obj);
    return ozmStBAD_REF;
  }
  // DirIndex still needs the object's name and parent, so the object is freed only after it.
  const int result = DirIndex(obj, add);
  if (obj->state == ozmStateNEW) ozmiFreeObj(obj);
  return result;
}

}  // namespace

int ozmiDirIndexAdd(ozmiObject* obj) { return DirIndex(obj, true); }
int ozmiDirIndexRemove(ozmiObject* obj) { return DirIndex(obj, false); }
int ozmDirIndexAddRef(const char* reference) { return DirIndexRef(reference, true); }
int ozmDirIndexRemoveRef(const char* reference) { return DirIndexRef(reference, false); }

int ozmSetDirCaching(ozmiObject* dir, int on) {
  if (ozmiCheckHandle(dir, ozmiTypeOBJECT) != ozmStSUCCESS) return ozmStNOT_OPEN;
  if (dir->physType != ozmPhysTypeDIR) return ozmStFAILURE;
  // Dropped when switching on as well, so caching starts without an older listing.
  ozmiFreeDirCache(dir);
  // Only 1 switches caching on; any other value, 2 for instance, switches it off.
  if (on == 1) {
    dir->flags |= ozmFlagCACHE_DIR;
  } else {
    dir->flags &= ~ozmFlagCACHE_DIR;
  }
  return ozmStSUCCESS;
}
