// Stroke font files and the thirteen font slots.
// Invariants: a font's glyph table holds exactly `count` records whose points
// lie inside the point array; every glyph width lies in [minWidth, maxWidth];
// point coordinates are clamped to 0..127 and 0..255, so a point word always
// indexes the layout tables. A font that fails to parse is freed whole.
#include "geometry/stroke_font.h"

#include <climits>
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzformat.h"
#include "runtime/kzmem.h"
#include "runtime/kzpref.h"
#include "runtime/kzstr.h"
#include "runtime/kzvalue.h"
#include "runtime/zvfdir.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"

namespace {

constexpr const char* kSource = "kzcore";
constexpr int kFixedVersion = 300;
constexpr int kProportionalVersion = 500;

constexpr const char* kSlotNames[QV_STROKE_SLOTS] = {
    "fixed", "roman", "romani",  "romanb", "romanbi", "sf",   "script",
    "sfb",   "scriptb", "gothic", "oldeng", "kanji",  "plot",
};

struct Slots {
  bool initialised = false;
  kzPrefDB* db = nullptr;
  StrokeFont* fonts[QV_STROKE_SLOTS] = {};
};
Slots g_slots;

[[noreturn]] void Fail(const std::string& text) {
  kzErrRaiseText(kzErrClassFailed, kSource, kzSevError, text.c_str());
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A character as a message shows it.
std::string Describe(int c) {
  if (c < 0) return "end of file";
  if (c >= 33 && c <= 126) return std::string("`") + static_cast<char>(c) + "'";
  return kzFormat("character 0x%02x", c);
}

// Reads the font text with the standard scanning rules.
class Scanner {
 public:
  Scanner(const char* data, size_t size) : at_(data), end_(data + size) {}

  // "%d": skips white space; values beyond 32 bits saturate.
  bool Int(int32_t* out) {
    while (at_ < end_ && IsSpace(*at_)) ++at_;
    const char* s = at_;
    bool negative = false;
    if (s < end_ && (*s == '+' || *s == '-')) negative = *s++ == '-';
    if (s == end_ || !IsDigit(*s)) return false;
    int64_t v = 0;
    for (; s < end_ && IsDigit(*s); ++s) {
      if (v <= INT32_MAX) v = v * 10 + (*s - '0');
    }
    if (negative) v = -v;
    *out = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
    at_ = s;
    return true;
  }

  // The next character after blanks (spaces only), consumed; -1 at the end.
  int FlagAfterBlanks() {
    while (at_ < end_ && *at_ == ' ') ++at_;
    if (at_ == end_) return -1;
    return static_cast<unsigned char>(*at_++);
  }

 private:
  const char* at_;
  const char* end_;
};

// The arrays of a font being read; grown as glyphs arrive so that memory
// follows the file, not the counts its header claims.
struct Building {
  StrokeGlyph* glyphs = nullptr;
  int glyphCapacity = 0;
  uint16_t* points = nullptr;
  int pointCapacity = 0;

  void Release() {
    kzMemFree(glyphs);
    kzMemFree(points);
    glyphs = nullptr;
    points = nullptr;
  }
};

// Capacity for `needed` elements, doubling from 64 up to `limit`.
int Grow(int capacity, int needed, int limit) {
  int64_t grown = capacity < 64 ? 64 : static_cast<int64_t>(capacity) * 2;
  if (grown < needed) grown = needed;
  return static_cast<int>(grown > limit ? limit : grown);
}

// Bytes of `count` elements as an allocation request; a size no request can
// ask for gives -1, which the allocator ends as out of memory.
int Bytes(int count, size_t size) {
  int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(size);
  return bytes > INT_MAX ? -1 : static_cast<int>(bytes);
}

// Reads glyph `index` of `glyphCount` into b and the font's box and widths.
void ReadGlyph(Scanner& in, int version, int32_t maxPoints, int32_t glyphCount, int index,
               int32_t* running, Building& b, StrokeFont* font, bool* anyPoint) {
  int32_t count = 0;
  if (!in.Int(&count) || count < 0 || count > 255)
    Fail("Error parsing stroke font character num_points");
  int32_t width = 0;
  if (version == kProportionalVersion && (!in.Int(&width) || width < 0 || width > 255))
    Fail("Error parsing stroke font character width");

  if (index >= b.glyphCapacity) {
    b.glyphCapacity = Grow(b.glyphCapacity, index + 1, glyphCount);
    b.glyphs = static_cast<StrokeGlyph*>(
        kzMemRealloc(b.glyphs, Bytes(b.glyphCapacity, sizeof(StrokeGlyph)),
                     "Font characters"));
  }
  b.glyphs[index] = {*running, static_cast<uint8_t>(count), static_cast<uint8_t>(width)};
  if (version == kProportionalVersion) {
    if (index == 0 || width < font->minWidth) font->minWidth = width;
    if (index == 0 || width > font->maxWidth) font->maxWidth = width;
  }
  if (static_cast<int64_t>(*running) + count > maxPoints)
    Fail("Insufficient max_points specified in stroke file");
  if (*running + count > b.pointCapacity) {
    b.pointCapacity = Grow(b.pointCapacity, *running + count, maxPoints);
    b.points = static_cast<uint16_t*>(
        kzMemRealloc(b.points, Bytes(b.pointCapacity, sizeof(uint16_t)),
                     "Font points"));
  }

  for (int k = 0; k < count; ++k) {
    int flag = in.FlagAfterBlanks();
    if (flag != 'm' && flag != 'd')
      Fail("Invalid stroke font point flag: expected `m' or `d', found " + Describe(flag));
    int32_t x = 0, y = 0;
    if (!in.Int(&x) || !in.Int(&y)) Fail("Error parsing stroke font character point");
    x = x < 0 ? 0 : (x > 127 ? 127 : x);
    y = y < 0 ? 0 : (y > 255 ? 255 : y);
    if (!*anyPoint) {
      qvBoxSet(&font->box, x, y, x, y);
      *anyPoint = true;
    } else {
      qvBox p = {x, y, x, y};
      qvBoxUnion(&font->box, &p, &font->box);
    }
    b.points[*running + k] = static_cast<uint16_t>((y * 128 + x) * 2 + (flag == 'd'));
  }
  *running += count;
}

// The byte a glyph number stands for in messages ("`%c'"); bytes that would
// break the message text are shown as '?'.
int GlyphChar(int index) {
  int c = index & 0xFF;
  return c >= 32 && c <= 126 ? c : '?';
}

// Declares any of the slot options the database does not have yet (the
// database may outlive a clean-up when someone else holds it).
void DeclareOptions(kzPrefDB* db) {
  bool present[QV_STROKE_SLOTS] = {};
  kzPrefWalk(
      db,
      [](void* user, kzPrefDB*, const char*, const char* key, const char*, kzValueType*,
         kzValue, kzValue, int) -> int {
        auto* seen = static_cast<bool*>(user);
        for (int i = 0; i < QV_STROKE_SLOTS; ++i) {
          if (key != nullptr && kzStrCaseEqu(key, kSlotNames[i])) seen[i] = true;
        }
        return 1;
      },
      present, 0);
  for (int i = 0; i < QV_STROKE_SLOTS; ++i) {
    if (present[i]) continue;
    std::string file = std::string(kSlotNames[i]) + ".stk";
    if (i == 0) {
      if (const char* slash = os::GetEnv("KZ_SLASHFONT")) file = slash;
    }
    std::string help = std::string("File of the stroke font \"") + kSlotNames[i] + "\"";
    kzPrefAdd(db, kSlotNames[i], &kzStringVT, help.c_str(), kzValueStr(file.c_str()));
  }
}

}  // namespace

// ---- Fonts ----

StrokeFont* qvStrokeFontParse(const char* path, const char* data, size_t size) {
  if (path == nullptr) path = "";
  // Text-mode reading: CR LF is one line feed.
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
    text += data[i];
  }
  Scanner in(text.data(), text.size());

  int32_t header[5] = {};
  for (int32_t& field : header) {
    if (!in.Int(&field)) Fail(std::string(path) + ": Could not parse stroke font file header");
  }
  const int32_t version = header[0], maxPoints = header[3], glyphCount = header[4];
  if (version != kFixedVersion && version != kProportionalVersion) {
    Fail(kzFormat("%s: Stroke font version mismatch, %d != %d or %d\n", path, version,
                  kFixedVersion, kProportionalVersion));
  }
  if (maxPoints < 0 || glyphCount < 0)
    Fail(std::string(path) + ": Could not parse stroke font file header");

  auto* font = static_cast<StrokeFont*>(kzMemFlAlloc(sizeof(StrokeFont), "Stroke Font"));
  *font = StrokeFont{};
  font->proportional = version == kProportionalVersion;
  Building b;
  int32_t running = 0;
  bool anyPoint = false;
  int index = 0;
  kzErrCatch frame(kzErrClassFailed);
  bool read = frame.Run([&] {
    for (; index < glyphCount; ++index)
      ReadGlyph(in, version, maxPoints, glyphCount, index, &running, b, font, &anyPoint);
  });
  if (!read) {
    b.Release();
    kzMemFlFree(font, sizeof(StrokeFont));
    Fail(kzFormat("%s: Character #%d, `%c'", path, index, GlyphChar(index)));
  }
  font->count = glyphCount;
  font->glyphs = b.glyphs;
  font->points = b.points;
  return font;
}

StrokeFont* qvStrokeFontLoad(const char* path) {
  if (path == nullptr) path = "";
  FILE* stream = zvFopen(path, "r");
  if (stream == nullptr) Fail(std::string("Unable to open stroke font file `") + path + "'");
  std::string data;
  char chunk[8192];
  for (;;) {
    size_t n = zvFread(chunk, 1, sizeof chunk, stream);
    if (n == 0) break;
    data.append(chunk, n);
  }
  zvFclose(stream);
  return qvStrokeFontParse(path, data.data(), data.size());
}

void qvStrokeFontFree(StrokeFont* font) {
  if (font == nullptr) return;
  kzMemFree(font->glyphs);
  kzMemFree(font->points);
  kzMemFlFree(font, sizeof(StrokeFont));
}

int qvStrokeFontIsProportional(const StrokeFont* font) {
  return font != nullptr && font->proportional;
}

// ---- Slots ----

void qvStrokeInit(void) {
  if (g_slots.initialised) return;
  kzPrefDB* db = kzPrefDBGet("stroke");
  DeclareOptions(db);
  g_slots.db = db;
  g_slots.initialised = true;
  kzOnExitNoArg(qvStrokeExit);
}

void qvStrokeExit(void) {
  for (StrokeFont*& font : g_slots.fonts) {
    qvStrokeFontFree(font);
    font = nullptr;
  }
  if (g_slots.db != nullptr) kzPrefDBRelease(g_slots.db);
  g_slots.db = nullptr;
  g_slots.initialised = false;
}

const char* qvStrokeFontName(int index) {
  return index >= 0 && index < QV_STROKE_SLOTS ? kSlotNames[index] : nullptr;
}

StrokeFont* qvStrokeFontGet(int index) {
  qvStrokeInit();
  if (index < 0 || index >= QV_STROKE_SLOTS) return nullptr;
  if (g_slots.fonts[index] != nullptr) return g_slots.fonts[index];
  const char* file = kzValueToStr(kzPrefGet(g_slots.db, kSlotNames[index]));
  if (file == nullptr) file = "";
  char found[ZV_PATH_MAX] = {};
  if (zvFdirFindFile(file, found) != ZV_OK) Fail(std::string("Cannot find font file: ") + file);
  g_slots.fonts[index] = qvStrokeFontLoad(found);
  return g_slots.fonts[index];
}

StrokeFont* qvStrokeFontReload(int index) {
  qvStrokeInit();
  if (index < 0 || index >= QV_STROKE_SLOTS) return nullptr;
  qvStrokeFontFree(g_slots.fonts[index]);
  g_slots.fonts[index] = nullptr;
  return qvStrokeFontGet(index);
}

int qvStrokeFontIndex(const StrokeFont* font) {
  if (font == nullptr) return -1;
  for (int i = 0; i < QV_STROKE_SLOTS; ++i) {
    if (g_slots.fonts[i] == font) return i;
  }
  return -1;
}
