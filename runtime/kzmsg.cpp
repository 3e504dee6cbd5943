// Binary message catalogues: opening and checking, the shared open list, the
// 80-entry text cache, formatting, and the version helpers.
//
// Invariants:
// - Open catalogues form a doubly linked list, newest first; a handle is valid
//   exactly while it is in the list. Handles that are not open are never read:
//   the remembered "kzlib" handle is compared by value only.
// - The index of an open catalogue is held whole; entries whose text would lie
//   outside the file are refused when looked up (1023), never allocated.
// - Every cache entry is either on the never-used list or on both its bucket
//   list and the recency list; an entry's catalogue is open.
// - Catalogues named "kzlib" never raise messages of "kzlib" while opening or
//   reading: those failures become the fixed Fatal texts, so the runtime never
//   recurses into its own broken catalogue.
// - Every text in the cache fits the argument-type list stored behind it in
//   the file (and stores no count): a text that does not is reported once,
//   with a fixed text, and replaced by one that formats nothing, so a damaged
//   or planted catalogue can never make the engine read an argument as
//   something it is not.

#include "runtime/kzmsg.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/install_dirs.h"
#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzformat.h"
#include "runtime/kzformat_internal.h"
#include "runtime/kzmem.h"
#include "runtime/kzreport.h"
#include "runtime/kzstr.h"
#include "runtime/zvfdir.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"

namespace {

constexpr const char* kKzlib = "kzlib";
constexpr const char* kExt = KZ_MSG_EXTENSION;
constexpr int kHeaderWords = 15;
constexpr int kCacheSize = 80;
constexpr int kCacheBuckets = 128;
constexpr int kCacheText = 80;
constexpr int kFormatStep = 256;
constexpr int kPathBuffer = 256;
constexpr int kMaxArguments = 128;  // positions a format can take

struct IndexEntry {
  int32_t number;
  int32_t offset;
  int32_t length;  // characters + 1
};

}  // namespace

struct kzMsgFileData {
  kzDufsBID* file;
  char* path;
  int32_t header[kHeaderWords];
  IndexEntry* index;
  int count;
  int longest;
  long size;  // bytes of data after the portable header
};

struct kzMsgFile {
  kzMsgFile* next;
  kzMsgFile* previous;
  kzMsgFileData* data;
  char* name;
  char* libName;
  char* versionText;
  char* minVersion;
  char* maxVersion;
  int references;
};

namespace {

// ---- Process-wide state ----
kzMsgFile* g_open = nullptr;
bool g_started = false;
bool g_debug = false;                // KZ_MSGFILEDBG
kzMsgFile* g_kzlib = nullptr;        // open runtime catalogue, or null
const void* g_kzlib_seen = nullptr;  // last runtime catalogue handle (compared only)
kzMsgFile* g_zvlib = nullptr;

// ---- Cache ----
struct CacheEntry {
  kzMsgFile* catalogue;
  int number;
  char* text;
  int capacity;
  CacheEntry* bucketNext;
  CacheEntry* bucketPrev;
  CacheEntry* newer;  // towards the most recently used
  CacheEntry* older;
};

struct Cache {
  CacheEntry entries[kCacheSize];
  CacheEntry* buckets[kCacheBuckets];
  CacheEntry* mru;
  CacheEntry* lru;
  CacheEntry* unused;  // linked through bucketNext
};

Cache* g_cache = nullptr;

Cache* TheCache() {
  if (g_cache) return g_cache;
  g_cache =
      static_cast<Cache*>(kzMemCalloc(1, static_cast<int>(sizeof(Cache)), "msgcache-initialize"));
  for (int i = kCacheSize - 1; i >= 0; --i) {
    CacheEntry& e = g_cache->entries[i];
    e.text = static_cast<char*>(kzMemAlloc(kCacheText, "msgcache-initialize"));
    e.text[0] = '\0';
    e.capacity = kCacheText;
    e.bucketNext = g_cache->unused;
    g_cache->unused = &e;
  }
  return g_cache;
}

void Unlink(Cache* c, CacheEntry* e) {
  CacheEntry** head = &c->buckets[e->number & (kCacheBuckets - 1)];
  if (e->bucketPrev)
    e->bucketPrev->bucketNext = e->bucketNext;
  else
    *head = e->bucketNext;
  if (e->bucketNext) e->bucketNext->bucketPrev = e->bucketPrev;
  if (e->newer)
    e->newer->older = e->older;
  else
    c->mru = e->older;
  if (e->older)
    e->older->newer = e->newer;
  else
    c->lru = e->newer;
  e->bucketNext = e->bucketPrev = e->newer = e->older = nullptr;
}

void MakeMostRecent(Cache* c, CacheEntry* e) {
  if (c->mru == e) return;
  if (e->newer) e->newer->older = e->older;
  if (e->older)
    e->older->newer = e->newer;
  else
    c->lru = e->newer;
  e->newer = nullptr;
  e->older = c->mru;
  if (c->mru) c->mru->newer = e;
  c->mru = e;
  if (!c->lru) c->lru = e;
}

void Insert(Cache* c, CacheEntry* e) {
  CacheEntry** head = &c->buckets[e->number & (kCacheBuckets - 1)];
  e->bucketPrev = nullptr;
  e->bucketNext = *head;
  if (*head) (*head)->bucketPrev = e;
  *head = e;
  e->newer = nullptr;
  e->older = c->mru;
  if (c->mru) c->mru->newer = e;
  c->mru = e;
  if (!c->lru) c->lru = e;
}

void Retire(Cache* c, CacheEntry* e) {
  Unlink(c, e);
  e->catalogue = nullptr;
  e->bucketNext = c->unused;
  c->unused = e;
}

CacheEntry* Lookup(kzMsgFile* cat, int number) {
  if (!g_cache) return nullptr;
  for (CacheEntry* e = g_cache->buckets[number & (kCacheBuckets - 1)]; e; e = e->bucketNext) {
    if (e->catalogue == cat && e->number == number) return e;
  }
  return nullptr;
}

// A never-used entry, else the least recently used one, out of every list.
CacheEntry* TakeEntry() {
  Cache* c = TheCache();
  if (c->unused) {
    CacheEntry* e = c->unused;
    c->unused = e->bucketNext;
    e->bucketNext = nullptr;
    return e;
  }
  CacheEntry* e = c->lru;
  Unlink(c, e);
  return e;
}

void DropCached(kzMsgFile* cat) {
  if (!g_cache) return;
  for (CacheEntry& e : g_cache->entries) {
    if (e.catalogue == cat) Retire(g_cache, &e);
  }
}

void FreeCache() {
  if (!g_cache) return;
  for (CacheEntry& e : g_cache->entries) kzMemFree(e.text);
  kzMemFree(g_cache);
  g_cache = nullptr;
}

// ---- Raising ----

bool IsKzlibName(const char* name) { return name && std::strcmp(name, kKzlib) == 0; }

[[noreturn]] void RaiseFatal(int errClass, const std::string& text) {
  kzErrRaiseText(errClass, kKzlib, kzSevFatal, text.c_str());
}

// Message `number` of "kzlib" raised with the location of the routine.
template <typename... Args>
[[noreturn]] void RaiseLib(int errClass, const char* routine, int number, Args... args) {
  kzMsgFile* lib = kzMsgLib();
  kzErrRaise(errClass, kzErrLocRoutine(routine), lib, number, args...);
}

std::string Fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = kzFormatVa(format, args);
  va_end(args);
  return text ? text : "";
}

// Failures 1002-1006 while reading a catalogue.
[[noreturn]] void RaiseOpen(const char* name, int number, const char* a, const char* b = nullptr) {
  if (IsKzlibName(name)) {
    RaiseFatal(kzErrClassFailed,
               Fmt("KZLIB Error %d: Can't open message file %s.%s!\n", number, name, kExt));
  }
  if (b) RaiseLib(kzErrClassFailed, "kzMsgFileOpen", number, a, b);
  RaiseLib(kzErrClassFailed, "kzMsgFileOpen", number, a);
}

// ---- Validity ----

bool IsOpen(const kzMsgFile* cat) {
  for (const kzMsgFile* f = g_open; f; f = f->next) {
    if (f == cat) return true;
  }
  return false;
}

void RequireOpen(const kzMsgFile* cat, const char* routine) {
  if (cat && IsOpen(cat)) return;
  if (cat && cat == g_kzlib_seen) {
    RaiseFatal(kzErrClassPrecondition,
               Fmt("KZLIB Error %d: Can't access message file %s%s%s!\n", 1020, kKzlib, ".", kExt));
  }
  RaiseLib(kzErrClassPrecondition, routine, 1020);
}

// ---- Reading the file ----

void FreeData(kzMsgFileData* d) {
  if (!d) return;
  if (d->file) kzDufsBClose(d->file);
  qStringFree(d->path);
  kzMemFree(d->index);
  kzMemFree(d);
}

void FreeRecord(kzMsgFile* f) {
  FreeData(f->data);
  qStringFree(f->name);
  qStringFree(f->libName);
  qStringFree(f->versionText);
  qStringFree(f->minVersion);
  qStringFree(f->maxVersion);
  kzMemFree(f);
}

// Where "<name>.kmb" is: the design search path, then the installation's
// catalogue folder. False when neither has it.
bool FindCatalogue(const char* file, const char* name, char* out) {
  if (zvFdirFindFile(file, out) == 0) return true;
  char path[kPathBuffer];
  int kind = 0;
  const char* dir = install::MessageDir();
  return *dir && zvPathCompose(path, nullptr, dir, name, kExt) == 0 &&
         zvFileInfo(path, nullptr, nullptr, &kind) == 0 && kind == 3 && zvPathFull(path, out) == 0;
}

// Reads the header and the index of "<name>.kmb"; raises 1002-1006.
kzMsgFileData* ReadCatalogue(const char* name) {
  char file[kPathBuffer];
  if (zvPathCompose(file, nullptr, nullptr, name, kExt) != 0) RaiseOpen(name, 1002, name, kExt);
  char path[kPathBuffer];
  if (!FindCatalogue(file, name, path)) RaiseOpen(name, 1003, name, kExt);
  kzDufsBID* bid = kzDufsBFopen(path, "r");
  if (!bid) RaiseOpen(name, 1004, path);

  auto* d = static_cast<kzMsgFileData*>(
      kzMemCalloc(1, static_cast<int>(sizeof(kzMsgFileData)), "kzMsgFileData"));
  d->file = bid;
  d->path = kzStringDup(path);
  int failure = 0;
  kzErrCatch frame(KZ_ERR_ALL);
  bool done = frame.Run([&] {
    if (kzDufsBSeek(bid, 0, SEEK_END) != 0) {
      failure = 1005;
      return;
    }
    d->size = kzDufsBTell(bid);
    if (kzDufsBSeek(bid, 0, SEEK_SET) != 0 ||
        kzDufsBRead(bid, d->header, kHeaderWords, kzDufsInt, 1) != kHeaderWords ||
        d->header[0] != KZ_MSG_MAGIC) {
      failure = 1005;
      return;
    }
    int32_t count = -1;
    if (d->header[4] < 0 || d->header[4] > d->size ||
        kzDufsBSeek(bid, d->header[4], SEEK_SET) != 0 ||
        kzDufsBRead(bid, &count, 1, kzDufsInt, 1) != 1 || count < 0 || count > KZ_MSG_MAX_ENTRIES) {
      failure = 1005;
      return;
    }
    // Never more entries than the rest of the file can hold.
    if (static_cast<long>(count) * 12 > d->size - d->header[4] - 4) {
      failure = 1006;
      return;
    }
    d->count = count;
    d->index = static_cast<IndexEntry*>(
        kzMemAlloc(static_cast<int>(sizeof(IndexEntry)) * (count > 0 ? count : 1), "kzMsgIndex"));
    if (kzDufsBRead(bid, d->index, 3 * count, kzDufsInt, 1) != 3 * count) {
      failure = 1006;
      return;
    }
    for (int i = 0; i < count; ++i)
      d->longest = std::max(d->longest, static_cast<int>(d->index[i].length));
  });
  if (!done) {
    FreeData(d);
    frame.Reraise();
  }
  if (failure) {
    std::string where = path;
    FreeData(d);
    RaiseOpen(name, failure, where.c_str());
  }
  return d;
}

// The counted string at the offset, or false when it cannot be read.
bool ReadCounted(kzMsgFileData* d, int32_t offset, std::string& out) {
  if (offset <= 0 || offset >= d->size || kzDufsBSeek(d->file, offset, SEEK_SET) != 0) return false;
  int16_t length = 0;
  if (kzDufsBRead(d->file, &length, 1, kzDufsShort, 1) != 1 || length < 1 ||
      length > d->size - offset - 2) {
    return false;
  }
  std::string text(static_cast<size_t>(length), '\0');
  if (kzDufsBRead(d->file, text.data(), length, kzDufsByte, 0) != length) return false;
  out.assign(text.c_str());
  return true;
}

struct Version {
  int major = -1, minor = -1, patch = -1;
};

Version Parse(const char* text) {
  Version v;
  kzMsgParseVersion(text, &v.major, &v.minor, &v.patch);
  return v;
}

// Library name, version text and version range; versions compare as a whole.
bool Passes(kzMsgFile* f, const char* libName, const char* versionText, const char* minVersion,
            const char* maxVersion) {
  kzMsgFileData* d = f->data;
  std::string stored;
  if (libName && (!ReadCounted(d, d->header[6], stored) || stored != libName)) return false;
  if (versionText && (!ReadCounted(d, d->header[7], stored) || stored != versionText)) return false;
  // Whole versions compare number by number from the major one down.
  const std::array<int32_t, 3> have = {d->header[1], d->header[2], d->header[3]};
  if (minVersion) {
    Version v = Parse(minVersion);
    std::array<int32_t, 3> low = {v.major < 0 ? have[0] : v.major, std::max(v.minor, 0),
                                  std::max(v.patch, 0)};
    if (have < low) return false;
  }
  if (maxVersion) {
    Version v = Parse(maxVersion);
    std::array<int32_t, 3> high = {v.major < 0 ? have[0] : v.major, v.minor < 0 ? have[1] : v.minor,
                                   v.patch < 0 ? have[2] : v.patch};
    if (have > high) return false;
  }
  return true;
}

void Check(kzMsgFile* f, const char* libName, const char* versionText, const char* minVersion,
           const char* maxVersion) {
  if (Passes(f, libName, versionText, minVersion, maxVersion)) return;
  if (os::GetEnv("KZ_MSGNOVERSION")) {
    kzErrReport(0, kzErrNew(f->data->path, kKzlib, 0, kzSevWarning,
                            "Message file failed versioning check."));
    return;
  }
  if (IsKzlibName(f->name)) {
    RaiseFatal(kzErrClassFailed,
               Fmt("Trying to use wrong version of message file %s.%s!\n", f->name, kExt));
  }
  std::string path = f->data->path;
  RaiseLib(kzErrClassFailed, "kzMsgFileOpen", 1007, path.c_str());
}

void Start() {
  if (g_started) return;
  g_started = true;
  kzOnExitNoArg(kzMsgCloseAll);
  kzOnExitSetOrder(kzMsgCloseAll, 85);
  g_debug = os::GetEnv("KZ_MSGFILEDBG") != nullptr;
}

// ---- Text lookup ----

const IndexEntry* Find(const kzMsgFileData* d, int number) {
  const IndexEntry* first = d->index;
  const IndexEntry* last = d->index + d->count;
  const IndexEntry* at = std::lower_bound(first, last, number,
                                          [](const IndexEntry& e, int n) { return e.number < n; });
  return at != last && at->number == number ? at : nullptr;
}

[[noreturn]] void RaiseText(kzMsgFile* cat, int number, int problem) {
  if (IsKzlibName(cat->name)) {
    if (problem == 1021) {
      RaiseFatal(kzErrClassFailed,
                 Fmt("KZLIB Error %d: Can't find message #%d in message file %s%s%s!\n", 1021,
                     number, cat->name, ".", kExt));
    }
    RaiseFatal(kzErrClassFailed, Fmt("KZLIB Error %d: Can't access message file %s%s%s!\n", problem,
                                     cat->name, ".", kExt));
  }
  std::string path = cat->data->path;
  RaiseLib(kzErrClassFailed, "kzMsgText", problem, number, path.c_str());
}

// Whether a text just read fits the argument-type list stored behind it (the
// file position is right after the text): the list must be readable and name
// exactly the types the text's conversions take, none of them a count.
bool FitsItsArguments(kzMsgFileData* d, const char* text) {
  int16_t count = -1;
  if (kzDufsBRead(d->file, &count, 1, kzDufsShort, 1) != 1 || count < 0 || count > kMaxArguments) {
    return false;
  }
  int16_t stored[kMaxArguments];
  if (count > 0 && kzDufsBRead(d->file, stored, count, kzDufsShort, 1) != count) return false;
  std::vector<int> types;
  if (kzFmtArgList(text, types) != kzFmtArgCheck::kOk || types.size() != static_cast<size_t>(count)) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (types[static_cast<size_t>(i)] != stored[i]) return false;
  }
  return true;
}

// Puts a text that formats nothing in place of a cached text that does not
// fit its arguments (its severity letter kept), then reports it.
void Replace(kzMsgFile* cat, CacheEntry* e) {
  char letter = 'E';
  const char* close = e->text[0] == '[' ? std::strchr(e->text, ']') : nullptr;
  for (const char* p = e->text + 1; close && p < close; ++p) {
    if (*p != ' ' && *p != '\t') {
      if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) letter = *p;
      break;
    }
  }
  const std::string text = std::string("[") + letter +
                           "]*** internal message file error; message #" + std::to_string(e->number);
  const int n = static_cast<int>(text.size()) + 1;
  if (e->capacity < n) {
    kzMemFree(e->text);
    e->text = static_cast<char*>(kzMemAlloc(n, "msgcache-text"));
    e->capacity = n;
  }
  std::memcpy(e->text, text.c_str(), static_cast<size_t>(n));
  // The replacement is in the cache first: the report may ask for this very
  // message again. The text is built without kzFormat, whose result the
  // caller's arguments may point into.
  const std::string report = "Message #" + std::to_string(e->number) + " of message file " +
                             cat->data->path + " does not fit its arguments; it is replaced.";
  kzErrReport(0, kzErrNew(cat->data->path, kKzlib, 0, kzSevWarning, report.c_str()));
}

// The cached text of the message, read from the file on a miss.
const char* TextOf(kzMsgFile* cat, int number, bool* debugText) {
  *debugText = false;
  if (CacheEntry* e = Lookup(cat, number)) {
    MakeMostRecent(g_cache, e);
    return e->text;
  }
  kzMsgFileData* d = cat->data;
  const IndexEntry* entry = Find(d, number);
  if (!entry) {
    if (!IsKzlibName(cat->name) && g_debug) {
      *debugText = true;
      return nullptr;
    }
    RaiseText(cat, number, 1021);
  }
  if (entry->offset < 0 || entry->offset > d->size ||
      kzDufsBSeek(d->file, entry->offset, SEEK_SET) != 0) {
    RaiseText(cat, number, 1022);
  }
  CacheEntry* e = TakeEntry();
  const int length = entry->length;
  bool fits = length > 0 && length <= d->size - entry->offset;
  if (fits && e->capacity < length) {
    kzMemFree(e->text);
    e->text = static_cast<char*>(kzMemAlloc(length, "msgcache-text"));
    e->capacity = length;
  }
  e->catalogue = cat;
  e->number = number;
  Insert(g_cache, e);
  if (!fits || kzDufsBRead(d->file, e->text, length, kzDufsByte, 0) != length) {
    Retire(g_cache, e);
    RaiseText(cat, number, 1023);
  }
  e->text[length - 1] = '\0';
  if (!FitsItsArguments(d, e->text)) {
    Replace(cat, e);
    // The report's own look-ups may have pushed the entry out meanwhile.
    if (CacheEntry* kept = Lookup(cat, number)) return kept->text;
    return "[E]*** internal message file error";
  }
  return e->text;
}

const char* InternalErrorText(int number) {
  return kzFormat("*** internal message file error; message #%d", number);
}

// The growing static buffer of kzMsgFormat (tag "kzStaticBuffer").
char* g_format_buf = nullptr;
int g_format_size = 0;

void FreeFormatBuffer() {
  kzMemFree(g_format_buf);
  g_format_buf = nullptr;
  g_format_size = 0;
}

void SetFormatBuffer(const char* text) {
  int n = static_cast<int>(std::strlen(text)) + 1;
  if (g_format_size < n) {
    int size = (n + kFormatStep - 1) / kFormatStep * kFormatStep;
    kzMemFree(g_format_buf);
    g_format_buf = static_cast<char*>(kzMemAlloc(size, "kzStaticBuffer"));
    g_format_size = size;
  }
  std::memcpy(g_format_buf, text, static_cast<size_t>(n));
}

// Quoted text of a definition line, or the text itself.
std::string Unquote(const char* text) {
  const char* open = std::strchr(text, '"');
  if (!open) return text;
  const char* close = std::strchr(open + 1, '"');
  return close ? std::string(open + 1, close) : std::string(open + 1);
}

std::string g_version_line;

}  // namespace

// ---- Opening and closing ----

kzMsgFile* kzMsgFileOpen(const char* name, const char* libName, const char* versionText,
                         const char* minVersion, const char* maxVersion) {
  Start();
  if (!name) RaiseLib(kzErrClassPrecondition, "kzMsgFileOpen", 1001, kExt);
  for (kzMsgFile* f = g_open; f; f = f->next) {
    if (std::strcmp(f->name, name) == 0) {
      Check(f, libName, versionText, minVersion, maxVersion);
      ++f->references;
      return f;
    }
  }
  kzMsgFileData* d = ReadCatalogue(name);
  auto* f =
      static_cast<kzMsgFile*>(kzMemCalloc(1, static_cast<int>(sizeof(kzMsgFile)), "kzMsgFileOpen"));
  f->data = d;
  f->name = kzStringDup(name);
  f->libName = kzStringDup(libName);
  f->versionText = kzStringDup(versionText);
  f->minVersion = kzStringDup(minVersion);
  f->maxVersion = kzStringDup(maxVersion);
  f->references = 1;
  f->next = g_open;
  if (g_open) g_open->previous = f;
  g_open = f;
  kzErrCatch frame(KZ_ERR_ALL);
  if (!frame.Run([&] { Check(f, libName, versionText, minVersion, maxVersion); })) {
    kzMsgFileClose(f);
    frame.Reraise();
  }
  return f;
}

void kzMsgFileClose(kzMsgFile* catalogue) {
  if (!catalogue || !IsOpen(catalogue)) return;
  if (--catalogue->references > 0) return;
  if (catalogue->previous)
    catalogue->previous->next = catalogue->next;
  else
    g_open = catalogue->next;
  if (catalogue->next) catalogue->next->previous = catalogue->previous;
  DropCached(catalogue);
  if (catalogue == g_kzlib) g_kzlib = nullptr;
  if (catalogue == g_zvlib) g_zvlib = nullptr;
  FreeRecord(catalogue);
}

void kzMsgCloseAll(void) {
  while (g_open) {
    g_open->references = 1;
    kzMsgFileClose(g_open);
  }
  FreeCache();
  FreeFormatBuffer();
}

int kzMsgFileRefs(const kzMsgFile* catalogue) {
  return catalogue && IsOpen(catalogue) ? catalogue->references : 0;
}

const char* kzMsgFilePath(kzMsgFile* catalogue) {
  RequireOpen(catalogue, "kzMsgFilePath");
  return catalogue->data->path;
}

kzMsgFile* kzMsgLib(void) {
  if (!g_kzlib) {
    g_kzlib = kzMsgFileOpen(kKzlib, kKzlib, "5.0", "5.0.0", nullptr);
    g_kzlib_seen = g_kzlib;
  }
  return g_kzlib;
}

kzMsgFile* zvMsgLib(void) {
  if (!g_zvlib) g_zvlib = kzMsgFileOpen("zvlib", nullptr, nullptr, nullptr, nullptr);
  return g_zvlib;
}

const char* kzMsgGetFilename(kzMsgFile* catalogue) {
  RequireOpen(catalogue, "kzMsgGetFilename");
  return catalogue->name;
}

// ---- Texts ----

void* kzMsgText(kzMsgFile* catalogue, int number, kzMsgTextFn routine, void* user) {
  RequireOpen(catalogue, "kzMsgText");
  bool debug = false;
  const char* text = TextOf(catalogue, number, &debug);
  if (debug) {
    std::string path = catalogue->data->path;
    std::string shown = Fmt("KZLIB Error %d: Can't find message #%d in message file %s%s%s!\n",
                            1021, number, path.c_str(), "", "");
    return routine ? routine(user, shown.c_str()) : nullptr;
  }
  return routine ? routine(user, text) : nullptr;
}

void* kzMsgCopyDup(void*, const char* text) { return kzStringDup(text); }

void* kzMsgCopyBounded(void* user, const char* text) {
  auto* b = static_cast<kzMsgBounded*>(user);
  int n = static_cast<int>(std::strlen(text));
  b->needed = n + 1;
  if (!b->buf || b->size < 1) return reinterpret_cast<void*>(1);
  int copy = std::min(n, b->size - 1);
  std::memcpy(b->buf, text, static_cast<size_t>(copy));
  b->buf[copy] = '\0';
  return copy < n ? reinterpret_cast<void*>(1) : nullptr;
}

void* kzMsgGenerateVa(kzMsgFile* catalogue, int number, kzMsgTextFn routine, void* user,
                      va_list args) {
  RequireOpen(catalogue, "kzMsgGenerateVa");
  char* raw = static_cast<char*>(kzMsgText(catalogue, number, kzMsgCopyDup, nullptr));
  void* result = nullptr;
  kzErrCatch frame(KZ_ERR_ALL);
  bool done = frame.Run([&] {
    va_list copy;
    va_copy(copy, args);
    const char* text = kzFormatVa(raw, copy);
    va_end(copy);
    result = routine ? routine(user, text ? text : "") : nullptr;
  });
  qStringFree(raw);
  if (!done) frame.Reraise();
  return result;
}

void* kzMsgGenerate(kzMsgFile* catalogue, int number, kzMsgTextFn routine, void* user, ...) {
  va_list args;
  va_start(args, user);
  void* result = kzMsgGenerateVa(catalogue, number, routine, user, args);
  va_end(args);
  return result;
}

const char* kzMsgFormatVa(kzMsgFile* catalogue, int number, va_list args) {
  if (!g_format_buf) {
    g_format_buf = static_cast<char*>(kzMemAlloc(kFormatStep, "kzStaticBuffer"));
    g_format_size = kFormatStep;
  }
  kzMsgBounded bounded{g_format_buf, g_format_size, 0};
  bool ok = kzErrTrySwallow(KZ_ERR_ALL, [&] {
    while (kzMsgGenerateVa(catalogue, number, kzMsgCopyBounded, &bounded, args)) {
      // Grow in steps of 256 until the text fits, then format again.
      int size = (bounded.needed + kFormatStep - 1) / kFormatStep * kFormatStep;
      kzMemFree(g_format_buf);
      g_format_buf = static_cast<char*>(kzMemAlloc(size, "kzStaticBuffer"));
      g_format_size = size;
      bounded = {g_format_buf, g_format_size, 0};
    }
  });
  if (!ok) SetFormatBuffer(InternalErrorText(number));
  return g_format_buf;
}

const char* kzMsgFormat(kzMsgFile* catalogue, int number, ...) {
  va_list args;
  va_start(args, number);
  const char* text = kzMsgFormatVa(catalogue, number, args);
  va_end(args);
  return text;
}

char* kzMsgString(kzMsgFile* catalogue, int number, ...) {
  va_list args;
  va_start(args, number);
  char* text = nullptr;
  bool ok = kzErrTrySwallow(KZ_ERR_ALL, [&] {
    text = static_cast<char*>(kzMsgGenerateVa(catalogue, number, kzMsgCopyDup, nullptr, args));
  });
  va_end(args);
  return ok && text ? text : kzStringDup(InternalErrorText(number));
}

int kzMsgGenerateBuf(kzMsgFile* catalogue, int number, char* buf, int size, ...) {
  va_list args;
  va_start(args, size);
  kzMsgBounded bounded{buf, size, 0};
  void* cut = kzMsgGenerateVa(catalogue, number, kzMsgCopyBounded, &bounded, args);
  va_end(args);
  return cut ? 1 : 0;
}

// ---- Versions ----

int kzMsgParseVersion(const char* text, int* major, int* minor, int* patch) {
  int parts[3] = {-1, -1, -1};
  bool matched = false;
  if (text) {
    std::string t = Unquote(text);
    // One to three dot-separated numbers make up the whole text.
    int n = 0;
    size_t i = 0;
    bool ok = !t.empty();
    while (ok && i < t.size() && n < 3) {
      if (t[i] < '0' || t[i] > '9') {
        ok = false;
        break;
      }
      int64_t value = 0;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        value = std::min<int64_t>(value * 10 + (t[i] - '0'), INT32_MAX);
        ++i;
      }
      parts[n++] = static_cast<int>(value);
      if (i < t.size()) {
        if (t[i] != '.' || i + 1 == t.size()) {
          ok = false;
          break;
        }
        ++i;
      }
    }
    matched = ok && i == t.size() && n == 3;
    if (!ok || i != t.size()) parts[0] = parts[1] = parts[2] = -1;
  }
  if (major) *major = parts[0];
  if (minor) *minor = parts[1];
  if (patch) *patch = parts[2];
  return matched ? 1 : 0;
}

const char* kzMsgSetVersionLine(const char* line, int a, int b, int c) {
  std::string s = line ? line : "";
  std::string version = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
  // The quoted text as the version parser takes it: to the end of the line
  // when its closing quote is missing.
  const size_t open = s.find('"');
  if (open != std::string::npos) {
    const size_t close = s.find('"', open + 1);
    s.replace(open + 1, close == std::string::npos ? std::string::npos : close - open - 1, version);
  }
  g_version_line = s;
  return g_version_line.c_str();
}

const char* kzMsgMakeVersionLine(const char* name, int a, int b, int c) {
  std::string line = std::string("#define ") + (name ? name : "") + "_M_VERSION 0 /* \"0.0.0\" */";
  return kzMsgSetVersionLine(line.c_str(), a, b, c);
}

const char* kzMsgReadVersionLine(FILE* stream, int* major, int* minor, int* patch) {
  static char* buf = nullptr;
  static int size = 0;
  if (!stream) return nullptr;
  if (!buf) {
    size = 512;
    buf = static_cast<char*>(kzMemAlloc(size, "kzStaticBuffer"));
  }
  int used = 0;
  int c;
  bool any = false;
  while ((c = zvGetc(stream)) != EOF) {
    any = true;
    if (c == '\n') {
      if (used > 0 && buf[used - 1] == '\\') {  // continued line
        --used;
        continue;
      }
      break;
    }
    if (used + 2 > size) {
      buf = static_cast<char*>(kzMemRealloc(buf, size + 512, "kzStaticBuffer"));
      size += 512;
    }
    buf[used++] = static_cast<char>(c);
  }
  if (!any) return nullptr;
  buf[used] = '\0';
  kzMsgParseVersion(buf, major, minor, patch);
  return buf;
}
