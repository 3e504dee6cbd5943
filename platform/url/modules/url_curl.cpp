// The URL entry points of a handler library on libcurl (see
// platform/url/url_handler.h for the contract).
//
// A stream is the whole resource fetched at URL_Fopen, read from memory: the
// record starts with the library's tag, which every stream entry checks, and
// holds a small push-back stack for URL_Ungetc. Requests follow redirections
// only to the scheme's own protocols, give up on a stalled server and after a
// total time-out, fetch at most a size cap (LINTARA_URL_TIMEOUT_MS and
// LINTARA_URL_MAX_SIZE), and never install signal handlers. Nothing may throw
// through libcurl's C frames: the write callback catches and answers failure.
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/os.h"
#include "platform/url/modules/url_curl.h"
#include "platform/url/modules/url_listing.h"
#include "platform/url/url_handler.h"

namespace {

using urlmod::Entry;
using urlmod::HtmlEntries;
using urlmod::kScheme;
using urlmod::Match;
using urlmod::NameEntries;

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;  // below 1 byte/s for this long ends a request
constexpr int kPushBack = 16;
constexpr curl_off_t kDefaultMaxSize = curl_off_t{256} << 20;  // bytes of one resource
constexpr long kDefaultTimeoutMs = 300000;                     // of one whole request

// A positive decimal number from the environment, else the default.
template <typename T>
T Setting(const char* name, T fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  return *end == '\0' && v > 0 ? static_cast<T>(v) : fallback;
}

struct Stream {
  uint32_t tag;  // kScheme.tag while open
  char* data;
  size_t size;
  size_t pos;    // next byte of data (push-back aside)
  int nback;     // characters pushed back, newest last
  unsigned char back[kPushBack];
};

Stream* AsStream(void* p) {
  auto s = static_cast<Stream*>(p);
  if (!s || s->tag != kScheme.tag) {
    errno = EBADF;
    return nullptr;
  }
  return s;
}

// The URL without one pair of surrounding double quotes.
std::string Clean(const char* url) {
  std::string u = url ? url : "";
  if (!u.empty() && u.front() == '"') {
    u.erase(0, 1);
    if (!u.empty() && u.back() == '"') u.pop_back();
  }
  return u;
}

void GlobalInit() {
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)done;
}

// Where a body goes: at most `max` bytes; a refusal tells why.
struct Body {
  std::string* text;
  curl_off_t max;
  int refused = 0;  // errno: EFBIG past the cap, ENOMEM when memory ran out
};

// Answers fewer bytes than offered to stop the transfer; never throws.
size_t Append(char* data, size_t size, size_t count, void* user) noexcept {
  auto* b = static_cast<Body*>(user);
  const size_t n = size * count;
  if (static_cast<curl_off_t>(b->text->size() + n) > b->max) {
    b->refused = EFBIG;
    return 0;
  }
  try {
    b->text->append(data, n);
  } catch (...) {
    b->refused = ENOMEM;
    return 0;
  }
  return n;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlFree>;

// What one request learned.
struct Reply {
  CURLcode result = CURLE_FAILED_INIT;
  int refused = 0;  // errno of a body refused by Append
  long code = 0;
  std::string effective;  // URL reached after redirections
  curl_off_t filetime = -1;
  curl_off_t length = -1;
  bool Ok() const { return result == CURLE_OK; }
};

// Runs one request: the body into `body` (null: headers only, no body).
// `list` asks an ftp server for names only.
Reply Request(const std::string& url, std::string* body, bool list = false) {
  GlobalInit();
  Reply r;
  Curl c(curl_easy_init());
  if (!c) return r;
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kScheme.protocols);
  if (*kScheme.redir_protocols) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kScheme.redir_protocols);
  }
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, Setting("LINTARA_URL_TIMEOUT_MS", kDefaultTimeoutMs));
  curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
  std::string discard;
  Body sink{body ? body : &discard, Setting("LINTARA_URL_MAX_SIZE", kDefaultMaxSize)};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (body) {
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, sink.max);  // refused at once when announced
    if (list) curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  }
  r.result = curl_easy_perform(h);
  r.refused = sink.refused;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.code);
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    r.effective = effective;
  curl_easy_getinfo(h, CURLINFO_FILETIME_T, &r.filetime);
  curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &r.length);
  return r;
}

int ErrnoOf(const Reply& r) {
  if (r.refused) return r.refused;
  switch (r.result) {
    case CURLE_FILESIZE_EXCEEDED:
      return EFBIG;
    case CURLE_OPERATION_TIMEDOUT:
      return ETIMEDOUT;
    case CURLE_OUT_OF_MEMORY:
      return ENOMEM;
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return ENOENT;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_LOGIN_DENIED:
      return EACCES;
    case CURLE_HTTP_RETURNED_ERROR:
      if (r.code == 404 || r.code == 410) return ENOENT;
      if (r.code == 401 || r.code == 403) return EACCES;
      return EIO;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return EINVAL;
    default:
      return EIO;
  }
}

bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// Information of an existing URL, or false.
struct Found {
  curl_off_t filetime = -1;
  curl_off_t length = -1;
  int kind = 3;
};

bool Probe(const std::string& url, Found& f) {
  Reply r = Request(url, nullptr);
  if (!r.Ok() && !EndsWithSlash(url) && !kScheme.http) r = Request(url + "/", nullptr);
  if (!r.Ok()) return false;
  f.filetime = r.filetime;
  f.length = r.length;
  f.kind = EndsWithSlash(r.effective.empty() ? url : r.effective) ? 2 : 3;
  return true;
}

// Local seconds since 1970 of a UTC time, as the file layer reports the times
// of local files: shifted by the standard offset alone, never by daylight
// saving time.
int32_t LocalSeconds(curl_off_t utc) {
  if (utc < 0) return 0;
  return static_cast<int32_t>(utc - os::TimezoneWest());
}

bool KindAccepts(int wanted, int kind) { return wanted == 4 || wanted == kind; }

}  // namespace

void* URL_Fopen(const char* url, const char* mode) {
  if (!url || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  if (mode[0] != 'r' || std::strchr(mode, '+')) {
    errno = EROFS;
    return nullptr;
  }
  std::string body;
  Reply r;
  try {
    r = Request(Clean(url), &body);
  } catch (...) {  // no memory for a handle or a text
    errno = ENOMEM;
    return nullptr;
  }
  if (!r.Ok()) {
    errno = ErrnoOf(r);
    return nullptr;
  }
  auto s = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
  auto data = static_cast<char*>(std::malloc(body.size() + 1));
  if (!s || !data) {
    std::free(s);
    std::free(data);
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(data, body.data(), body.size());
  s->tag = kScheme.tag;
  s->data = data;
  s->size = body.size();
  return s;
}

int URL_Fclose(void* stream) {
  Stream* s = AsStream(stream);
  if (!s) return EOF;
  s->tag = 0;
  std::free(s->data);
  std::free(s);
  return 0;
}

int URL_Fgetc(void* stream) {
  Stream* s = AsStream(stream);
  if (!s) return EOF;
  if (s->nback > 0) return s->back[--s->nback];
  if (s->pos >= s->size) return EOF;
  return static_cast<unsigned char>(s->data[s->pos++]);
}

size_t URL_Fread(void* buffer, size_t size, size_t count, void* stream) {
  Stream* s = AsStream(stream);
  if (!s || !buffer || size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  auto out = static_cast<unsigned char*>(buffer);
  size_t want = size * count, got = 0;
  while (got < want && s->nback > 0) out[got++] = s->back[--s->nback];
  size_t n = std::min(want - got, s->size - std::min(s->pos, s->size));
  std::memcpy(out + got, s->data + s->pos, n);
  s->pos += n;
  got += n;
  // A partial element is consumed, as stdio does.
  return got / size;
}

char* URL_Fgets(char* buffer, int size, void* stream) {
  Stream* s = AsStream(stream);
  if (!s || !buffer || size < 1) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = URL_Fgetc(s);
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0 && size > 1) return nullptr;
  buffer[n] = '\0';
  return buffer;
}

int URL_Ungetc(int c, void* stream) {
  Stream* s = AsStream(stream);
  if (!s || c == EOF || s->nback == kPushBack) return EOF;
  s->back[s->nback++] = static_cast<unsigned char>(c);
  return static_cast<unsigned char>(c);
}

long URL_Ftell(void* stream) {
  Stream* s = AsStream(stream);
  if (!s) return -1;
  size_t back = static_cast<size_t>(s->nback);
  return static_cast<long>(s->pos >= back ? s->pos - back : 0);
}

int URL_Fseek(void* stream, long offset, int whence) {
  Stream* s = AsStream(stream);
  if (!s) return -1;
  long base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = URL_Ftell(s); break;
    case SEEK_END: base = static_cast<long>(s->size); break;
    default: errno = EINVAL; return -1;
  }
  if ((offset < 0 && base < -offset) || (offset > 0 && base > LONG_MAX - offset)) {
    errno = EINVAL;
    return -1;
  }
  s->pos = static_cast<size_t>(base + offset);
  s->nback = 0;
  return 0;
}

int URL_Info(const char* url, int32_t* time, uint32_t* size, int* kind) {
  Found f;
  if (!url || !Probe(Clean(url), f)) return 4;
  if (time) *time = LocalSeconds(f.filetime);
  if (size) *size = f.kind == 3 && f.length > 0 ? static_cast<uint32_t>(f.length) : 0;
  if (kind) *kind = f.kind;
  return 0;
}

int URL_InfoURL(const char* url, void* a1, void* a2, void* a3) {
  if (!url) return 4;
  Reply r = Request(Clean(url), nullptr);
  auto out = static_cast<char*>(a1);
  auto out_size = static_cast<int*>(a2);
  if (out && out_size && *out_size > 0) {
    std::snprintf(out, static_cast<size_t>(*out_size), "%s", r.effective.c_str());
  }
  if (auto code = static_cast<long*>(a3)) *code = r.code;
  return r.Ok() ? 0 : 4;
}

int URL_Loop2(const char* url, int kind, URL_LoopFn callback, void* data) {
  if (!url) return 4;
  std::string u = Clean(url);
  size_t slash = u.rfind('/');
  std::string last = slash == std::string::npos ? u : u.substr(slash + 1);
  if (last.find_first_of("*?") == std::string::npos) {
    Found f;
    if (!Probe(u, f) || !KindAccepts(kind, f.kind)) return 4;
    if (callback) callback(u.c_str(), data);
    return 0;
  }
  if (slash == std::string::npos) return 4;
  std::string dir = u.substr(0, slash + 1);
  std::string listing;
  if (!Request(dir, &listing, !kScheme.http).Ok()) return 4;
  bool found = false;
  for (const Entry& e : kScheme.http ? HtmlEntries(listing) : NameEntries(listing)) {
    if (!Match(e.name.c_str(), last.c_str())) continue;
    std::string full = dir + e.link;
    int entry_kind = e.kind;
    if (entry_kind == 0 && kind != 4) {
      Found f;
      if (!Probe(full, f)) continue;
      entry_kind = f.kind;
    }
    if (kind != 4 && !KindAccepts(kind, entry_kind)) continue;
    found = true;
    if (!callback || callback(full.c_str(), data) != 1) break;
  }
  return found ? 0 : 4;
}
