// URL-aware file streams and the CR LF folding line readers.
//
// Invariants: a row's entry points are all set, together with its handle, or
// none is. Every stream a handler opened is in the registry (stream -> row)
// from its open until its close, and only those: a stream absent from the
// registry is a platform stream, whatever its memory holds. While no handler
// stream is open the registry is not even consulted.
#include "runtime/zvstream.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>

#include "os/os.h"
#include "runtime/install_dirs.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"
#include "runtime/zvdlc.h"
#include "runtime/zvfile.h"
#include "runtime/zvfile_internal.h"

namespace {

zvUrlHandler g_rows[ZV_URL_ROWS] = {
    {"http:", "nqhttp.dll", ZV_URL_TAG_HTTP, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"ftp:", "nqftp.dll", ZV_URL_TAG_FTP, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The eleven entry points, in the order of the table.
constexpr const char* kEntryNames[11] = {
    "URL_Fopen", "URL_Fclose", "URL_Fread", "URL_Fseek", "URL_Fgets",   "URL_Fgetc",
    "URL_Ungetc", "URL_Ftell", "URL_Info",  "URL_InfoURL", "URL_Loop2",
};

// Streams handed out by the handlers. Kept for the whole process.
std::unordered_map<const void*, int>& Registry() {
  static auto* registry = new std::unordered_map<const void*, int>();
  return *registry;
}
size_t g_handler_streams = 0;  // == Registry().size(), read on every call

// The handler row of a stream, or null for a platform stream.
inline zvUrlHandler* HandlerOf(const FILE* stream) {
  if (g_handler_streams == 0) return nullptr;
  auto& registry = Registry();
  auto it = registry.find(stream);
  return it == registry.end() ? nullptr : &g_rows[it->second];
}

// The row of a URL path with its library loaded, or null (not a URL, or the
// library lacks an entry point). A library that cannot be loaded raises.
zvUrlHandler* LoadedRow(int row) {
  if (row < 0) return nullptr;
  if (!g_rows[row].handle && !zvUrlLoad(row)) return nullptr;
  return &g_rows[row];
}

// The path zvDlcOpen is given for a library: in LINTARA_URL_MODULES when the
// file is there, else in the installed (or the build's) module directory when
// it is there, else
// the bare name (the loader then tries the program's directory and its own
// search path). zvDlcOpen replaces the ".dll" by the platform's extension.
std::string LibraryPath(const char* library) {
  std::string base = library;
  std::string so = base.substr(0, base.rfind('.')) + ".so";
  for (const char* dir : {os::GetEnv("LINTARA_URL_MODULES"), install::ModuleDir()}) {
    if (!dir || !*dir) continue;
    std::string d = dir;
    if (d.back() != '\\' && d.back() != '/') d += '\\';
    if (os::IsFile(d + so)) return d + base;
  }
  return base;
}

FILE* Refuse(int code) {
  os::SetErrorNumber(code);
  return nullptr;
}

}  // namespace

// ---- URL handler table ----

int zvUrlRow(const char* path) {
  if (!path) return -1;
  if (*path == '"') ++path;
  for (int i = 0; i < ZV_URL_ROWS; ++i) {
    const char* prefix = g_rows[i].prefix;
    if (std::strncmp(path, prefix, std::strlen(prefix)) == 0) return i;
  }
  return -1;
}

int zvIsUrl(const char* path) { return zvUrlRow(path) >= 0; }

int zvUrlLoad(int row) {
  if (row < 0 || row >= ZV_URL_ROWS) return 0;
  zvUrlHandler& h = g_rows[row];
  if (h.handle) return 1;
  zvDlc* library = zvDlcOpen(LibraryPath(h.library).c_str());
  void* entries[11];
  for (int i = 0; i < 11; ++i) {
    entries[i] = zvDlcSym(library, kEntryNames[i]);
    if (!entries[i]) {
      zvDlcClose(library);
      return 0;
    }
  }
  h.fopen = reinterpret_cast<zvUrlFopenFn>(entries[0]);
  h.fclose = reinterpret_cast<zvUrlFcloseFn>(entries[1]);
  h.fread = reinterpret_cast<zvUrlFreadFn>(entries[2]);
  h.fseek = reinterpret_cast<zvUrlFseekFn>(entries[3]);
  h.fgets = reinterpret_cast<zvUrlFgetsFn>(entries[4]);
  h.fgetc = reinterpret_cast<zvUrlFgetcFn>(entries[5]);
  h.ungetc = reinterpret_cast<zvUrlUngetcFn>(entries[6]);
  h.ftell = reinterpret_cast<zvUrlFtellFn>(entries[7]);
  h.info = reinterpret_cast<zvUrlInfoFn>(entries[8]);
  h.infoUrl = reinterpret_cast<zvUrlInfoUrlFn>(entries[9]);
  h.loop2 = reinterpret_cast<zvUrlLoop2Fn>(entries[10]);
  h.handle = library;
  return 1;
}

int zvUrlFirstUnloaded(void) {
  for (int i = 0; i < ZV_URL_ROWS; ++i) {
    if (!g_rows[i].handle) return i;
  }
  return 0;
}

char* zvUrlSlashes(char* text) {
  if (text) {
    for (char* p = text; *p; ++p) {
      if (*p == '\\') *p = '/';
    }
  }
  return text;
}

// ---- Streams ----

FILE* zvFopen(char* path, const char* mode) {
  if (!path || !mode) return Refuse(EINVAL);
  int row = zvUrlRow(path);
  if (row < 0) return os::StreamOpen(path, mode);
  zvUrlHandler* h = LoadedRow(row);
  if (!h) return Refuse(ENOSYS);
  zvUrlSlashes(path);
  void* stream = h->fopen(path, mode);
  if (stream) {
    Registry()[stream] = row;
    g_handler_streams = Registry().size();
  }
  return static_cast<FILE*>(stream);
}

FILE* zvFopen(const char* path, const char* mode) {
  if (!path || !zvIsUrl(path)) return zvFopen(const_cast<char*>(path), mode);
  std::string copy = path;
  return zvFopen(copy.data(), mode);
}

int zvFclose(FILE* stream) {
  if (!stream) return EOF;
  if (zvUrlHandler* h = HandlerOf(stream)) {
    Registry().erase(stream);  // before the handler frees it
    g_handler_streams = Registry().size();
    return h->fclose(stream);
  }
  return os::StreamClose(stream);
}

size_t zvFread(void* buffer, size_t size, size_t count, FILE* stream) {
  if (!stream || !buffer) return 0;
  if (zvUrlHandler* h = HandlerOf(stream)) return h->fread(buffer, size, count, stream);
  return os::StreamRead(buffer, size, count, stream);
}

int zvFseek(FILE* stream, long offset, int whence) {
  if (!stream) return -1;
  if (zvUrlHandler* h = HandlerOf(stream)) return h->fseek(stream, offset, whence);
  return os::StreamSeek(stream, offset, whence);
}

char* zvFgetsRaw(char* buffer, int size, FILE* stream) {
  if (!stream || !buffer || size < 1) return nullptr;
  if (zvUrlHandler* h = HandlerOf(stream)) return h->fgets(buffer, size, stream);
  return os::StreamGets(buffer, size, stream);
}

int zvFgetc(FILE* stream) {
  if (!stream) return EOF;
  if (zvUrlHandler* h = HandlerOf(stream)) return h->fgetc(stream);
  return os::StreamGetc(stream);
}

int zvUngetc(int c, FILE* stream) {
  if (!stream) return EOF;
  if (zvUrlHandler* h = HandlerOf(stream)) return h->ungetc(c, stream);
  return os::StreamUngetc(c, stream);
}

long zvFtell(FILE* stream) {
  if (!stream) return -1;
  if (zvUrlHandler* h = HandlerOf(stream)) return h->ftell(stream);
  return os::StreamTell(stream);
}

size_t zvFwrite(const void* data, size_t size, size_t count, FILE* stream) {
  if (!stream || !data) return 0;
  if (HandlerOf(stream)) {
    os::SetErrorNumber(EBADF);
    return 0;
  }
  return os::StreamWrite(data, size, count, stream);
}

int zvFputs(const char* text, FILE* stream) {
  if (!text || !stream) return EOF;
  size_t n = std::strlen(text);
  return zvFwrite(text, 1, n, stream) == n ? 0 : EOF;
}

int zvFflush(FILE* stream) {
  if (!stream || HandlerOf(stream)) return 0;
  return os::StreamFlush(stream);
}

int zvFerror(FILE* stream) {
  if (!stream || HandlerOf(stream)) return 0;
  return os::StreamError(stream);
}

// ---- Information and scans ----

int zvUrlInfo(char* path, int32_t* time, uint32_t* size, int* kind) {
  int row = zvUrlRow(path);
  if (row < 0) return zvFileInfo(path, time, size, kind);
  zvUrlHandler* h = LoadedRow(row);
  if (!h) return 4;
  return h->info(zvUrlSlashes(path), time, size, kind);
}

int zvUrlInfo(const char* path, int32_t* time, uint32_t* size, int* kind) {
  if (!zvIsUrl(path)) return zvFileInfo(path, time, size, kind);
  std::string copy = path;
  return zvUrlInfo(copy.data(), time, size, kind);
}

int zvUrlInfoUrl(char* path, void* a1, void* a2, void* a3) {
  zvUrlHandler* h = LoadedRow(zvUrlRow(path));
  if (!h) return 4;
  return h->infoUrl(zvUrlSlashes(path), a1, a2, a3);
}

int zvFileInfoUrl(char* path, void* a1, void* a2, void* a3) {
  return zvUrlInfoUrl(path, a1, a2, a3);
}

int zvUrlLoop(char* path, int kind, zvUrlLoopFn callback, void* data) {
  int row = zvUrlRow(path);
  if (row < 0) return zvPathScan(path, kind, callback, data);
  zvUrlHandler* h = LoadedRow(row);
  if (!h) return 4;
  return h->loop2(zvUrlSlashes(path), kind, callback, data);
}

int zvUrlLoop(const char* path, int kind, zvUrlLoopFn callback, void* data) {
  if (!zvIsUrl(path)) return zvPathScan(path, kind, callback, data);
  std::string copy = path;
  return zvUrlLoop(copy.data(), kind, callback, data);
}

// ---- Text readers ----

int zvGetc(FILE* stream) {
  int c = zvFgetc(stream);
  if (c != '\r') return c;
  int next = zvFgetc(stream);
  if (next == '\n') return '\n';
  if (next != EOF) zvUngetc(next, stream);
  return '\r';
}

namespace {

// zvFgets, also giving the length of the text left in the buffer.
char* FgetsFolded(char* buffer, int size, FILE* stream, size_t& len) {
  char* line = zvFgetsRaw(buffer, size, stream);
  if (!line) return nullptr;
  len = std::strlen(buffer);
  if (len >= 2 && buffer[len - 2] == '\r' && buffer[len - 1] == '\n') {
    buffer[len - 2] = '\n';
    buffer[--len] = '\0';
  } else if (len > 0 && len == static_cast<size_t>(size) - 1 && buffer[len - 1] == '\r') {
    // The CR was the last character that fitted: its LF may follow.
    int next = zvFgetc(stream);
    if (next == '\n') {
      buffer[len - 1] = '\n';
    } else if (next != EOF) {
      zvUngetc(next, stream);
    }
  }
  return line;
}

}  // namespace

char* zvFgets(char* buffer, int size, FILE* stream) {
  size_t len;
  return FgetsFolded(buffer, size, stream, len);
}

namespace {

// The shared line buffer of zvReadLine (tag "kzStaticBuffer"), freed at exit.
char* g_line = nullptr;
int g_line_capacity = 0;

void FreeLineBuffer(void* buffer) {
  if (buffer == g_line) {
    g_line = nullptr;
    g_line_capacity = 0;
  }
  kzMemFree(buffer);
}

// Grows the line buffer to the capacity, renewing its clean-up when it moves.
void GrowLineBuffer(int capacity) {
  char* old = g_line;
  g_line = static_cast<char*>(kzMemRealloc(old, capacity, "kzStaticBuffer"));
  g_line_capacity = capacity;
  if (g_line != old) {
    if (old) kzOnExitCancel(FreeLineBuffer, old);
    kzOnExit(FreeLineBuffer, g_line);
  }
}

// Grows the line buffer for the OS layer's line reader: at least doubled, at
// most INT_MAX bytes (a longer line comes in pieces).
void GrowForLine(os::LineBuffer* b, size_t need) {
  const size_t capacity = std::min<size_t>(std::max<size_t>(need, 2 * static_cast<size_t>(g_line_capacity)), INT_MAX);
  GrowLineBuffer(static_cast<int>(capacity));
  b->data = g_line;
  b->capacity = static_cast<size_t>(g_line_capacity);
}

}  // namespace

char* zvReadLine(FILE* stream) {
  size_t length = 0;
  return zvReadLineSized(stream, &length);
}

char* zvReadLineSized(FILE* stream, size_t* length) {
  *length = 0;
  if (g_line_capacity < 100) GrowLineBuffer(100);
  if (!stream) return nullptr;
  if (!HandlerOf(stream)) {
    // A platform stream: the whole line in one pass, CR LF folded at its end.
    os::LineBuffer buffer{g_line, static_cast<size_t>(g_line_capacity), GrowForLine};
    size_t len = os::StreamReadLine(stream, &buffer);
    if (len == 0) return nullptr;
    if (len >= 2 && g_line[len - 2] == '\r' && g_line[len - 1] == '\n') {
      g_line[len - 2] = '\n';
      g_line[--len] = '\0';
    }
    *length = len;
    return g_line;
  }
  size_t len = 0;
  if (!FgetsFolded(g_line, g_line_capacity, stream, len)) return nullptr;
  // A line that filled the buffer without its LF continues behind it.
  while (len == static_cast<size_t>(g_line_capacity) - 1 && g_line[len - 1] != '\n') {
    if (g_line_capacity - 1 > (INT_MAX - 1) / 2) break;  // rest comes with the next call
    GrowLineBuffer((g_line_capacity - 1) * 2 + 1);
    size_t more = 0;
    if (!FgetsFolded(g_line + len, g_line_capacity - static_cast<int>(len), stream, more)) break;
    len += more;
  }
  *length = len;
  return g_line;
}

namespace {

// Characters from the current position to the end, as zvGetc reads them; -1
// on a read error.
long CountToEnd(FILE* stream) {
  long n = 0;
  while (zvGetc(stream) != EOF) ++n;
  return zvFerror(stream) ? -1 : n;
}

}  // namespace

int zvTextSeek(FILE* stream, long offset, int whence) {
  if (!stream || whence < 0 || whence > 2) return 2;
  long target = offset;
  if (whence != 0) {
    long rest = whence == 1 ? CountToEnd(stream) : 0;
    if (rest < 0 || zvFseek(stream, 0, SEEK_SET) != 0) return 2;
    long total = CountToEnd(stream);
    if (total < 0) return 2;
    target += whence == 1 ? total - rest : total;
  }
  if (zvFseek(stream, 0, SEEK_SET) != 0) return 2;
  for (long i = 0; i < target; ++i) {
    if (zvGetc(stream) == EOF) break;
  }
  return zvFerror(stream) ? 2 : 0;
}

int zvDrainRewind(FILE* stream) {
  if (!stream) return -1;
  char chunk[4096];
  while (zvFread(chunk, 1, sizeof chunk, stream) == sizeof chunk) {
  }
  return zvFseek(stream, 0, SEEK_SET);
}
