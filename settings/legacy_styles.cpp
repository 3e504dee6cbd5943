// The legacy palette-index table and its line reader. Numbers are read as
// sscanf's %d would, but without undefined behaviour: a value beyond the int
// range reads as the nearest limit, and styles keep their low bits only.
#include "settings/legacy_styles.h"

#include "runtime/ascii.h"
#include "settings/string_convert.h"

namespace Qrl::LegacyStyles {

namespace {

bool IsDigitAt(const char* p, const char* e) { return p < e && ascii::IsDigit(static_cast<unsigned char>(*p)); }

// Up to three ints as "%d %d %d" reads them; the count read.
int ScanInts(const char* p, const char* e, int (&out)[3]) {
  int n = 0;
  for (; n < 3; ++n) {
    while (p < e && ascii::IsSpace(static_cast<unsigned char>(*p))) ++p;
    const char* q = p;
    if (q < e && (*q == '+' || *q == '-')) ++q;
    if (!IsDigitAt(q, e)) break;
    while (IsDigitAt(q, e)) ++q;
    out[n] = String2Int(std::string(p, q));
    p = q;
  }
  return n;
}

}  // namespace

std::map<std::string, layer_info> BuildDefaultObjectIndices() {
  struct Row {
    const char* name;
    int palette, fill, line;
  };
  static constexpr Row kRows[] = {{"NET", 12, 1, 0},   {"COMPONENT", 15, 0, 0}, {"ATTRIBUTE", 14, 0, 0},
                                  {"LABEL", 15, 0, 0}, {"PIN", 3, 0, 0},        {"BOX", 2, 0, 0},
                                  {"LINE", 2, 0, 0},   {"CIRCLE", 2, 0, 0},     {"ARC", 2, 0, 0},
                                  {"TEXT", 10, 0, 0}};
  std::map<std::string, layer_info> table;
  for (const Row& r : kRows) {
    layer_info& info = table[r.name];
    info.color = r.palette;
    info.fill_style = static_cast<uint32_t>(r.fill);
    info.line_style = static_cast<uint32_t>(r.line);
  }
  return table;
}

bool Read(std::string_view text, std::map<std::string, layer_info>& table) {
  size_t matches = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    for (auto& [kind, info] : table) {
      if (line.substr(0, kind.size()) != kind) continue;
      int v[3] = {0, 0, 0};
      int n = ScanInts(line.data() + kind.size(), line.data() + line.size(), v);
      if (n >= 1) info.color = v[0];
      if (n >= 2) info.fill_style = static_cast<uint32_t>(v[1]) & 0x1f;
      if (n >= 3) info.line_style = static_cast<uint32_t>(v[2]) & 0x7;
      if (++matches == table.size()) return true;
    }
  }
  return false;
}

}  // namespace Qrl::LegacyStyles
