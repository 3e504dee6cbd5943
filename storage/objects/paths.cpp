// Path names, reference texts and file tests of the storage manager.
#include "storage/objects/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/kzstr.h"
#include "runtime/zvfile.h"
#include "runtime/zvstream.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"

namespace {

// Null and "" count alike as a part that is not there, which lets the composing functions and file
// tests take either.
bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }

bool EndsWithSeparator(const std::string& text) { return !text.empty() && text.back() == '\\'; }

// The separator goes in only when the text does not already end with one, so "src" and "src\" both
// give "src\". An empty part adds nothing, not even a separator, so a missing directory cannot
// turn a relative name into a rooted one.
void AppendPart(std::string& out, const char* part) {
  if (Empty(part)) return;
  out += part;
  if (!EndsWithSeparator(out)) out += '\\';
}

// The limit value itself is tested, not the length of the text. The pointer given back belongs to
// the string, so it lasts only until that string changes.
const char* Limited(const std::string& text, int limit) {
  return limit != 0 && limit > OZM_COMPOSE_LIMIT ? nullptr : text.c_str();
}

// At most size - 1 bytes of text into out, terminated.
void CopyBounded(char* out, size_t size, const std::string& text) {
  // Size 0 must be caught here because size - 1 would wrap round to a huge count. A null out is
  // skipped, which is what makes the outputs of the split functions optional.
  if (out == nullptr || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Directory and file name of a path, the directory with its drive in front
// and without trailing "\". False when the path does not split.
bool Split(const char* path, std::string& dir, std::string& file) {
  dir.clear();
  file.clear();
  if (path == nullptr) return false;
  char drive[ZV_PATH_MAX] = "", directory[ZV_PATH_MAX] = "", name[ZV_PATH_MAX] = "";
  if (zvPathSplitFile(path, drive, directory, name) != 0) return false;
  std::string d = directory;
  if (EndsWithSeparator(d)) d.pop_back();
  // The splitter hands over the drive without its colon: drive "c" and directory "\a\b\" become
  // "c:\a\b".
  dir = drive[0] ? std::string(drive) + ":" + d : d;
  file = name;
  return true;
}

std::string Upper(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = ascii::ToUpper(c);
  return out;
}

std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = ascii::ToLower(c);
  return out;
}

// 0 means the type has no kind to test for. Each caller turns it into its own refusal:
// ozmStINTERNAL in ozmFullPathStatus, 0 in ozmPathIsKind and ozmStFAILURE in ozmResolvePath.
int KindOfType(int physType) {
  if (physType == ozmPhysTypeDIR) return ZV_KIND_DIR;
  if (physType == ozmPhysTypeFILE) return ZV_KIND_FILE;
  return 0;
}

}  // namespace

// ---- Composing and splitting ----

const char* ozmComposePath(const char* dir, const char* name, const char* ext, int limit) {
  static std::string out;
  // The buffer is emptied before the arguments are read, so an earlier result of this function
  // must be copied before it is passed back in. With "src", "a" and "p" the text grows from "src\"
  // to "src\a" to "src\a.p".
  out.clear();
  AppendPart(out, dir);
  if (!Empty(name)) out += name;
  if (!Empty(ext)) {
    out += '.';
    out += ext;
  }
  return Limited(out, limit);
}

const char* ozmJoinPath(const char* base, const char* subdir, const char* name, const char* ext,
                        int limit) {
  static std::string out;
  out.clear();
  AppendPart(out, base);
  AppendPart(out, subdir);
  if (!Empty(name)) out += name;
  if (!Empty(ext)) {
    out += '.';
    out += ext;
  }
  // Without name and extension the text still ends in the separator AppendPart added: "c:\x" and
  // "y" give "c:\x\y\", cut here to "c:\x\y".
  if (EndsWithSeparator(out)) out.pop_back();
  return Limited(out, limit);
}

int ozmSplitPath(const char* path, char* dir, char* file) {
  std::string d, f;
  // The result can be ignored because Split empties both strings first, so a path that does not
  // split gives empty outputs.
  Split(path, d, f);
  CopyBounded(dir, ZV_PATH_MAX, d);
  CopyBounded(file, OZM_SPLIT_FILE_SIZE, f);
  return ozmStSUCCESS;
}

int ozmSplitRefPath(const char* path, char* dir, char* name, char* ext, int* version) {
  std::string d, f, e;
  int v = 0;
  Split(path, d, f);
  const size_t open = f.rfind('('), close = f.rfind(')');
  // The version has to come off before the extension, or the extension would keep it. From
  // "main.p(12)" the brackets at 6 and 9 give "12" and leave "main.p"; the dot at 4 then gives
  // extension "p" and name "main". Text after the ")" is dropped as well.
  if (open != std::string::npos && close != std::string::npos && open < close) {
    const std::string number = f.substr(open + 1, close - open - 1);
    // strtol reports overflow only through errno and does not reset it, hence the clearing first.
    // A number outside the int range gives version 0, as does text that does not start with a
    // number.
    errno = 0;
    const long value = std::strtol(number.c_str(), nullptr, 10);
    v = errno == 0 && value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : 0;
    f.erase(open);
  }
  const size_t dot = f.rfind('.');
  if (dot != std::string::npos) {
    e = f.substr(dot + 1);
    f.erase(dot);
  }
  CopyBounded(dir, ZV_PATH_MAX, d);
  CopyBounded(name, ZV_PATH_MAX, f);
  CopyBounded(ext, ZV_PATH_MAX, e);
  if (version != nullptr) *version = v;
  return ozmStSUCCESS;
}

int ozmStripBrackets(char* text, int bracket) {
  static const char kPairs[][2] = {{'(', ')'}, {'[', ']'}, {'{', '}'}, {'<', '>'}};
  char close = 0;
  for (const auto& pair : kPairs)
    if (pair[0] == bracket) close = pair[1];
  // An empty text succeeds before the bracket is judged, so it gives 0 even for a character that
  // is no bracket.
  if (Empty(text)) return ozmStSUCCESS;
  if (close == 0) return ozmStINTERNAL;
  const size_t length = std::strlen(text);
  if (length < 2 || text[0] != bracket || text[length - 1] != close) return ozmStFAILURE;
  // Source and target overlap, so memmove is needed. For "(ab)" the two inner characters move to
  // the front and the terminator lands at index 2; "()" becomes an empty text.
  std::memmove(text, text + 1, length - 2);
  text[length - 2] = '\0';
  return ozmStSUCCESS;
}

char* ozmFixSeparators(char* path) { return path ? path + std::strlen(path) : nullptr; }

int ozmCleanPath(char* path) {
  char clean[ZV_PATH_MAX];
  if (path == nullptr || zvPathClean(path, clean) != 0) return ozmStFAILURE;
  // Cleaning only drops characters, so the result fits where the path was.
  std::memmove(path, clean, std::strlen(clean) + 1);
  return ozmStSUCCESS;
}

// ---- File tests ----

int ozmFullPathStatus(const char* path, char* buffer, int physType) {
  if (Empty(path)) {
    if (buffer != nullptr) buffer[0] = '\0';
    return ozmStSUCCESS;
  }
  char full[ZV_PATH_MAX];
  const bool made = zvPathFull(path, full) == 0;
  // The buffer is filled before any refusal, so a caller has a path to show even on an error: the
  // full one, or the given one when no full path could be made. A type without a kind therefore
  // still yields the full path, with ozmStINTERNAL.
  CopyBounded(buffer, ZV_PATH_MAX, made ? full : path);
  const int kind = KindOfType(physType);
  if (!made || kind == 0) return ozmStINTERNAL;
  switch (zvFileStatus(full, kind)) {
    case ZV_OK: return ozmStSUCCESS;
    case ZV_MISSING: return ozmStNO_OBJECT;
    default: return ozmStINTERNAL;
  }
}

FILE* ozmOpenOrCreate(const char* path, int* status) {
  status = ozmi::StatusOut(status);
  if (path == nullptr) {
    *status = ozmStFILE_OPEN;
    return nullptr;
  }
  // Existence must be asked before opening, since mode "w" makes the file and the status could no
  // longer tell the two cases apart. Both ozmStALREADY_EXISTS and ozmStNO_OBJECT come with a
  // usable stream, so the stream tells success, not the status.
  const bool exists = zvFileExists(path) != 0;
  FILE* stream = zvFopen(path, exists ? "r" : "w");
  *status = stream == nullptr ? ozmStFILE_OPEN : exists ? ozmStALREADY_EXISTS : ozmStNO_OBJECT;
  return stream;
}

// The order decides which reason is given: what is at the path comes before access, and reading
// before writing. A directory that can be neither read nor written is reported as ozmDirNO_READ.
ozmDirProblem ozmiDirProblem(const char* path, bool write) {
  if (Empty(path)) return ozmDirMISSING;
  if (!os::IsDirectory(path)) return os::IsFile(path) ? ozmDirNOT_FOLDER : ozmDirMISSING;
  if (!os::CanRead(path)) return ozmDirNO_READ;
  if (write && !os::CanWrite(path)) return ozmDirNO_WRITE;
  return ozmDirFINE;
}

int ozmiPrepareDir(const char* dir) {
  if (Empty(dir)) return ozmStSUCCESS;
  // The outcome of making the directories is not looked at here. The kind 2 test below runs in
  // either case and reports a directory that is still missing or cannot be written.
  if (!os::IsDirectory(dir)) {
    // Folders made in a library serve everyone who may write the library.
    os::MakeSharedDirectories(dir);
    zvFileCreateAll(dir, ZV_KIND_DIR);  // and the file-status caches learn of them
  }
  return ozmPathTestHook(dir, 2);
}

int ozmPathTestHook(const char* path, int kind) {
  switch (kind) {
    case 1:
    case 2:
      // A refusal leaves its reason as the error number, as a failed call
      // of the system's would.
      switch (ozmiDirProblem(path, kind == 2)) {
        case ozmDirFINE: return ozmStSUCCESS;
        case ozmDirMISSING:
          os::SetErrorNumber(ENOENT);
          return ozmStNO_OBJECT;
        case ozmDirNOT_FOLDER:
          os::SetErrorNumber(ENOTDIR);
          return ozmStNO_OBJECT;
        default:
          os::SetErrorNumber(EACCES);
          return ozmStNO_ACCESS;
      }
    case 3:
      return !Empty(path) && zvFileStatus(path, ZV_KIND_ANY) == ZV_OK ? ozmStALREADY_EXISTS
                                                                     : ozmStSUCCESS;
    default:
      return ozmStSUCCESS;
  }
}

int ozmPathIsKind(const char* path, int physType) {
  const int kind = KindOfType(physType);
  return kind != 0 && !Empty(path) && zvFileStatus(path, kind) == ZV_OK ? 1 : 0;
}

int ozmIsDotPath(const char* path) {
  if (path == nullptr) return 0;
  for (const char* dot : {"..", "~.", ".", "~"}) {
    const size_t n = std::strlen(dot);
    // The character after the mark must end the text or be a separator, so "..\x" matches and
    // ".git" does not. A "/" counts here as well as a "\".
    if (std::strncmp(path, dot, n) == 0 && (path[n] == '\0' || path[n] == '\\' || path[n] == '/'))
      return 1;
  }
  return 0;
}

int ozmSameFileContents(ozmiObject* a, ozmiObject* b) {
  const auto isFile = [](const ozmiObject* o) {
    return ozmiKindOf(o) == ozmiKindOBJECT && o->physType == ozmPhysTypeFILE && o->physPath;
  };
  if (!isFile(a) || !isFile(b)) return 1;
  // Comparing sizes first settles most differing files without opening either one.
  uint32_t sizeA = 0, sizeB = 0;
  if (zvFileInfo(a->physPath, nullptr, &sizeA, nullptr) != 0 ||
      zvFileInfo(b->physPath, nullptr, &sizeB, nullptr) != 0 || sizeA != sizeB)
    return 1;
  FILE* fa = zvFopen(a->physPath, "rb");
  FILE* fb = fa ? zvFopen(b->physPath, "rb") : nullptr;
  int result = fa && fb ? 0 : 1;
  // Bytes, zero bytes included.
  char chunkA[4096], chunkB[4096];
  while (result == 0) {
    const size_t na = zvFread(chunkA, 1, sizeof chunkA, fa);
    const size_t nb = zvFread(chunkB, 1, sizeof chunkB, fb);
    if (na != nb || std::memcmp(chunkA, chunkB, na) != 0) result = 1;
    // A short read marks the end of the file. Two files of 5000 bytes take two rounds, 4096 and
    // then 904; a length that is an exact multiple of 4096 takes one more round that reads 0
    // bytes.
    if (na < sizeof chunkA) break;
  }
  if (fb) zvFclose(fb);
  if (fa) zvFclose(fa);
  return result;
}

// ---- Objects ----

char* ozmRefText(ozmiObject* obj, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  // The cap also ends the walk should the parent links ever form a ring. An object with 256 levels
  // passes, and a 257th gives ozmStINTERNAL.
  constexpr int kMaxLevels = 256;
  std::vector<const ozmiObject*> levels;
  for (const ozmiObject* o = obj; o != nullptr; o = o->parent) {
    if (static_cast<int>(levels.size()) == kMaxLevels || ozmiKindOf(o) != ozmiKindOBJECT) {
      *status = ozmStINTERNAL;
      return nullptr;
    }
    levels.push_back(o);
  }
  std::string text;
  // The levels were gathered from the object up, so they are written in reverse. "\" and ":" are
  // written even when the class or name is missing, so each level keeps its place. A child "main"
  // of class F with modifier "p" and version 3 adds "\F:main@p(3)".
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    const ozmiObject* o = *it;
    text += '\\';
    if (ozmiKindOf(o->cls) == ozmiKindCLASS && o->cls->name) text += o->cls->name;
    text += ':';
    if (o->name) text += o->name;
    if (!Empty(o->modifier)) {
      text += '@';
      text += o->modifier;
    }
    if (o->version != 0) {
      text += '(';
      text += std::to_string(o->version);
      text += ')';
    }
  }
  return kzStringDup(text.c_str());
}

const char* ozmObjFileName(ozmiObject* parent, ClassTable* cls, const char* name,
                           const char* modifier, int limit, int* status) {
  static std::string out;
  status = ozmi::StatusOut(status);
  if (ozmiKindOf(cls) != ozmiKindCLASS) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  // The defaults are filled in before the length tests, so the class's own texts must keep the
  // limits too. With ozmFlagRELNAME and a parent object, the parent's name takes the place of the
  // class's default name.
  if (Empty(name)) {
    const bool relative = (cls->flags & ozmFlagRELNAME) && ozmiKindOf(parent) == ozmiKindOBJECT;
    name = relative ? parent->name : cls->defName;
  }
  if (std::strlen(name ? name : "") >= OZM_NAME_MAX) {
    *status = ozmStNAME_TOO_LONG;
    return nullptr;
  }
  if (Empty(modifier)) modifier = cls->defModifier;
  if (std::strlen(modifier ? modifier : "") >= OZM_NAME_MAX) {
    *status = ozmStEXT_TOO_LONG;
    return nullptr;
  }
  // The case rule works on copies: the class's texts are never changed.
  std::string n = name ? name : "", m = modifier ? modifier : "";
  // Upper case wins when a class carries both case flags.
  if (cls->flags & ozmFlagUPCASE) {
    n = Upper(n.c_str());
    m = Upper(m.c_str());
  } else if (cls->flags & ozmFlagDNCASE) {
    n = Lower(n.c_str());
    m = Lower(m.c_str());
  }
  *status = ozmStSUCCESS;
  const char* composed = ozmComposePath(nullptr, n.c_str(), m.c_str(), limit);
  if (composed == nullptr) return nullptr;
  // The copy detaches the result from ozmComposePath's buffer, which ozmObjPhysPath and other
  // callers overwrite on their next call.
  out = composed;
  return out.c_str();
}

const char* ozmObjPhysPath(ozmiObject* parent, ClassTable* cls, const char* name,
                           const char* modifier, int limit, int* status) {
  static std::string out;
  status = ozmi::StatusOut(status);
  *status = ozmStSUCCESS;
  if (ozmiKindOf(cls) != ozmiKindCLASS) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  // A class without a path rule is no error: the result is null while the status stays
  // ozmStSUCCESS, so callers must look at both.
  if (cls->relPath == 0 || cls->physType < ozmPhysTypeDIR || cls->physType > ozmPhysTypeMEGA)
    return nullptr;
  const char* fileName = ozmObjFileName(parent, cls, name, modifier, limit, status);
  const std::string file = fileName ? fileName : "";
  const bool hasParent = ozmiKindOf(parent) == ozmiKindOBJECT;
  const char* path;
  // The parent rule is tried before the grandparent rule, and without a parent object both fall
  // through to the class's subdirectory alone. Parent path "c:\lib", subdirectory "src" and file
  // "main.p" give "c:\lib\src\main.p".
  if ((cls->relPath & ozmRelPathPARENT) && hasParent) {
    path = ozmJoinPath(parent->physPath, cls->defSubdir, file.c_str(), nullptr, limit);
  } else if ((cls->relPath & ozmRelPathGRANDPARENT) && hasParent) {
    const ozmiObject* grand = parent->parent;
    // Without a grandparent object the base is null, which ozmJoinPath leaves out, so the path
    // starts at the subdirectory.
    const char* base = ozmiKindOf(grand) == ozmiKindOBJECT ? grand->physPath : nullptr;
    path = ozmJoinPath(base, cls->defSubdir, file.c_str(), nullptr, limit);
  } else {
    path = ozmComposePath(cls->defSubdir, file.c_str(), nullptr, limit);
  }
  if (path == nullptr) return nullptr;
  out = path;
  return out.c_str();
}

int ozmObjFullPath(ozmiObject* obj) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  // The length test guards the strcpy below. A path too long for the buffer is kept as it is and
  // still counts as success.
  if (obj->physPath == nullptr || std::strlen(obj->physPath) >= ZV_PATH_MAX) return ozmStSUCCESS;
  char full[ZV_PATH_MAX];
  std::strcpy(full, obj->physPath);
  // The path is made full in the local copy, so the object's text is replaced only when that
  // succeeds.
  if (zvPathFullCached(full) == 0) ozmi::SetText(&obj->physPath, full);
  return ozmStSUCCESS;
}

int ozmResolvePath(const char* path, int physType, char** owned) {
  const int kind = KindOfType(physType);
  if (kind == 0 || owned == nullptr) return ozmStFAILURE;
  char resolved[ZV_PATH_MAX] = "";
  // Emptying the buffer on failure makes the next step fall back to the given path, whatever the
  // resolver may have left there.
  if (path == nullptr || zvFileResolve(path, kind, resolved) != 0) resolved[0] = '\0';
  ozmi::SetText(owned, resolved[0] ? resolved : path);
  return ozmStSUCCESS;
}
