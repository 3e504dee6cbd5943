// Fuzzes path composition and splitting of the storage manager. The input is
// split at line feeds into a directory, a name and an extension, and is also
// split as one path. Outputs stay within their buffers, composing then
// splitting gives the parts back, and the small text tools keep their word.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/objects/paths.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Fits(const char* s, size_t size) { return std::strlen(s) < size; }

std::string Part(const std::string& text, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = text.find('\n', start);
    if (start == std::string::npos) return std::string();
    ++start;
  }
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input.erase(std::strlen(input.c_str()));
  const std::string dir = Part(input, 0), name = Part(input, 1), ext = Part(input, 2);

  // Composing: the parts in order, one separator, null past the limit.
  const char* composed = ozmComposePath(dir.c_str(), name.c_str(), ext.c_str(), 0);
  Check(composed != nullptr);
  const std::string path = composed;
  Check(path.size() >= dir.size() + name.size() + ext.size());
  Check(path.compare(0, dir.size(), dir) == 0);
  Check(ozmComposePath(dir.c_str(), name.c_str(), ext.c_str(), 16001) == nullptr);
  Check(ozmJoinPath(dir.c_str(), ext.c_str(), name.c_str(), nullptr, 0) != nullptr);

  // Splitting stays within its buffers, for the input and the composed path.
  for (const std::string& p : {input, path}) {
    char d[ZV_PATH_MAX], f[OZM_SPLIT_FILE_SIZE], n[ZV_PATH_MAX], e[ZV_PATH_MAX];
    int version = -1;
    Check(ozmSplitPath(p.c_str(), d, f) == 0);
    Check(Fits(d, sizeof d) && Fits(f, sizeof f));
    Check(ozmSplitRefPath(p.c_str(), d, n, e, &version) == 0);
    Check(Fits(d, sizeof d) && Fits(n, sizeof n) && Fits(e, sizeof e));
  }

  // A plain name and extension under a plain directory split back as given.
  const bool plain = !dir.empty() && dir.size() < 100 && !name.empty() && name.size() < 30 &&
                     ext.size() < 30 && dir.find_first_of("/:") == std::string::npos &&
                     dir.back() != '\\' && name.find_first_of("\\/:.()") == std::string::npos &&
                     ext.find_first_of("\\/:.()") == std::string::npos &&
                     input.find_first_of(" \t\v\f\r\"") == std::string::npos;
  if (plain) {
    char d[ZV_PATH_MAX], n[ZV_PATH_MAX], e[ZV_PATH_MAX];
    int version = -1;
    ozmSplitRefPath(path.c_str(), d, n, e, &version);
    Check(name == n && ext == e && version == 0);
  }

  std::string text = input;
  const size_t before = text.size();
  const int status = ozmStripBrackets(text.data(), before ? input[0] : '(');
  Check(status == 0 || status == 1 || status == 12);
  Check(std::strlen(text.c_str()) + (status == 0 && before ? 2 : 0) == before);
  ozmIsDotPath(input.c_str());
  std::string clean = input;
  if (ozmCleanPath(clean.data()) == 0) Check(std::strlen(clean.c_str()) <= input.size());
  return 0;
}
