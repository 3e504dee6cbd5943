// Shift-JIS texts as glyph codes of the "kanji" stroke font: the 256 single-
// byte codes first, then the double-byte characters from 256 on.
// The code buffer is process-wide (tag "kzStaticBuffer"); it grows, never
// shrinks, and its release at exit follows it when it moves.
#include <cstring>

#include "geometry/stroke_internal.h"
#include "geometry/stroke_layout.h"
#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"

namespace {

uint16_t* g_codes = nullptr;
size_t g_capacity = 0;  // entries

void ReleaseCodes(void* data) {
  if (data != g_codes) return;
  kzMemFree(g_codes);
  g_codes = nullptr;
  g_capacity = 0;
}

}  // namespace

int qvStrokeSjisIndex(int lead, int trail) {
  int row = lead < 160 ? lead - 112 : lead - 176;
  return row * 188 + trail - (trail >= 128 ? 1 : 0) - 3004;
}

uint16_t* qvStrokeToCodes(const char* text, int* count) {
  if (text == nullptr) text = "";
  size_t len = std::strlen(text);
  if (g_codes == nullptr || g_capacity < len + 2) {
    size_t grown = 2 * len + 2;
    // Beyond what an allocation can ask for: the allocator ends the process
    // as out of memory.
    size_t bytes = grown * sizeof(uint16_t);
    int request = bytes > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(bytes);
    uint16_t* old = g_codes;
    auto* moved = static_cast<uint16_t*>(kzMemRealloc(old, request, "kzStaticBuffer"));
    if (moved != old) {
      if (old != nullptr) kzOnExitCancel(ReleaseCodes, old);
      kzOnExit(ReleaseCodes, moved);
    }
    g_codes = moved;
    g_capacity = grown;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int n = 0;
  while (int code = stroke::NextCode(p)) g_codes[n++] = static_cast<uint16_t>(code);
  g_codes[n] = 0;
  if (count != nullptr) *count = n;
  return g_codes;
}

int qvStrokeHasChar(const char* text, int c) {
  if (text == nullptr || c == 0 || c < -128 || c > 255) return 0;
  return std::strchr(text, static_cast<char>(static_cast<unsigned char>(c))) != nullptr;
}

int qvStrokeKanjiProbe(const char* text) {
  if (text == nullptr) return 0;
  if ((std::strlen(text) + 1) % 4 != 0) return 0;
  return kzErrTrySwallow(KZ_ERR_ALL, [&] {
    int width = 0, height = 0;
    qvStrokeExtent(qvStrokeFontGet(QV_STROKE_KANJI), text, &width, &height);
  });
}
