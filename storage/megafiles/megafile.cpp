// Megafile members: the index, member look-up, copying and extraction.
//
// Each index record is copied into a terminated buffer of its own width
// before it is scanned, so a record without terminator or with a name as
// wide as the record never reads past it. The in-memory index keeps the
// entries in file order and, per name, the positions holding it, so an exact
// look-up does not walk the entries; wildcard patterns walk them in order.
#include "storage/megafiles/megafile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/os.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/match.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/masters/classes.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_files.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"

namespace {

// Finds members packed in a library file through a separate index file and copies them out. A
// directory and a member class lead to the megafile class, whose "tbl" object gives names and
// offsets and whose "lib" object holds the bytes. A search hands one match at a time to the
// extraction functions, which seek the library stream to its offset and copy from there. With
// directory caching on, the cursor is g_position over the in-memory index; with it off, it is the
// index file's own position. Both are shared state, so a search starts with a rewind and ends by
// releasing the index.
constexpr uint32_t kModeReadBinary = ozmModeREAD | ozmModeBINARY;  // 33

struct MegaEntry {
  std::string name;
  // -1 when the record held no usable number; the entry is kept all the same.
  int32_t offset;
};

// The in-memory index of an index object (FileId.megaIndex).
struct MegaIndex {
  std::vector<MegaEntry> entries;
  // The positions are 1-based like g_position. Entries a, b, a give a the list 1, 3 and b the list
  // 2.
  std::unordered_map<std::string, std::vector<int>> byName;  // positions, ascending
};

// Where the search of an index object stands: the entry last found (1-based;
// 0 before the first). Kept beside the index so a release keeps it.
int g_position = 0;
// The member offset the library was last positioned at (flag ozmMegaSEEK).
long g_libraryOffset = 0;

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }
bool Empty(const char* text) { return text == nullptr || *text == '\0'; }
bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

std::string Lower(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

MegaIndex* IndexOf(ozmiObject* obj) {
  return obj != nullptr && obj->fileId != nullptr ? static_cast<MegaIndex*>(obj->fileId->megaIndex)
                                                  : nullptr;
}

void ReleaseIndex(void* index) { delete static_cast<MegaIndex*>(index); }

// Installs the release of an index for the object code, which frees the
// open-file records holding them.
const bool g_installed = [] {
  // Runs while static objects are initialised. The object code gets a function over void*, so it
  // can free an index without knowing MegaIndex.
  ozmiMegaIndexRelease = ReleaseIndex;
  return true;
}();

// The name the library and index objects carry: the class default, or the
// directory's name for a class with ozmFlagRELNAME.
const char* PartName(const ozmiObject* dir, const ClassTable* mega) {
  return (mega->flags & ozmFlagRELNAME) ? dir->name : mega->defName;
}

// Gives null unless the object has an open-file record of the stream kind, so callers test the
// result before they seek or read.
FILE* StreamOf(ozmiObject* obj) {
  if (obj == nullptr || obj->fileId == nullptr || obj->fileId->kind != ozmFileSTREAM)
    return nullptr;
  return obj->fileId->handle.stream;
}

// The library ("lib") or index ("tbl") object of the directory, found among
// its children or made and opened in the mode.
ozmiObject* OpenPart(ozmiObject* dir, ClassTable* mega, const char* modifier, uint32_t mode,
                     int* status, bool* made) {
  *made = false;
  const char* name = PartName(dir, mega);
  int st = ozmStFAILURE;
  ozmiObject* obj =
      ozmFindObj(ozmFindCHILDREN | ozmFindNOTOPEN, dir, mega, "*", name, modifier, 0, &st);
  // A found object is returned in whatever state it is in; made stays false to tell the caller to
  // check state and mode itself.
  if (obj != nullptr) return obj;
  const char* path = ozmObjPhysPath(dir, mega, name, modifier, 0, &st);
  const std::string own = path != nullptr ? path : "";
  // Without a physical path the object is still made, with null in place of an empty text.
  obj = ozmiNewObj(dir, mega, name, modifier, 0, own.empty() ? nullptr : own.c_str(), -1, &st);
  if (obj == nullptr) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  ozmiObject* opened = ozmOpenObj(obj, mode, &st);
  // An object that was already open counts as opened.
  if (st != ozmStSUCCESS && st != ozmStALREADY_OPEN) {
    // An object still in its new state was never opened, so it is freed here rather than left
    // among the directory's children.
    if (opened != nullptr && opened->state == ozmStateNEW) ozmiFreeObj(opened);
    *status = ozmStFAILURE;
    return nullptr;
  }
  *made = true;
  return opened;
}

// The library path of the data model: directory "\" name ".lib".
std::string LibraryPath(const ozmiObject* dir, const ClassTable* mega) {
  const char* path = ozmComposePath(dir->physPath, PartName(dir, mega), "lib", 0);
  return path != nullptr ? path : "";
}

void CopyName(char* out, const std::string& name) {
  if (out == nullptr) return;
  // Longer names are cut so that the terminator still fits in OZM_MEGA_NAME_SIZE bytes.
  const size_t n = std::min(name.size(), static_cast<size_t>(OZM_MEGA_NAME_SIZE - 1));
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

// The member key of the patterns: the class's file name for them, lower case.
bool MemberKey(ozmiObject* dir, ClassTable* cls, const char* namePattern,
               const char* modifierPattern, std::string* key) {
  int st = ozmStSUCCESS;
  const char* fileName = ozmObjFileName(dir, cls, namePattern, modifierPattern, 0, &st);
  if (fileName == nullptr) return false;
  *key = Lower(fileName);
  return true;
}

// Names and key are both lower case, so the class's case rule cannot change
// the answer except by refusing letters (an upper-case rule): match blind.
bool Matches(const std::string& key, const std::string& name) {
  return ozmMatch(key.c_str(), name.c_str(), ozmFlagNOCASE) != 0;
}

// The next matching entry of the in-memory index after the position.
int32_t NextCached(MegaIndex* index, const std::string& key, std::string* found) {
  const int count = static_cast<int>(index->entries.size());
  int at = -1;
  // Without wildcards the position list of the name answers directly; otherwise the entries are
  // tried one by one.
  if (!HasWildcard(key)) {
    auto it = index->byName.find(key);
    if (it != index->byName.end()) {
      // Finds the first position beyond the cursor. With positions 1 and 3, a cursor of 0 gives 1,
      // a cursor of 1 gives 3, and a cursor of 3 gives none.
      auto pos = std::upper_bound(it->second.begin(), it->second.end(), g_position);
      if (pos != it->second.end()) at = *pos;
    }
  } else {
    // The cursor is 1-based and i is 0-based, so starting at g_position means starting with the
    // entry after the last one found.
    for (int i = g_position; i < count; ++i) {
      if (Matches(key, index->entries[i].name)) {
        at = i + 1;
        break;
      }
    }
  }
  if (at < 0) {
    // Moves the cursor past the last entry, so further calls find nothing until a rewind sets it
    // back to 0.
    g_position = count;
    return -1;
  }
  g_position = at;
  const MegaEntry& e = index->entries[at - 1];
  *found = e.name;
  return e.offset;
}

// The next matching record read from the index file's current position.
int32_t NextUncached(FILE* stream, const std::string& key, std::string* found) {
  ozmiMegaRecord record;
  // The stream position is the cursor here and g_position is not used. Each call goes on behind
  // the record read last.
  while (ozmiReadMegaRecord(stream, &record)) {
    if (record.name[0] == '\0') continue;
    if (!Matches(key, record.name)) continue;
    *found = record.name;
    return record.offset;
  }
  return -1;
}

}  // namespace

// ---- Index records ----

int ozmiParseMegaRecord(const char* bytes, ozmiMegaRecord* record) {
  // One byte more than the record, so the scans below meet a terminator even when the record fills
  // its whole width.
  char text[OZM_MEGA_RECORD + 1];
  std::memcpy(text, bytes, OZM_MEGA_RECORD);
  text[OZM_MEGA_RECORD] = '\0';
  record->name[0] = '\0';
  // Stays -1 on each path where no valid offset is read. For example "ABC.TXT 120" gives abc.txt
  // with 120, while "ABC.TXT" alone gives abc.txt with -1.
  record->offset = -1;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
                                         c == '\v' || c == '\f'; };
  const char* p = text;
  while (blank(*p)) ++p;
  const char* start = p;
  while (*p != '\0' && !blank(*p)) ++p;
  const size_t n = static_cast<size_t>(p - start);
  if (n == 0) return 0;
  std::memcpy(record->name, start, n);  // n <= OZM_MEGA_RECORD
  record->name[n] = '\0';
  // Names are stored in lower case to agree with the search keys, which MemberKey lowers too.
  for (char* c = record->name; *c != '\0'; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  while (blank(*p)) ++p;
  bool negative = false;
  // "+7" gives 7. "-7" is read through but leaves the offset at -1.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 1;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Tested after each digit, so the 64-bit value cannot overflow: 2147483647 is accepted,
    // 2147483648 ends the parse with offset -1.
    if (value > INT32_MAX) return 1;  // beyond any library: no offset
  }
  if (!negative) record->offset = static_cast<int32_t>(value);
  return 1;
}

// A blank record also returns 1, with an empty name, so that it does not end a read loop; callers
// skip it by that name. A last record shorter than the full width counts as the end.
int ozmiReadMegaRecord(FILE* stream, ozmiMegaRecord* record) {
  char bytes[OZM_MEGA_RECORD];
  if (stream == nullptr || zvFread(bytes, 1, OZM_MEGA_RECORD, stream) != OZM_MEGA_RECORD) return 0;
  ozmiParseMegaRecord(bytes, record);
  return 1;
}

// ---- Classes and objects ----

ClassTable* ozmiMegaClass(DatabaseTable* database, ClassTable* memberClass) {
  if (ozmiKindOf(database) != ozmiKindDATABASE || !IsClass(memberClass) ||
      database->schema == nullptr)
    return nullptr;
  // The first class in the schema's list that is flagged as a megafile and has the member class
  // among its children wins.
  for (ClassList* e = database->schema->classes; e != nullptr; e = e->next) {
    ClassTable* cls = e->target;
    if (IsClass(cls) && (cls->flags & ozmFlagMEGAFILE) && ozmiClassListHas(cls->children, memberClass))
      return cls;
  }
  return nullptr;
}

// Returns the library object opened for binary reading, or in mode 0 when ozmMegaRELEASE is given.
// The rewind and seek flags act only on an object that already existed, and rewind wins when both
// are set.
ozmiObject* ozmiOpenLibrary(ClassTable* memberClass, int* status, ozmiObject* directory,
                            int flags) {
  status = ozmi::StatusOut(status);
  ClassTable* mega = IsObject(directory) ? ozmiMegaClass(directory->database, memberClass) : nullptr;
  if (mega == nullptr) {
    *status = ozmStNO_OBJECT;
    return nullptr;
  }
  const uint32_t mode = (flags & ozmMegaRELEASE) ? 0 : kModeReadBinary;
  bool made = false;
  ozmiObject* lib = OpenPart(directory, mega, "lib", mode, status, &made);
  if (lib == nullptr) return nullptr;
  *status = ozmStSUCCESS;
  if (made) {
    // A newly opened library stands at its start, so the remembered offset of an earlier one must
    // not live on.
    g_libraryOffset = 0;
    return lib;
  }
  if (lib->state != ozmStateOPEN || lib->openMode != mode) {
    if (ozmiReopenObj(lib, ozmModeKEEP, mode) != ozmStSUCCESS) {
      *status = ozmStFAILURE;
      return nullptr;
    }
  }
  FILE* stream = StreamOf(lib);
  if (flags & ozmMegaREWIND) {
    g_libraryOffset = 0;
    // A library without a stream can be rewound without error, since only the remembered offset
    // matters then. The seek below does need a stream.
    if (stream != nullptr && zvFseek(stream, 0, SEEK_SET) != 0) *status = ozmStFAILURE;
  } else if (flags & ozmMegaSEEK) {
    if (stream == nullptr || zvFseek(stream, g_libraryOffset, SEEK_SET) != 0)
      *status = ozmStFAILURE;
  }
  return *status == ozmStSUCCESS ? lib : nullptr;
}

// Opens, rewinds or releases the index of the directory. With caching on, the records are loaded
// into memory here; with it off, the file itself is kept open for reading.
ozmiObject* ozmiOpenIndex(ozmiObject* directory, ClassTable* memberClass, int flags,
                          int* status) {
  status = ozmi::StatusOut(status);
  ClassTable* mega = IsObject(directory) ? ozmiMegaClass(directory->database, memberClass) : nullptr;
  if (mega == nullptr) {
    *status = ozmStNO_OBJECT;
    return nullptr;
  }
  *status = ozmStSUCCESS;
  if (flags & ozmMegaRELEASE) {
    int st = 0;
    // Releasing only looks the object up and never makes one, so null with status 0 means that
    // there was no index to release.
    ozmiObject* index = ozmFindObj(ozmFindCHILDREN | ozmFindNOTOPEN, directory, mega, "*",
                                   PartName(directory, mega), "tbl", 0, &st);
    if (index != nullptr && index->state == ozmStateOPEN)
      ozmiReopenObj(index, ozmModeKEEP_INDEX, 0);
    return index;
  }
  bool made = false;
  ozmiObject* index = OpenPart(directory, mega, "tbl", kModeReadBinary, status, &made);
  if (index == nullptr) return nullptr;
  // Caching off reads the records from the file: it must be open for reading.
  if (!made && !ozmiDirCaching &&
      (index->state != ozmStateOPEN || index->openMode != kModeReadBinary) &&
      ozmiReopenObj(index, ozmModeKEEP_INDEX, kModeReadBinary) != ozmStSUCCESS) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  index->flags |= ozmiFlagMEGA_INDEX;
  // Loading also notices a changed index file, so this call runs on each open, not just the first.
  if (ozmiDirCaching && ozmiLoadIndex(index) != ozmStSUCCESS) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  if (flags & ozmMegaREWIND) {
    if (!ozmiDirCaching) {
      FILE* stream = StreamOf(index);
      if (stream == nullptr || zvFseek(stream, 0, SEEK_SET) != 0) {
        *status = ozmStFAILURE;
        return nullptr;
      }
    }
    // Set after the load. It is set in both modes, although only the in-memory search reads it.
    g_position = 0;
  }
  return index;
}

// Reads the whole index file once and returns at once while the loaded index is still up to date.
// The old index is dropped before the file is opened, so after a failure there is none.
int ozmiLoadIndex(ozmiObject* indexObject) {
  if (!IsObject(indexObject) || indexObject->fileId == nullptr) return ozmStFAILURE;
  if (IndexOf(indexObject) != nullptr && !ozmiObjOutOfDate(indexObject)) return ozmStSUCCESS;
  ozmiFreeIndex(indexObject);
  const char* path = indexObject->physPath;
  if (Empty(path)) return ozmStFAILURE;
  // zvFopen is handed a copy of its own rather than the object's path.
  std::string own = path;
  FILE* stream = zvFopen(own.data(), "rb");
  if (stream == nullptr) return ozmStFAILURE;
  auto* index = new MegaIndex;
  ozmiMegaRecord record;
  while (ozmiReadMegaRecord(stream, &record)) {
    if (record.name[0] == '\0') continue;
    index->entries.push_back({record.name, record.offset});
    // The size after push_back is the 1-based position of the new entry, and reading in file order
    // keeps each list ascending, which the binary search in NextCached relies on.
    index->byName[record.name].push_back(static_cast<int>(index->entries.size()));
  }
  zvFclose(stream);
  indexObject->fileId->megaIndex = index;
  indexObject->flags |= ozmiFlagMEGA_INDEX;
  indexObject->flags &= ~ozmFlagDIRTY;
  return ozmStSUCCESS;
}

// Also sets the search back to the start, because a cursor into a freed index means nothing for
// the next one.
void ozmiFreeIndex(ozmiObject* indexObject) {
  if (!IsObject(indexObject) || indexObject->fileId == nullptr) return;
  ReleaseIndex(indexObject->fileId->megaIndex);
  indexObject->fileId->megaIndex = nullptr;
  g_position = 0;
  indexObject->flags &= ~ozmiFlagMEGA_INDEX;
}

// Counts only what is loaded: without an in-memory index the answer is 0, even if the file has
// records.
int ozmiIndexCount(ozmiObject* indexObject) {
  const MegaIndex* index = IsObject(indexObject) ? IndexOf(indexObject) : nullptr;
  return index != nullptr ? static_cast<int>(index->entries.size()) : 0;
}

// ---- Look-up ----

int32_t ozmiNextMember(ozmiObject* directory, ClassTable* memberClass, const char* namePattern,
                       const char* modifierPattern, int /*version*/, char* memberName,
                       char* libraryPath, int fromStart) {
  // Occurrence-attribute files are never members.
  if (modifierPattern != nullptr && Lower(modifierPattern) == "oat") return -1;
  int st = ozmStSUCCESS;
  // Without fromStart the search goes on where the last one stopped, so a caller must begin with
  // fromStart set.
  ozmiObject* index = ozmiOpenIndex(directory, memberClass, fromStart ? ozmMegaREWIND : 0, &st);
  if (index == nullptr) return -1;
  std::string key;
  if (!MemberKey(directory, memberClass, namePattern, modifierPattern, &key)) return -1;
  std::string found;
  int32_t offset = -1;
  MegaIndex* cached = IndexOf(index);
  // Both tests are needed: an index loaded earlier may still be there after caching was switched
  // off, and then the file is read instead.
  if (cached != nullptr && ozmiDirCaching) {
    offset = NextCached(cached, key, &found);
  } else {
    FILE* stream = StreamOf(index);
    if (stream == nullptr) return -1;
    offset = NextUncached(stream, key, &found);
  }
  // An empty name is the sign of no match; the offset cannot serve, since a matching record may
  // have -1 too.
  if (found.empty()) return -1;
  CopyName(memberName, found);
  if (libraryPath != nullptr) {
    ClassTable* mega = ozmiMegaClass(directory->database, memberClass);
    if (mega == nullptr) return -1;
    const std::string path = LibraryPath(directory, mega);
    const size_t n = std::min(path.size(), static_cast<size_t>(ZV_PATH_MAX - 1));
    std::memcpy(libraryPath, path.data(), n);
    libraryPath[n] = '\0';
  }
  // -1 thus stands for no match and for a match without an offset. In the second case the name and
  // library path have been filled in.
  return offset < 0 ? -1 : offset;
}

// Looks from the start and takes the first match. The offset is kept aside while the index is
// released, and the library itself is not opened.
int32_t ozmiLocateMember(ozmiObject* directory, ClassTable* memberClass, const char* name,
                         const char* modifier, int version, char* libraryPath) {
  const int32_t offset =
      ozmiNextMember(directory, memberClass, name, modifier, version, nullptr, libraryPath, 1);
  int st = ozmStSUCCESS;
  ozmiOpenIndex(directory, memberClass, ozmMegaRELEASE, &st);
  return offset;
}

// Calls back for one match after another as long as the callback returns 1, and returns its last
// result, or 0 when nothing matched. A null callback counts as 0 and stops after the first match.
// The name buffer is reused, so a callback must copy what it wants to keep, and it must not start
// another search, because the cursor is shared.
int ozmForEachMember(ozmiObject* directory, ClassTable* memberClass, const char* namePattern,
                     const char* modifierPattern, int version, ozmMemberFn callback,
                     void* argument) {
  int result = 0;
  char name[OZM_MEGA_NAME_SIZE];
  int fromStart = 1;
  while (ozmiNextMember(directory, memberClass, namePattern, modifierPattern, version, name,
                        nullptr, fromStart) >= 0) {
    fromStart = 0;
    result = callback != nullptr ? callback(name, argument) : 0;
    if (result != 1) break;
  }
  int st = 0;
  ozmiOpenIndex(directory, memberClass, ozmMegaRELEASE, &st);
  return result;
}

// ---- Copying and extraction ----

bool ozmiMemberPath(const char* directory, const char* memberName, std::string* path) {
  if (Empty(directory) || Empty(memberName)) return false;
  const std::string name = memberName;
  // A leading separator or a drive makes the name absolute.
  if (name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
  // Takes the name apart at both kinds of separator and refuses a part that is exactly "..". So
  // "a\..\b" is refused at its second part, while "a..b" passes.
  for (size_t start = 0;;) {
    const size_t end = name.find_first_of("\\/", start);
    if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
      return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const char* joined = ozmComposePath(directory, memberName, nullptr, 0);
  if (joined == nullptr) return false;
  // With a null path the function only tests the name.
  if (path != nullptr) *path = joined;
  return true;
}


// Copies from the source's current position, so the caller has to seek first. No length is known:
// the member ends before its first 0x1A byte, or at the end of the library.
int ozmiCopyMember(FILE* source, FILE* destination) {
  std::vector<char> buffer(OZM_MEGA_CHUNK);
  int status = ozmStSUCCESS;
  for (;;) {
    const size_t got = zvFread(buffer.data(), 1, buffer.size(), source);
    if (got == 0) break;
    const void* end = std::memchr(buffer.data(), 0x1A, got);
    // Only the bytes before the end mark are written. With 100 bytes read and the mark at index
    // 40, 40 bytes go out; a mark at index 0 writes nothing and still succeeds.
    const size_t keep = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - buffer.data())
                                       : got;
    if (keep > 0 && zvFwrite(buffer.data(), 1, keep, destination) != keep) {
      status = ozmStNO_COPY;
      break;
    }
    if (end != nullptr || got < buffer.size()) break;
  }
  // Counts the attempt, whether or not the write succeeded.
  ++ozmiCopies.copies;
  return status;
}

namespace {

// The files of a megafile, which no extraction may write onto: the library
// is read while members are written, and writing it would empty it first.
struct MegaFiles {
  ozmiObject* lib;
  std::string index;
};

MegaFiles FilesOf(ozmiObject* lib) {
  MegaFiles files{lib, {}};
  if (lib->physPath != nullptr) {
    std::string path = lib->physPath;
    // Looking for the last dot or backslash together makes sure that the dot belongs to the file
    // name: "d\m.lib" gives "d\m.tbl", while "d.x\m" has no extension and leaves the index path
    // empty.
    const size_t dot = path.find_last_of(".\\");
    if (dot != std::string::npos && path[dot] == '.') files.index = path.substr(0, dot) + ".tbl";
  }
  return files;
}

bool IsMegaFile(const MegaFiles& files, const std::string& path) {
  for (const char* own : {static_cast<const char*>(files.lib->physPath), files.index.c_str()}) {
    if (Empty(own)) continue;
    // The text comparison catches the same spelling in other case, SameFile a different path to
    // the same file.
    if (ozmiSameTextNoCase(own, path.c_str()) || os::SameFile(own, path)) return true;
  }
  return false;
}

// Copies the member at the offset of the open library to the path.
int ExtractAt(const MegaFiles& files, int32_t offset, const std::string& path) {
  // Comes before the output is opened, because mode "wb" empties an existing file at once.
  if (IsMegaFile(files, path)) {
    ozmTrace("\nMegafile: %s is the library's own file; the member is not extracted.\n",
             path.c_str());
    return ozmStSAME_OBJECT;
  }
  FILE* in = StreamOf(files.lib);
  if (in == nullptr || offset < 0 || zvFseek(in, offset, SEEK_SET) != 0) return ozmStFAILURE;
  // Remembered for a later ozmiOpenLibrary with ozmMegaSEEK, which goes back to this member.
  g_libraryOffset = offset;
  std::string own = path;
  FILE* out = zvFopen(own.data(), "wb");
  if (out == nullptr) return ozmStFAILURE;
  int st = ozmiCopyMember(in, out);
  // Buffered bytes may reach the disk only at the close, so its failure counts as a failed copy.
  // An earlier error is not overwritten.
  if (zvFclose(out) != 0 && st == ozmStSUCCESS) st = ozmStNO_COPY;
  return st == ozmStSUCCESS ? st : ozmStFAILURE;
}

// The path of a member extracted into the directory, or "" (with a message)
// when its name would lead elsewhere.
std::string IntoDirectory(const char* dir, const char* name) {
  // The empty text stands for a refused name; callers count it as an error and do not open a file
  // for it.
  std::string path;
  if (ozmiMemberPath(dir, name, &path)) return path;
  ozmTrace("\nMegafile: member name \"%s\" leads outside %s; it is not extracted.\n", name,
           dir != nullptr ? dir : "");
  return "";
}

}  // namespace

// Extracts a member whose offset is already known, so the index is not searched. An offset below 0
// is refused in ExtractAt. Writing onto itself or onto the megafile's files gives
// ozmStSAME_OBJECT, which is not counted as an error.
int ozmiExtractMember(ozmiObject* member, const char* path) {
  if (!IsObject(member) || member->fileId == nullptr || Empty(path)) {
    ++ozmiCopies.errors;
    return ozmStFAILURE;
  }
  if (member->physPath != nullptr &&
      (ozmiSameTextNoCase(member->physPath, path) || os::SameFile(member->physPath, path)))
    return ozmStSAME_OBJECT;
  int st = ozmStSUCCESS;
  ozmiObject* lib = ozmiOpenLibrary(member->cls, &st, member->parent, 0);
  st = lib != nullptr ? ExtractAt(FilesOf(lib), member->fileId->memberOffset, path) : ozmStFAILURE;
  if (st == ozmStSUCCESS || st == ozmStSAME_OBJECT) return st;
  ++ozmiCopies.errors;
  return ozmStFAILURE;
}

int ozmiExtractMatching(ozmiObject* source, ozmiObject* destination, int wild) {
  if (!IsObject(source) || !IsObject(destination)) return ozmStSUCCESS;
  // A composite destination is treated as a directory that takes members under their own names;
  // otherwise its path is the output file.
  const bool composite = IsClass(destination->cls) && destination->cls->objType == ozmTypeCOMPOSITE;
  return ozmiExtractMatchingTo(source, destination->physPath, composite ? 1 : 0, wild);
}

// The source's own name and modifier serve as the pattern, and its parent is the directory
// searched. The result is always success; failures show only in ozmiCopies.errors.
int ozmiExtractMatchingTo(ozmiObject* source, const char* target, int intoDirectory, int wild) {
  if (!IsObject(source)) return ozmStSUCCESS;
  ozmiObject* dir = source->parent;
  int st = ozmStSUCCESS;
  ozmiObject* lib = ozmiOpenLibrary(source->cls, &st, dir, 0);
  if (lib == nullptr) {
    ++ozmiCopies.errors;
    return ozmStSUCCESS;
  }
  const MegaFiles files = FilesOf(lib);
  char name[OZM_MEGA_NAME_SIZE];
  int fromStart = 1;
  for (;;) {
    const int32_t offset = ozmiNextMember(dir, source->cls, source->name, source->modifier,
                                          source->version, name, nullptr, fromStart);
    if (offset < 0) break;
    fromStart = 0;
    const std::string path = intoDirectory ? IntoDirectory(target, name) : std::string(target ? target : "");
    if (path.empty() || ExtractAt(files, offset, path) != ozmStSUCCESS) ++ozmiCopies.errors;
    // Without wild only the first match is handled, whether or not its extraction worked.
    if (!wild) break;
  }
  // Releases the index and then the library, so neither stays open for reading after the loop.
  ozmiOpenIndex(dir, source->cls, ozmMegaRELEASE, &st);
  ozmiOpenLibrary(source->cls, &st, dir, ozmMegaRELEASE);
  return ozmStSUCCESS;
}

// Extracts the matches into a directory and, like ozmiExtractMatchingTo, reports failures only
// through ozmiCopies.errors.
int ozmExtractMembers(ozmiObject* directory, ClassTable* memberClass, const char* namePattern,
                      const char* modifierPattern, int version, const char* targetDirectory) {
  int st = ozmStSUCCESS;
  ozmiObject* lib = ozmiOpenLibrary(memberClass, &st, directory, 0);
  if (lib == nullptr) {
    ++ozmiCopies.errors;
    return ozmStSUCCESS;
  }
  const MegaFiles files = FilesOf(lib);
  char name[OZM_MEGA_NAME_SIZE];
  int fromStart = 1;
  for (;;) {
    const int32_t offset = ozmiNextMember(directory, memberClass, namePattern, modifierPattern,
                                          version, name, nullptr, fromStart);
    if (offset < 0) break;
    fromStart = 0;
    // A refused name or the library's own file skips that member only.
    const std::string path = IntoDirectory(targetDirectory, name);
    // A refused name is given the same status as the library's own file, so that both take the
    // skipping path below.
    const int st = path.empty() ? ozmStSAME_OBJECT : ExtractAt(files, offset, path);
    if (st == ozmStSUCCESS) continue;
    ++ozmiCopies.errors;
    // Any other failure, such as an output that cannot be opened or written, ends the whole run
    // after being counted.
    if (st != ozmStSAME_OBJECT) break;
  }
  ozmiOpenIndex(directory, memberClass, ozmMegaRELEASE, &st);
  return ozmStSUCCESS;
}
