// String buffers. Invariants: 0 <= length <= capacity < INT_MAX, text holds
// capacity + 1 bytes from q_alloc_string and text[length] is NUL. Growth to a
// needed length L above the capacity makes the capacity 2 x L (bounded by the
// int range), so repeated appends cost amortised linear time. Appending a text
// that lies inside the buffer itself is safe: old storage is released only
// after the copy.
#include "runtime/kzstrbuf.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "runtime/kzstr_internal.h"

namespace {

constexpr int kRecordSize = static_cast<int>(sizeof(kzStrBuf));

// Makes room for a text of need characters (more than the capacity). Returns
// the storage that was replaced, for the caller to release after copying from it.
[[gnu::noinline]] char* Grow(kzStrBuf* buf, std::size_t need) {
  kzstr_internal::SizeWithNul(need);  // a text too long for int sizes ends the process
  std::size_t capacity = need * 2;
  if (capacity > static_cast<std::size_t>(INT_MAX) - 1) capacity = static_cast<std::size_t>(INT_MAX) - 1;
  char* text = q_alloc_string(static_cast<int>(capacity) + 1);
  std::memcpy(text, buf->text, static_cast<std::size_t>(buf->length) + 1);
  char* old = buf->text;
  buf->text = text;
  buf->capacity = static_cast<int>(capacity);
  return old;
}

bool Fits(const kzStrBuf* buf, std::size_t need) {
  return need <= static_cast<std::size_t>(buf->capacity);
}

void AppendBytes(kzStrBuf* buf, const char* text, std::size_t n) {
  const std::size_t length = static_cast<std::size_t>(buf->length);
  char* old = Fits(buf, length + n) ? nullptr : Grow(buf, length + n);
  std::memcpy(buf->text + length, text, n);
  buf->length = static_cast<int>(length + n);
  buf->text[buf->length] = '\0';
  if (old != nullptr) qStringFree(old);
}

// Token output into a buffer; a null buffer takes nothing.
class BufSink {
 public:
  explicit BufSink(kzStrBuf* buf) : buf_(buf) { kzStrBufClear(buf_); }
  void Put(char c) {
    if (buf_ != nullptr) kzStrBufAppendChar(buf_, static_cast<unsigned char>(c));
  }

 private:
  kzStrBuf* buf_;
};

}  // namespace

kzStrBuf* kzStrBufNew(int capacity) {
  if (capacity < 0) capacity = 0;
  kzstr_internal::SizeWithNul(static_cast<std::size_t>(capacity));
  auto* buf = static_cast<kzStrBuf*>(kzMemFlAlloc(kRecordSize, "kzStrBuf"));
  buf->capacity = capacity;
  buf->length = 0;
  buf->text = q_alloc_string(capacity + 1);
  buf->text[0] = '\0';
  return buf;
}

char* kzStrBufText(const kzStrBuf* buf) { return buf != nullptr ? buf->text : nullptr; }

int kzStrBufLength(const kzStrBuf* buf) { return buf != nullptr ? buf->length : 0; }

kzStrBuf* kzStrBufClear(kzStrBuf* buf) {
  if (buf != nullptr) {
    buf->length = 0;
    buf->text[0] = '\0';
  }
  return buf;
}

void kzStrBufFree(kzStrBuf* buf) {
  if (buf == nullptr) return;
  qStringFree(buf->text);
  kzMemFlFree(buf, kRecordSize);
}

void kzStrBufTruncate(kzStrBuf* buf, int n) {
  if (buf == nullptr || n < 1) return;
  buf->length = n >= buf->length ? 0 : buf->length - n;
  buf->text[buf->length] = '\0';
}

void kzStrBufAppend(kzStrBuf* buf, const char* text) {
  if (buf == nullptr || text == nullptr) return;
  AppendBytes(buf, text, std::strlen(text));
}

void kzStrBufAppendN(kzStrBuf* buf, const char* text, int n) {
  if (buf == nullptr || text == nullptr || n <= 0) return;
  AppendBytes(buf, text, strnlen(text, static_cast<std::size_t>(n)));
}

void kzStrBufAppendChar(kzStrBuf* buf, int c) {
  if (buf == nullptr) return;
  if (buf->length >= buf->capacity) qStringFree(Grow(buf, static_cast<std::size_t>(buf->length) + 1));
  buf->text[buf->length++] = static_cast<char>(c);
  buf->text[buf->length] = '\0';
}

void kzStrBufAppendList(kzStrBuf* buf, const char* text, ...) {
  if (buf == nullptr) return;
  // The lengths of the first texts are kept so that each is measured once.
  constexpr int kKept = 16;
  std::size_t lengths[kKept];
  std::size_t total = 0;
  int count = 0;
  va_list args;
  va_start(args, text);
  for (const char* t = text; t != nullptr; t = va_arg(args, const char*), ++count) {
    const std::size_t n = std::strlen(t);
    if (count < kKept) lengths[count] = n;
    total += n;
  }
  va_end(args);
  const std::size_t need = static_cast<std::size_t>(buf->length) + total;
  char* old = Fits(buf, need) ? nullptr : Grow(buf, need);
  char* dst = buf->text + buf->length;
  va_start(args, text);
  count = 0;
  for (const char* t = text; t != nullptr; t = va_arg(args, const char*), ++count) {
    const std::size_t n = count < kKept ? lengths[count] : std::strlen(t);
    std::memcpy(dst, t, n);
    dst += n;
  }
  va_end(args);
  *dst = '\0';
  buf->length = static_cast<int>(need);
  if (old != nullptr) qStringFree(old);
}

void kzStrBufQuote(const char* text, kzStrBuf* buf, int flags, const char* specials) {
  if (buf == nullptr) return;
  if (text == nullptr) text = "";
  const bool shell = (flags & 2) != 0;
  const bool dollars = (flags & 1) != 0;
  const bool quote = shell && (*text == '\0' || kzStrPbrk(text, specials) != nullptr);
  if (quote) kzStrBufAppendChar(buf, '"');
  for (const char* p = text; *p != '\0'; ++p) {
    if (shell && (*p == '"' || *p == '\\'))
      kzStrBufAppendChar(buf, '\\');
    else if (dollars && *p == '$')
      kzStrBufAppendChar(buf, '$');
    kzStrBufAppendChar(buf, static_cast<unsigned char>(*p));
  }
  if (quote) kzStrBufAppendChar(buf, '"');
}

char* kzStrBufToken(const char* text, kzStrBuf* buf, const char* delims) {
  BufSink sink(buf);
  return const_cast<char*>(kzstr_internal::PlainToken(text, delims, sink));
}

char* kzStrBufQuotedToken(const char* text, kzStrBuf* buf, const char* delims) {
  BufSink sink(buf);
  return const_cast<char*>(kzstr_internal::QuotedToken(text, delims, true, sink));
}
