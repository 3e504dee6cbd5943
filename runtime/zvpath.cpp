// Path grammar of the file layer.
//
// Invariants: no path handled here is longer than 255 characters; every
// output buffer holds ZV_PATH_MAX bytes and is written only when the operation
// succeeds (results are built in std::string first, so an output may alias an
// input). "\" is the separator; "/" is accepted wherever a separator is looked
// for. URLs ("http:", "ftp:") are split at "/" and otherwise left alone. The
// full-path cache maps input texts (letter case ignored) to results and lives
// between zvPathCacheBatch calls.
#include "runtime/zvpath.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/kzerr.h"
#include "runtime/kzhash.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"
#include "runtime/zvfile.h"
#include "runtime/zvfile_internal.h"
#include "runtime/zvstream.h"

// The "zvlib" catalogue is optional at link time: without it the raised error
// carries no catalogue text.
extern "C" __attribute__((weak)) kzMsgFile* zvMsgLib(void);

namespace {

constexpr size_t kSplitMax = 254;  // longest path that splits or composes
constexpr size_t kPathMax = 255;   // longest path anywhere

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsUrl(const char* path) { return path != nullptr && zvIsUrl(path) != 0; }

std::string_view Trimmed(const char* s) {
  if (s == nullptr) return std::string_view();
  size_t b = 0, e = std::strlen(s);
  while (b < e && ascii::IsSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && ascii::IsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string_view(s + b, e - b);
}

// Copies s into a ZV_PATH_MAX buffer (null skipped), at most 254 characters.
void Put(char* out, const std::string& s) {
  if (out == nullptr) return;
  size_t n = s.size() < kSplitMax ? s.size() : kSplitMax;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

void PutWhole(char* out, const std::string& s) {  // s fits (checked by the caller)
  std::memcpy(out, s.c_str(), s.size() + 1);
}

struct Parts {
  std::string drive, dir, base, ext;
  bool lost_dot = false;  // the name ended in the dot before an empty extension
};

bool ComposeTo(std::string& out, const std::string& drive, const std::string& dir,
               const std::string& base, const std::string& ext) {
  char buf[ZV_PATH_MAX];
  if (zvPathCompose(buf, drive.c_str(), dir.c_str(), base.c_str(), ext.c_str()) != 0) return false;
  out = buf;
  return true;
}

// Splits a path that is not a URL; false when it is over 254 characters.
bool SplitLocal(const char* path, Parts& p) {
  size_t len = std::strlen(path);
  if (len > kSplitMax) return false;
  const char* rest = path;
  p.drive.clear();
  // Only a letter names a drive ("\:x" is a rooted name).
  if (len >= 2 && path[1] == ':' && ascii::IsAlpha(static_cast<unsigned char>(path[0]))) {
    p.drive.assign(1, path[0]);
    rest = path + 2;
  }
  const char* file = rest;
  for (const char* c = rest; *c; ++c) {
    if (IsSep(*c)) file = c + 1;
  }
  p.dir.assign(rest, static_cast<size_t>(file - rest));
  std::string name(file);
  size_t dot = name.size() > 1 ? name.find_last_of('.') : std::string::npos;
  if (name == "." || name == ".." || dot == std::string::npos || dot == 0) {
    p.base = name;
    p.ext.clear();
  } else {
    p.base = name.substr(0, dot);
    p.ext = name.substr(dot + 1);
  }
  p.lost_dot = p.ext.empty() && p.base.size() + 1 == name.size();
  return true;
}

// Cache of zvPathFullCached: input text -> result (or the failure mark).
kzHashTable* g_full_cache = nullptr;
char g_failed_mark;  // the value remembered for a failed normalisation

void FreeCached(void* value) {
  if (value != &g_failed_mark) qStringFree(value);
}

bool NoBatch() { return os::GetEnv("ZRB_NO_BATCH") != nullptr; }

// Long-name rules are in force; the short-name (8.3) rules are kept for the
// fixed mode switch and are never selected.
constexpr bool kShortNames = false;

bool LongNameChar(unsigned char c) {
  return ascii::IsAlnum(c) || (c != '\0' && std::strchr("@!#$%&'()+-^_`~", c) != nullptr);
}
bool ShortNameChar(unsigned char c) { return ascii::IsAlnum(c) || c == '$' || c == '-' || c == '_'; }
bool NameChar(unsigned char c) { return kShortNames ? ShortNameChar(c) : LongNameChar(c); }

int PartValid(const char* s, size_t short_max) {
  if (s == nullptr || *s == '\0') return 0;
  size_t len = std::strlen(s);
  if (kShortNames ? (len > short_max || s[0] == '-') : len > kPathMax) return 0;
  for (const char* c = s; *c; ++c) {
    if (!NameChar(static_cast<unsigned char>(*c))) return 0;
  }
  return 1;
}

int PartFix(char* s, size_t short_max) {
  if (s == nullptr || *s == '\0') return ZV_BADNAME;
  for (char* c = s; *c; ++c) {
    if (!NameChar(static_cast<unsigned char>(*c))) *c = '$';
  }
  if (kShortNames) {
    for (char* c = s; *c == '-'; ++c) *c = '$';
    if (std::strlen(s) > short_max) s[short_max] = '\0';
  }
  return ZV_OK;
}

}  // namespace

int zvPathSplitLosesDot(const char* path) {
  Parts p;
  return path != nullptr && !IsUrl(path) && SplitLocal(path, p) && p.lost_dot ? 1 : 0;
}

// ---- Composing and splitting ----

int zvPathCompose(char* out, const char* drive, const char* dir, const char* base, const char* ext) {
  const std::string_view d = Trimmed(drive), di = Trimmed(dir), b = Trimmed(base), e = Trimmed(ext);
  const bool colon = !d.empty() && !(d.size() >= 2 && d[1] == ':');
  const bool sep = !di.empty() && !IsSep(di.back());
  // Exactly the length written: an extension counts only behind a base name,
  // so every split path composes again.
  const bool dot = !b.empty() && !e.empty();
  size_t len = d.size() + di.size() + b.size() + (colon ? 1 : 0) + (sep ? 1 : 0) +
               (dot ? e.size() + 1 : 0);
  if (len > kSplitMax || out == nullptr) return ZV_BADNAME;
  std::string r;
  r.reserve(len);
  r += d;
  if (colon) r += ':';
  r += di;
  if (sep) r += '\\';
  r += b;
  if (dot) {
    r += '.';
    r += e;
  }
  PutWhole(out, r);
  return ZV_OK;
}

int zvPathSplit(const char* path, char* drive, char* dir, char* base, char* ext) {
  if (path == nullptr) return ZV_BADNAME;
  if (IsUrl(path)) {
    if (std::strlen(path) > kSplitMax) return ZV_BADNAME;
    Put(drive, std::string());
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ZV_OK;
    std::string name(slash + 1);
    size_t dot = name.find_last_of('.');
    Put(dir, std::string(path, static_cast<size_t>(slash - path)));
    Put(base, dot == std::string::npos ? name : name.substr(0, dot));
    Put(ext, dot == std::string::npos ? std::string() : name.substr(dot + 1));
    return ZV_OK;
  }
  Parts p;
  if (!SplitLocal(path, p)) return ZV_BADNAME;
  Put(drive, p.drive);
  Put(dir, p.dir);
  Put(base, p.base);
  Put(ext, p.ext);
  return ZV_OK;
}

int zvPathSplitFile(const char* path, char* drive, char* dir, char* name) {
  if (path == nullptr) return ZV_BADNAME;
  if (IsUrl(path)) {
    if (std::strlen(path) > kSplitMax) return ZV_BADNAME;
    Put(drive, std::string());
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ZV_OK;
    Put(dir, std::string(path, static_cast<size_t>(slash - path)));
    Put(name, std::string(slash + 1));
    return ZV_OK;
  }
  Parts p;
  if (!SplitLocal(path, p)) return ZV_BADNAME;
  Put(drive, p.drive);
  Put(dir, p.dir);
  // The whole file part: the text after the directory.
  Put(name, std::string(path + (p.drive.empty() ? 0 : 2) + p.dir.size()));
  return ZV_OK;
}

int zvPathSplitOrRaise(const char* path, char* drive, char* dir, char* base, char* ext) {
  int status = zvPathSplit(path, drive, dir, base, ext);
  if (status != ZV_OK)
    kzErrRaise(kzErrClassFailed, kzErrLocRoutine("zvPathSplit"), zvMsgLib ? zvMsgLib() : nullptr,
               1041, path ? path : "");
  return status;
}

// ---- Cleaning and full paths ----

int zvPathClean(const char* path, char* out) {
  if (path == nullptr || out == nullptr) return ZV_BADNAME;
  std::string r;
  if (IsUrl(path)) {
    r = path;
  } else {
    r.reserve(std::strlen(path));
    for (size_t i = 0; path[i]; ++i) {
      char c = path[i];
      if (IsSep(c) && i > 0 && IsSep(path[i + 1])) continue;
      r += c == '/' ? '\\' : c;
    }
  }
  if (r.size() >= kPathMax) return ZV_BADNAME;
  PutWhole(out, r);
  return ZV_OK;
}

// Folds "." and ".." components of an absolute path in place (never above the
// root); a trailing "\" is kept. 2 when the result would not fit. One pass:
// each kept component is written behind its "\", and ".." cuts the text back
// to where the last kept one began.
static int zvPathFold(char* path) {
  if (path == nullptr) return ZV_BADNAME;
  const size_t len = std::strlen(path);
  std::string r;
  r.reserve(len + 1);
  std::vector<size_t> starts;  // where each kept component begins in r
  starts.reserve(len / 2 + 1);
  for (const char* p = path; *p;) {
    const char* e = p;
    while (*e && *e != '\\') ++e;
    const size_t n = static_cast<size_t>(e - p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      if (!starts.empty()) {
        r.resize(starts.back());
        starts.pop_back();
      }
    } else if (n != 0 && !(n == 1 && p[0] == '.')) {
      starts.push_back(r.size());
      r += '\\';
      r.append(p, n);
    }
    p = *e ? e + 1 : e;
  }
  if (r.empty() || (len > 0 && path[len - 1] == '\\')) r += '\\';
  if (r.size() > kPathMax) return ZV_BADNAME;
  PutWhole(path, r);
  return ZV_OK;
}

// A full path in the form normalising gives: rooted, "\" between names that
// are neither empty, "." nor "..", no blank that composing would trim, no
// network path, no current drive. Normalising it gives it back unchanged, so
// the steps of the general case are skipped for the paths the storage layer
// passes again and again.
static bool AlreadyFull(const char* path, size_t length) {
  if (length == 0 || length > kSplitMax || path[0] != '\\' || path[1] == '\\' || os::CurrentDrive() != 0)
    return false;
  size_t start = 1;
  for (size_t i = 1; i <= length; ++i) {
    const char c = path[i];
    if (c == '/' || ascii::IsSpace(static_cast<unsigned char>(c))) return false;
    if (c != '\\' && c != '\0') continue;
    const size_t n = i - start;
    if ((c == '\\' && n == 0) || (n == 1 && path[start] == '.') ||
        (n == 2 && path[start] == '.' && path[start + 1] == '.'))
      return false;
    start = i + 1;
  }
  return true;
}

int zvPathNormalize(const char* path, char* out) {
  if (path != nullptr && out != nullptr && IsUrl(path)) {
    if (std::strlen(path) > kPathMax) return ZV_BADNAME;
    PutWhole(out, path);
    return ZV_OK;
  }
  if (path == nullptr || out == nullptr) return ZV_BADNAME;
  const size_t length = std::strlen(path);
  if (AlreadyFull(path, length)) {
    std::memmove(out, path, length + 1);
    return ZV_OK;
  }
  char clean[ZV_PATH_MAX];
  if (zvPathClean(path, clean) != ZV_OK) return ZV_BADNAME;
  std::string cur = clean;

  // "~" alone or followed by "\" is HOME.
  if (!cur.empty() && cur[0] == '~') {
    if (cur.size() > 1 && cur[1] != '\\') return ZV_BADNAME;
    const char* home = os::GetEnv("HOME");
    if (home == nullptr || *home == '\0') return ZV_MISSING;
    char hclean[ZV_PATH_MAX];
    if (zvPathClean(home, hclean) != ZV_OK) return ZV_BADNAME;
    std::string h = hclean, rest = cur.substr(1);
    if (!h.empty() && h.back() == '\\' && !rest.empty() && rest[0] == '\\') rest.erase(0, 1);
    cur = h + rest;
    if (cur.size() >= kPathMax) return ZV_BADNAME;
  }

  // Again without the drive; the trailing "." that composing drops (the one
  // before an empty extension) is put back, exactly once.
  Parts parts;
  std::string rel;
  if (!SplitLocal(cur.c_str(), parts) || !ComposeTo(rel, "", parts.dir, parts.base, parts.ext))
    return ZV_BADNAME;
  if (parts.lost_dot) rel += '.';

  // The base directory and the drive.
  std::string drive = parts.drive, base;
  if (!parts.dir.empty() && parts.dir[0] == '\\') {
    if (drive.empty()) {
      char current = os::CurrentDrive();
      if (current != 0) drive.assign(1, ascii::ToUpper(current));
    }
  } else if (!drive.empty()) {
    drive[0] = ascii::ToUpper(drive[0]);
    std::string dcwd;
    if (!os::DriveCurrentDir(drive[0], dcwd)) return ZV_MISSING;
    for (char& c : dcwd) {
      if (c == '/') c = '\\';
    }
    if (dcwd.size() >= 2 && dcwd[1] == ':') dcwd.erase(0, 2);
    if (dcwd.empty() || dcwd.back() != '\\') dcwd += '\\';
    base = dcwd;
  } else {
    char cwd[ZV_PATH_MAX];
    if (zvGetCwd(cwd) != ZV_OK) return ZV_MISSING;
    base = cwd;
    if (base.size() >= 2 && base[1] == ':') {
      drive.assign(1, base[0]);
      base.erase(0, 2);
    }
  }

  // Join and fold; a network path ("\\server\...") stays as written.
  const bool network = rel.size() >= 2 && rel[0] == '\\' && rel[1] == '\\';
  std::string folded;
  if (network) {
    folded = rel;
  } else if (base.size() >= 2 && base[0] == '\\' && base[1] == '\\') {
    folded = base + rel;
    if (folded.size() > kPathMax) return ZV_BADNAME;
  } else {
    std::string joined = base + rel;
    if (joined.size() > 2 * kPathMax) return ZV_BADNAME;
    std::vector<char> buf(joined.begin(), joined.end());
    buf.push_back('\0');
    // Folding never lengthens the text; the result must still fit 255.
    if (zvPathFold(buf.data()) != ZV_OK) return ZV_BADNAME;
    folded = buf.data();
  }

  // The drive goes in front. The folded path is not split and composed again:
  // composing would trim its last name and drop a final dot, so a second
  // normalisation would change the result.
  // At most 254 characters, as composing allows: a longer full path could not
  // be split, cleaned or examined.
  std::string result = folded;
  if (!network && !drive.empty()) result = drive + ":" + folded;
  if (result.size() > kSplitMax) return ZV_BADNAME;
  PutWhole(out, result);
  return ZV_OK;
}

int zvPathFull(const char* path, char* out) { return zvPathNormalize(path, out); }
int zvPathFullAlias(const char* path, char* out) { return zvPathNormalize(path, out); }

int zvPathFullCached(char* path) {
  if (path == nullptr) return ZV_BADNAME;
  if (IsUrl(path)) return ZV_OK;
  if (g_full_cache != nullptr) {
    void* hit = kzHashLookup(g_full_cache, path);
    if (hit == &g_failed_mark) return ZV_MISSING;
    if (hit != nullptr) {
      std::strcpy(path, static_cast<const char*>(hit));
      return ZV_OK;
    }
  }
  char full[ZV_PATH_MAX];
  int status = zvPathFull(path, full);
  if (status == ZV_OK) {
    size_t len = std::strlen(full), in = std::strlen(path);
    const bool had_sep = in > 0 && IsSep(path[in - 1]);
    const bool root = len == 1 || (len == 3 && full[1] == ':');
    if (!had_sep && !root && len > 0 && full[len - 1] == '\\') full[len - 1] = '\0';
  }
  if (g_full_cache != nullptr)
    FreeCached(kzHashInsert(g_full_cache, path,
                            status == ZV_OK ? static_cast<void*>(kzStringDup(full)) : &g_failed_mark));
  if (status == ZV_OK) std::strcpy(path, full);
  return status;
}

void zvPathCacheBatch(int open) {
  if (NoBatch()) return;
  if (open == 1) {
    if (g_full_cache == nullptr)
      g_full_cache = kzHashCreate(257, kzSymCaseHash, kzHashStrCaseEqu, kzHashStrCopy, kzHashStrFree);
  } else if (open == 0) {
    kzHashFree(g_full_cache, FreeCached);
    g_full_cache = nullptr;
  }
}

int zvPathAppendDir(char* dir, const char* sub) {
  if (dir == nullptr) return ZV_BADNAME;
  if (sub == nullptr || *sub == '\0') return ZV_OK;
  std::string r = dir;
  if (!r.empty() && !IsSep(r.back()) && r.back() != ':') r += '\\';
  r += sub;
  if (!IsSep(r.back())) r += '\\';
  if (r.size() > kPathMax) return ZV_BADNAME;
  PutWhole(dir, r);
  return ZV_OK;
}

int zvPathRelative(char* path) {
  int status = zvPathFullCached(path);
  if (status != ZV_OK) return status;
  char cwd[ZV_PATH_MAX];
  status = zvGetCwd(cwd);
  if (status != ZV_OK) return status;
  size_t i = 0;
  while (cwd[i] && path[i] && ascii::ToLower(cwd[i]) == ascii::ToLower(path[i])) ++i;
  // Inside the current directory, or the directory itself written without
  // its final "\" (a path that merely shares a prefix stays full).
  if (cwd[i] == '\0' || (path[i] == '\0' && cwd[i] == '\\' && cwd[i + 1] == '\0'))
    std::memmove(path, path + i, std::strlen(path + i) + 1);
  return ZV_OK;
}

int zvPathRelativeCopy(const char* path, char* out) {
  if (path == nullptr || out == nullptr || std::strlen(path) > kPathMax) return ZV_BADNAME;
  std::memmove(out, path, std::strlen(path) + 1);
  return zvPathRelative(out);
}

// ---- File-name rules ----

int zvPathNameValid(const char* name) { return PartValid(name, 8); }
int zvPathExtValid(const char* ext) { return PartValid(ext, 3); }
int zvPathNameFix(char* name) { return PartFix(name, 8); }
int zvPathExtFix(char* ext) { return PartFix(ext, 3); }

int zvPathValid(const char* path) {
  char base[ZV_PATH_MAX], ext[ZV_PATH_MAX];
  return zvPathSplit(path, nullptr, nullptr, base, ext) == ZV_OK && zvPathNameValid(base) &&
         zvPathExtValid(ext);
}

int zvPathFix(char* path) {
  char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], base[ZV_PATH_MAX], ext[ZV_PATH_MAX];
  if (zvPathSplit(path, drive, dir, base, ext) != ZV_OK || zvPathNameFix(base) != ZV_OK ||
      zvPathExtFix(ext) != ZV_OK || zvPathCompose(path, drive, dir, base, ext) != ZV_OK)
    return ZV_BADNAME;
  return ZV_OK;
}

int zvPathIsNotDevice(char* name) {
  if (name == nullptr) return 1;
  qjLINTARA_kzStrUpc(name);
  static const char* const kDevices[] = {"CON", "AUX", "NUL", "PRN", "LPT1", "LPT2", "LPT3"};
  for (const char* d : kDevices) {
    size_t n = std::strlen(d);
    if (std::strncmp(name, d, n) == 0 && (name[n] == '\0' || (name[n] == ':' && name[n + 1] == '\0')))
      return 0;
  }
  if (std::strncmp(name, "COM", 3) == 0 && ascii::IsDigit(static_cast<unsigned char>(name[3])) &&
      (name[4] == '\0' || (name[4] == ':' && name[5] == '\0')))
    return 0;
  return 1;
}

// ---- Creating, removing, testing ----

int zvFileRemove(const char* path, int kind) {
  if (path == nullptr || std::strlen(path) > kSplitMax) return ZV_BADNAME;
  std::string p = path;
  if (kind == ZV_KIND_DIR && p.size() > 1 && IsSep(p.back())) p.pop_back();
  os::FileStat st{};
  os::FsError err = os::Stat(p, st);
  if (err != os::FsError::kOk) return err == os::FsError::kAccess ? ZV_NOACCESS : ZV_MISSING;
  err = kind == ZV_KIND_DIR ? os::RemoveDirectory(p) : os::DeleteFile(p);
  zvFileCacheForget(path);
  zvFileCacheForget(p.c_str());
  if (err == os::FsError::kOk) return ZV_OK;
  return err == os::FsError::kAccess ? ZV_NOACCESS : ZV_MISSING;
}

int zvMakeDir(char* dir) {
  if (dir == nullptr || *dir == '\0') return -1;
  size_t len = std::strlen(dir);
  if (len > 1 && IsSep(dir[len - 1])) dir[len - 1] = '\0';
  os::MakeDirectory(dir);  // the answer that counts is whether it exists now
  zvFileCacheForget(dir);
  return zvFileStatus(dir, ZV_KIND_DIR) == ZV_OK ? ZV_OK : ZV_NOACCESS;
}

int zvFileCreate(const char* path, int kind) {
  if (path == nullptr) return ZV_BADNAME;
  std::vector<char> buf(path, path + std::strlen(path) + 1);
  if (kind == ZV_KIND_DIR) return zvMakeDir(buf.data());
  FILE* f = zvFopen(buf.data(), "w+");
  if (f == nullptr) {
    buf.assign(path, path + std::strlen(path) + 1);
    f = zvFopen(buf.data(), "w");
  }
  if (f == nullptr) return ZV_EXISTS;
  zvFclose(f);
  zvFileCacheForget(path);
  return zvFileStatus(path, ZV_KIND_FILE) == ZV_OK ? ZV_OK : ZV_NOACCESS;
}

int zvFileCreateAll(const char* path, int kind) {
  char full[ZV_PATH_MAX];
  int status = zvPathFull(path, full);
  if (status != ZV_OK) return status;
  if (zvFileStatus(full, kind) == ZV_OK) return ZV_EXISTS;
  char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], name[ZV_PATH_MAX], prefix[ZV_PATH_MAX];
  if (zvPathSplitFile(full, drive, dir, name) != ZV_OK ||
      zvPathCompose(prefix, drive, dir, nullptr, nullptr) != ZV_OK)
    return ZV_BADNAME;
  // Make each directory on the way, after the leading separators.
  size_t start = drive[0] ? 2 : 0;
  while (IsSep(prefix[start])) ++start;
  for (size_t i = start; prefix[i]; ++i) {
    if (!IsSep(prefix[i])) continue;
    char part[ZV_PATH_MAX];
    std::memcpy(part, prefix, i);
    part[i] = '\0';
    if (zvMakeDir(part) == ZV_NOACCESS) return ZV_NOACCESS;
  }
  return zvFileCreate(full, kind);
}

int zvFileExists(const char* path) { return zvFileStatus(path, ZV_KIND_FILE) == ZV_OK ? 1 : 0; }

int32_t zvFileTime(const char* path) {
  int32_t t = 0;
  return zvFileInfo(path, &t, nullptr, nullptr) == ZV_OK ? t : 0;
}

// ---- Current directory and environment ----

int zvGetCwd(char* out) {
  if (out == nullptr) return ZV_SYSERR;
  std::string cwd = os::GetCwd();
  if (cwd.empty()) return ZV_SYSERR;
  if (cwd.back() != '\\') cwd += '\\';
  if (cwd.size() > kPathMax) return ZV_SYSERR;
  PutWhole(out, cwd);
  return ZV_OK;
}

int zvChdir(const char* path) {
  if (path == nullptr || *path == '\0') return ZV_NOACCESS;
  char buf[ZV_PATH_MAX];
  size_t n = std::strlen(path);
  if (n > kPathMax) n = kPathMax;
  std::memcpy(buf, path, n);
  buf[n] = '\0';
  if (zvPathFullCached(buf) != ZV_OK) return ZV_NOACCESS;
  std::string p = buf;
  if (p.size() > 1 && p.back() == '\\' && !(p.size() == 3 && p[1] == ':')) p.pop_back();
  if (p.size() == 2 && p[1] == ':') return os::SetCurrentDrive(p[0]) ? ZV_OK : ZV_NOACCESS;
  return os::SetCwd(p) ? ZV_OK : ZV_NOACCESS;
}

char* kzGetenv(const char* name) {
  static char buffer[8096];
  buffer[0] = '\0';
  const char* value = name ? os::GetEnv(name) : nullptr;
  if (value == nullptr || *value == '\0') return nullptr;
  size_t n = std::strlen(value);
  if (n < sizeof buffer) std::memcpy(buffer, value, n + 1);
  return buffer;
}

int zvGetenvCopy(const char* name, char* buf) {
  const char* value = name ? os::GetEnv(name) : nullptr;
  if (value == nullptr || *value == '\0' || buf == nullptr) return ZV_MISSING;
  Put(buf, value);
  return ZV_OK;
}
