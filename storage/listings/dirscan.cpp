// Files of a class in a library directory, and file information by path.
#include "storage/listings/dirscan.h"

#include <cstring>
#include <string>

#include "runtime/flat_strings.h"
#include "runtime/zvfdir.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/masters/classes.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"
#include "storage/objects/ref_texts.h"
#include "storage/views/startup_app.h"

namespace {

// Answers what is known about one path and which files of a class lie in a library directory.
// ozmFileInfoByPath tries the object tree first and falls back on a file search, filling the same
// static record either way. The directory functions share Scan, which checks the directory and
// class before it builds a pattern and passes each match to a callback. ozmDirCollectFiles
// supplies a callback of its own that packs the paths into the caller's buffer.
bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }

// The file name of a path split at its last "." into name and modifier.
void SplitFileName(const char* path, std::string& name, std::string& modifier) {
  // Only "\" separates here: "lib\a.b.txt" gives name "a.b" and modifier "txt", while "lib\readme"
  // leaves the modifier empty.
  const char* base = std::strrchr(path, '\\');
  name = base != nullptr ? base + 1 : path;
  modifier.clear();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    modifier = name.substr(dot + 1);
    name.resize(dot);
  }
}

// The target needs limit + 1 bytes, since a text cut at limit still gets its zero behind it.
void CopyCut(char* to, const std::string& from, size_t limit) {
  const size_t n = from.size() < limit ? from.size() : limit;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

ozmObjInfo* ozmFileInfoByPath(const char* path) {
  static ozmObjInfo info;
  ozmiClearObjInfo(&info);
  if (path == nullptr || *path == '\0' || std::strlen(path) >= ZV_PATH_MAX) return &info;
  std::string name;
  std::string modifier;
  SplitFileName(path, name, modifier);
  // Without a main master there is no tree to open a reference in, so only the file search below
  // is left.
  if (zvFileStatus(path, ZV_KIND_FILE) == 0 && ozmiGlobals.mainMaster != nullptr) {
    char* ref = ozmBuildRef("", "", ozmiApp.classXjFile, name.c_str(),
                            modifier.empty() ? nullptr : modifier.c_str(), 0);
    int st = 0;
    ozmiObject* obj = ref != nullptr ? ozmOpenRef(nullptr, ref, 0, &st) : nullptr;
    qStringFree(ref);
    if (IsObject(obj)) {
      // Read before the object may be freed below, because the flag is needed again after that.
      const bool exists = (obj->flags & ozmFlagEXISTS) != 0;
      if (exists) ozmiCopyObjInfo(&info, ozmGetObjInfo(obj));
      // A record the reference made for the call is not kept, nor pointed to.
      if (obj->state == ozmStateNEW) {
        ozmiFreeObj(obj);
        // The copied record would otherwise still point to the object just freed.
        info.object = nullptr;
      }
      if (exists) return &info;
    }
  }
  char found[ZV_PATH_MAX];
  if (zvFdirFindFile(path, found) != 0) return &info;
  int32_t time = 0;
  int kind = 0;
  // Directories and other kinds are refused, leaving the record empty.
  if (zvFileInfo(found, &time, nullptr, &kind) != 0 || kind != ZV_KIND_FILE) return &info;
  SplitFileName(found, name, modifier);
  CopyCut(info.physPath, found, OZM_INFO_TEXT);
  CopyCut(info.name, name, OZM_INFO_NAME);
  CopyCut(info.modifier, modifier, OZM_INFO_TEXT);
  info.objType = ozmTypePRIMITIVE;
  info.physType = ozmPhysTypeFILE;
  info.exists = 1;
  info.timeStamp = time;
  return &info;
}

namespace {

// The scan of the files "name.modifier" (as given) in the class's
// subdirectory of the library directory.
int Scan(ozmiObject* dir, ClassTable* cls, const char* name, const char* modifier,
         zvPathScanFn callback, void* user) {
  // The separate null test keeps an object without a class from matching while classLibrary is
  // itself null.
  if (!IsObject(dir) || dir->cls == nullptr || dir->cls != ozmiApp.classLibrary)
    return ozmStBAD_LIBRARY_ID;
  if (ozmiKindOf(cls) != ozmiKindCLASS || !ozmiClassMayBeChild(cls, dir->cls))
    return ozmStBAD_CLASS;
  // Members of a megafile directory are the megafile code's to scan.
  if (dir->physType == ozmPhysTypeMEGA || dir->physPath == nullptr || callback == nullptr)
    return ozmStSUCCESS;
  const char* pattern = ozmJoinPath(dir->physPath, cls->defSubdir, name, modifier, 0);
  if (pattern != nullptr && std::strlen(pattern) < ZV_PATH_MAX) {
    const std::string copy = pattern;  // the join's buffer is shared
    zvPathScan(copy.c_str(), ZV_KIND_FILE, callback, user);
  }
  return ozmStSUCCESS;
}

}  // namespace

int ozmDirScanClassFiles(ozmiObject* dir, ClassTable* cls, const char* namePattern,
                         const char* modifierPattern, int /*version*/, zvPathScanFn callback,
                         void* user) {
  // A bad class is not refused here; its defaults are just not read, and Scan returns the status.
  const bool hasClass = ozmiKindOf(cls) == ozmiKindCLASS;
  const char* name = namePattern != nullptr ? namePattern : hasClass ? cls->defName : nullptr;
  if (name == nullptr || *name == '\0') name = "*";  // a class without default name: any
  const char* modifier =
      modifierPattern != nullptr ? modifierPattern : hasClass ? cls->defModifier : nullptr;
  return Scan(dir, cls, name, modifier, callback, user);
}

int ozmDirScanFiles(ozmiObject* dir, ClassTable* cls, zvPathScanFn callback, void* user) {
  return Scan(dir, cls, "*", nullptr, callback, user);
}

int ozmDirCollectFiles(ozmiObject* dir, ClassTable* cls, const char* namePattern,
                       const char* modifierPattern, int version, char* buffer, int size) {
  // Even an empty list needs one byte for its closing zero.
  if (buffer == nullptr || size < 1) return ozmStFAILURE;
  struct Sink {
    char* buffer;
    size_t size;
    size_t used;  // bytes of whole paths, without the list's last zero
    bool full;
  } sink{buffer, static_cast<size_t>(size), 0, false};
  buffer[0] = '\0';
  const int st = ozmDirScanClassFiles(
      dir, cls, namePattern, modifierPattern, version,
      [](const char* path, void* data) -> int {
        Sink* s = static_cast<Sink*>(data);
        const size_t n = std::strlen(path) + 1;
        // The extra 1 reserves the list's closing zero. With size 8, "a\b" takes 4 bytes and
        // passes as 0+4+1; a second path of that length needs 4+4+1 = 9 and is refused, leaving
        // the first intact.
        if (s->used + n + 1 > s->size) {
          s->full = true;
          return 0;
        }
        std::memcpy(s->buffer + s->used, path, n);
        s->used += n;
        s->buffer[s->used] = '\0';
        return 1;
      },
      &sink);
  if (st != ozmStSUCCESS) return st;
  // Scan reports success whatever the callback answers, so the overflow has to travel through the
  // sink.
  return sink.full ? ozmStFAILURE : ozmStSUCCESS;
}
