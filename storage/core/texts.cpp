// Null-safe text helpers of the storage manager.
#include "storage/core/texts.h"

#include <cstring>

#include "runtime/ascii.h"

namespace {

template <class Fold>
int Compare(const char* a, const char* b, Fold fold) {
  if (a == b) return 0;
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  // Bytes are read as unsigned, so 0xE9 orders after 'z'; as signed char it could be negative and
  // order before.
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    const int x = fold(*p), y = fold(*q);
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}

}  // namespace

int ozmStrLen(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

int ozmStrCmp(const char* a, const char* b) {
  return Compare(a, b, [](unsigned char c) { return static_cast<int>(c); });
}

int ozmStrCaseCmp(const char* a, const char* b) {
  return Compare(a, b, [](unsigned char c) { return static_cast<int>(ascii::ToLower(c)); });
}

char* ozmStrCopy(char* buffer, const char* text) {
  if (buffer == nullptr) return nullptr;
  if (text == nullptr) {
    buffer[0] = '\0';
  } else {
    // memmove lets text and buffer overlap, and the + 1 carries the terminator along.
    std::memmove(buffer, text, std::strlen(text) + 1);
  }
  return buffer;
}

char* ozmStrNCopy(char* buffer, const char* text, int n) {
  if (buffer == nullptr) return nullptr;
  if (text == nullptr) {
    buffer[0] = '\0';
    return buffer;
  }
  // A shorter text is padded with zero bytes up to n, one of n or more characters gets no
  // terminator, and n of 0 or less leaves the buffer as it was.
  if (n > 0) std::strncpy(buffer, text, static_cast<size_t>(n));
  return buffer;
}
