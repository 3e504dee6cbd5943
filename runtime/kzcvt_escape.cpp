// Backslash escapes: reading escaped (optionally quoted) texts and writing
// texts with their control characters and non-ASCII bytes escaped.
//
// Bounded forms never write past size bytes and always end the text when size
// is positive; the buffer forms have no limit. The mode word is only stored.
#include <cstdio>
#include <cstring>

#include "runtime/kzcvt.h"
#include "runtime/kzstr.h"

namespace {

int g_escMode = 1;

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Reads from p to the closing character `close` (0: to the end of the text),
// resolving escapes, and hands each character to put. Returns the position
// behind the closing character, the end of an unclosed text when close is 0,
// or null when a closing character was required but not found.
template <typename Put>
const char* Unescape(const char* p, char close, Put put) {
  while (*p) {
    if (close && *p == close) return p + 1;
    char c = *p++;
    if (c == '\\') {
      if (!*p) break;
      const char e = *p++;
      if (e == '\n') continue;  // continued line
      if (IsOctal(e)) {
        int value = e - '0';
        for (int i = 0; i < 2 && IsOctal(*p); ++i) value = value * 8 + (*p++ - '0');
        c = static_cast<char>(value & 0xFF);
      } else {
        switch (e) {
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'v': c = '\v'; break;
          default: c = e; break;
        }
      }
    }
    put(c);
  }
  return close ? nullptr : p;
}

// The escaped form of one byte, terminated, in item (at least 5 bytes).
void EscapeItem(unsigned char c, char* item) {
  const char* simple = nullptr;
  switch (c) {
    case '\b': simple = "\\b"; break;
    case '\t': simple = "\\t"; break;
    case '\n': simple = "\\n"; break;
    case '\v': simple = "\\v"; break;
    case '\f': simple = "\\f"; break;
    case '\r': simple = "\\r"; break;
    case '"': simple = "\\\""; break;
    case '\\': simple = "\\\\"; break;
    default: break;
  }
  if (simple) {
    std::strcpy(item, simple);
  } else if (c < 32 || c >= 127) {
    item[0] = '\\';
    item[1] = static_cast<char>('0' + (c >> 6));
    item[2] = static_cast<char>('0' + ((c >> 3) & 7));
    item[3] = static_cast<char>('0' + (c & 7));
    item[4] = '\0';
  } else {
    item[0] = static_cast<char>(c);
    item[1] = '\0';
  }
}

}  // namespace

const char* kzEscParse(const char* text, char* out, int size, int startDelim, int quote) {
  int n = 0;
  auto put = [&](char c) {
    if (n < size - 1) out[n++] = c;
  };
  const char* result = nullptr;
  if (text) {
    const char* p = text;
    char close = 0;
    bool start = true;
    if (startDelim) {
      p = std::strchr(text, static_cast<char>(startDelim));
      if (p) ++p;
      else start = false;
      close = static_cast<char>(startDelim);
    } else if (quote) {
      close = static_cast<char>(quote);
    } else if (*p == '\'' || *p == '"') {
      close = *p++;
    }
    if (start) result = Unescape(p, close, put);
  }
  if (size > 0) out[n] = '\0';
  return result;
}

kzStrBuf* kzEscParseBuf(const char* text) {
  kzStrBuf* buf = kzStrBufNew(text ? static_cast<int>(std::strlen(text)) : 0);
  if (text) Unescape(text, 0, [buf](char c) { kzStrBufAppendChar(buf, static_cast<unsigned char>(c)); });
  return buf;
}

char* kzEscPrint(const char* text, char* out, int size) {
  if (size <= 0) return out;
  int n = 0;
  char item[5];
  for (const char* p = text ? text : ""; *p; ++p) {
    EscapeItem(static_cast<unsigned char>(*p), item);
    const int length = static_cast<int>(std::strlen(item));
    if (n + length > size - 1) break;
    std::memcpy(out + n, item, length);
    n += length;
  }
  out[n] = '\0';
  return out;
}

kzStrBuf* kzEscPrintBuf(const char* text) {
  kzStrBuf* buf = kzStrBufNew(text ? static_cast<int>(std::strlen(text)) : 0);
  char item[5];
  for (const char* p = text ? text : ""; *p; ++p) {
    EscapeItem(static_cast<unsigned char>(*p), item);
    kzStrBufAppend(buf, item);
  }
  return buf;
}

int kzEscSetMode(int mode) {
  if (mode != 1 && mode != 2) return 0;
  g_escMode = mode;
  return 1;
}

int kzEscGetMode(void) { return g_escMode; }
