// Fuzzes the storage manager's wildcard matcher against a table-driven
// reference. The first byte picks the case mode and a count; the rest is a
// pattern and a text separated by the first line feed. Time stays linear.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/ascii.h"
#include "storage/core/match.h"
#include "storage/core/records.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(char p, char t, int mode) {
  if (p == '?') return true;
  if (mode & ozmFlagNOCASE) return ascii::ToUpper(p) == ascii::ToUpper(t);
  if (mode & ozmFlagUPCASE) return ascii::ToUpper(p) == t;
  if (mode & ozmFlagDNCASE) return ascii::ToLower(p) == t;
  return p == t;
}

// reach[i][j]: the first i pattern characters can take the first j text
// characters. A count succeeds once a non-star pattern character took a text
// character at position count - 1 or later.
bool Reference(const std::string& p, const std::string& t, size_t count, int mode) {
  const size_t m = p.size(), n = t.size();
  std::vector<std::vector<char>> reach(m + 1, std::vector<char>(n + 1, 0));
  reach[0][0] = 1;
  for (size_t i = 1; i <= m; ++i) {
    for (size_t j = 0; j <= n; ++j) {
      if (p[i - 1] == '*') {
        reach[i][j] = reach[i - 1][j] || (j > 0 && reach[i][j - 1]);
      } else {
        reach[i][j] = j > 0 && reach[i - 1][j - 1] && Same(p[i - 1], t[j - 1], mode);
        if (reach[i][j] && count > 0 && j >= count) return true;
      }
    }
  }
  return reach[m][n];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 600) return 0;
  static const int kModes[] = {0, ozmFlagNOCASE, ozmFlagUPCASE, ozmFlagDNCASE,
                               ozmFlagUPCASE | ozmFlagDNCASE};
  const int mode = kModes[data[0] % 5];
  const size_t count = data[0] / 5 % 12;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  rest.erase(std::strlen(rest.c_str()));
  const size_t cut = rest.find('\n');
  const std::string pattern = rest.substr(0, cut);
  const std::string text = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

  Check(ozmMatch(pattern.c_str(), text.c_str(), mode) == Reference(pattern, text, 0, mode));
  Check(ozmMatchN(pattern.c_str(), text.c_str(), static_cast<int>(count), mode) ==
        Reference(pattern, text, count, mode));
  // Null sides.
  Check(ozmMatch(pattern.c_str(), nullptr, mode) == (pattern.empty() || pattern == "*"));
  Check(ozmMatch(nullptr, text.c_str(), mode) == text.empty());
  return 0;
}
