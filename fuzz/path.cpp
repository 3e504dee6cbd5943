// Fuzzes the path grammar: split, compose, clean, full paths, appending and the
// name fixers on arbitrary text. Outputs must stay within their buffers and
// the operations must agree with each other (a split composes again, cleaning
// is idempotent and so is making full, unless blanks stand next to a separator
// or a dot, which composing trims; a fixed name is valid).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/zvpath.h"
#include "runtime/zvstream.h"

namespace {

void Fail(int line) {
  std::fprintf(stderr, "path fuzz: check on line %d failed\n", line);
  std::abort();
}
#define Check(ok) ((ok) ? (void)0 : Fail(__LINE__))

bool Fits(const char* s) { return std::strlen(s) <= 255; }

bool Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Composing trims the parts of a path (the name before and after its last
// dot), so a path with blanks next to a separator or a dot may change when a
// full path is made full again.
bool BlankAtPartEdge(const char* path) {
  for (const char* p = path; *p; ++p) {
    if (!Blank(*p)) continue;
    const char before = p == path ? '\\' : p[-1];
    const char after = p[1] == '\0' ? '\\' : p[1];
    if (before == '\\' || before == '.' || after == '\\' || after == '.') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::strlen(text.c_str()));  // up to the first NUL
  const char* path = text.c_str();
  const bool url = zvIsUrl(path) != 0;

  // Split, then compose the parts again.
  char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], base[ZV_PATH_MAX], ext[ZV_PATH_MAX];
  char out[ZV_PATH_MAX];
  if (zvPathSplit(path, drive, dir, base, ext) == 0) {
    Check(Fits(drive) && Fits(dir) && Fits(base) && Fits(ext));
    if (!url) {
      Check(std::strlen(drive) <= 1);
      Check(zvPathCompose(out, drive, dir, base, ext) == 0);
      Check(std::strlen(out) <= std::strlen(path));
    }
    char name[ZV_PATH_MAX];
    Check(zvPathSplitFile(path, nullptr, nullptr, name) == 0 && Fits(name));
  } else {
    Check(std::strlen(path) > 254);
  }

  // Cleaning: no doubled separator after the first position, no "/", idempotent.
  char clean[ZV_PATH_MAX], again[ZV_PATH_MAX];
  if (zvPathClean(path, clean) == 0) {
    Check(std::strlen(clean) < 255);
    if (!url) {
      Check(std::strchr(clean, '/') == nullptr);
      Check(clean[0] == '\0' || std::strstr(clean + 1, "\\\\") == nullptr);
      Check(zvPathClean(clean, again) == 0 && std::strcmp(clean, again) == 0);
    }
  }

  // Full paths: within 255 characters, rooted, stable when made full again.
  char full[ZV_PATH_MAX] = "";
  if (zvPathFull(path, full) == 0) {
    Check(Fits(full));
    if (!url) {
      const bool drive_path = full[0] != '\0' && full[1] == ':';
      Check(full[0] == '\\' || drive_path);
      const bool network = full[0] == '\\' && full[1] == '\\';
      if (!network) {
        Check(std::strstr(full, "\\.\\") == nullptr && std::strstr(full, "\\..\\") == nullptr);
        char twice[ZV_PATH_MAX];
        Check(zvPathFull(full, twice) == 0);
        Check(BlankAtPartEdge(full) || std::strcmp(full, twice) == 0);
      }
    }
  }
  char cached[ZV_PATH_MAX];
  if (std::strlen(path) < ZV_PATH_MAX) {
    std::strcpy(cached, path);
    if (zvPathFullCached(cached) == 0) Check(Fits(cached));
  }

  // Appending a subdirectory: the split's directory under the name.
  if (std::strlen(base) < ZV_PATH_MAX && zvPathSplit(path, nullptr, dir, base, nullptr) == 0) {
    std::strcpy(out, base);
    if (zvPathAppendDir(out, dir) == 0) Check(Fits(out));
  }

  // A fixed name or extension is valid.
  if (!text.empty() && text.size() <= 255) {
    std::string fixed = text;
    Check(zvPathNameFix(fixed.data()) == 0 && zvPathNameValid(fixed.c_str()) == 1);
  }
  return 0;
}
