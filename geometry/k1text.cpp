// The "K1:" text encoding.
// Each direction owns one process-wide buffer (tag "kzStaticBuffer") that
// grows and never shrinks; it is registered for release at exit, and the
// registration follows the buffer when a reallocation moves it. An argument
// that lies in the function's own buffer is copied before the buffer grows.
#include "geometry/k1text.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"

namespace {

struct StaticBuffer {
  char* data = nullptr;
  size_t size = 0;
};

StaticBuffer encode_buffer;
StaticBuffer decode_buffer;

// Exit clean-up: frees the buffer and forgets it, so a later call starts anew.
void ReleaseBuffer(void* data) {
  for (StaticBuffer* b : {&encode_buffer, &decode_buffer}) {
    if (b->data == data) {
      kzMemFree(b->data);
      b->data = nullptr;
      b->size = 0;
    }
  }
}

// Grows b to `grown` bytes when it holds fewer than `needed`.
void Reserve(StaticBuffer* b, size_t needed, size_t grown) {
  if (b->data != nullptr && b->size >= needed) return;
  // Sizes beyond what an allocation can ask for cannot be satisfied: the
  // allocator ends the process as out of memory.
  int request = grown > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(grown);
  char* old = b->data;
  char* moved = static_cast<char*>(kzMemRealloc(old, request, "kzStaticBuffer"));
  if (moved != old) {
    if (old != nullptr) kzOnExitCancel(ReleaseBuffer, old);
    kzOnExit(ReleaseBuffer, moved);
  }
  b->data = moved;
  b->size = grown;
}

bool Inside(const StaticBuffer& b, const char* p) {
  auto a = reinterpret_cast<uintptr_t>(p), lo = reinterpret_cast<uintptr_t>(b.data);
  return b.data != nullptr && a >= lo && a < lo + b.size;
}

}  // namespace

const char* kzStrEncode(const char* text) {
  std::string own;
  if (Inside(encode_buffer, text)) text = (own = text).c_str();
  size_t len = std::strlen(text);
  size_t groups = len / 3 + 1;
  Reserve(&encode_buffer, 4 * groups + 4, 8 * groups + 8);
  char* out = encode_buffer.data;
  if (len == 0) {
    out[0] = '\0';
    return out;
  }
  std::memcpy(out, "K1:", 3);
  out += 3;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  auto put = [&out](uint32_t v) {
    *out++ = static_cast<char>(((v >> 18) & 63) + 33);
    *out++ = static_cast<char>(((v >> 12) & 63) + 33);
    *out++ = static_cast<char>(((v >> 6) & 63) + 33);
    *out++ = static_cast<char>((v & 63) + 33);
  };
  // Whole groups of the text, then the last group with the terminating zero
  // and zero padding (len / 3 whole groups leave 0 to 2 bytes for it).
  const size_t whole = len / 3;
  for (size_t i = 0; i < whole; ++i, in += 3)
    put(uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2]);
  const size_t rest = len - 3 * whole;
  put((rest > 0 ? uint32_t{in[0]} << 16 : 0u) | (rest > 1 ? uint32_t{in[1]} << 8 : 0u));
  *out = '\0';
  return encode_buffer.data;
}

const char* kzStrDecode(const char* encoded) {
  std::string own;
  if (Inside(decode_buffer, encoded)) encoded = (own = encoded).c_str();
  size_t len = std::strlen(encoded);
  size_t groups = len >= 3 ? (len - 3) / 4 : 0;
  Reserve(&decode_buffer, 3 * groups + 1, 2 * (3 * groups + 1));
  char* out = decode_buffer.data;
  if (len == 0) {
    out[0] = '\0';
    return out;
  }
  if (std::strncmp(encoded, "K1:", 3) != 0) {
    std::string message = std::string("Invalid string encoding prefix: ") + encoded;
    kzErrRaiseText(kzErrClassFailed, "kzcore", kzSevError, message.c_str());
  }
  const auto* in = reinterpret_cast<const unsigned char*>(encoded) + 3;
  for (size_t i = 0; i < groups; ++i, in += 4) {
    // Characters are not checked: one outside '!'..'`' spills into the
    // neighbouring bits, with 32-bit wrap-around.
    uint32_t v = ((uint32_t{in[0]} - 33) << 18) + ((uint32_t{in[1]} - 33) << 12) +
                 ((uint32_t{in[2]} - 33) << 6) + (uint32_t{in[3]} - 33);
    *out++ = static_cast<char>((v >> 16) & 255);
    *out++ = static_cast<char>((v >> 8) & 255);
    *out++ = static_cast<char>(v & 255);
  }
  *out = '\0';
  return decode_buffer.data;
}
