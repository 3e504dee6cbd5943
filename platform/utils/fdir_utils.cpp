// The settings' directory search list, computed from the working directory,
// FDIR and ZRB_HOME at each call (nothing is cached here).
#include "platform/utils/fdir_utils.h"

#include "os/os.h"
#include "runtime/ascii.h"

namespace Qrl::FdirUtils {

namespace {

std::string WithSeparator(std::string p, char from, char to) {
  for (char& c : p) {
    if (c == from) c = to;
  }
  return p;
}

// Keeps a lone separator, so a root "\" does not become empty.
std::string StripTrailing(std::string p, char sep) {
  while (p.size() > 1 && p.back() == sep) p.pop_back();
  return p;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && ascii::IsSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && ascii::IsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Comparison key of a directory: lower case, "/" separators, no trailing "/".
std::string Key(const std::string& dir) {
  std::string k = StripTrailing(WithSeparator(dir, '\\', '/'), '/');
  for (char& c : k) c = ascii::ToLower(c);
  return k;
}

// Order of the result: the start directory, the new FDIR entries in their given order, then the
// install directory.
bool Fill(std::vector<std::string>& fdirs, const std::string& path) {
  fdirs.clear();
  std::string first = path.empty() ? os::GetCwd() : path;
  if (first.empty()) return false;
  first = StripTrailing(WithSeparator(first, '/', '\\'), '\\');

  const char* home = os::GetEnv("ZRB_HOME");
  // Stays empty when ZRB_HOME is unset or empty, which decides the result at the end.
  std::string install = home ? Key(home) : std::string();

  // Holds the key of each directory listed so far, so that "C:\Work\" and "c:/work" count as one;
  // the list itself keeps the first spelling, with "\" separators.
  std::vector<std::string> keys{Key(first)};
  fdirs.push_back(first);
  if (const char* fdir = os::GetEnv("FDIR")) {
    std::string list = fdir;
    size_t start = 0;
    // The last entry sets start to size + 1, which ends the loop; an empty piece after a final ";"
    // is skipped.
    while (start <= list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      std::string dir = Trim(list.substr(start, end - start));
      start = end + 1;
      if (dir.empty()) continue;
      dir = StripTrailing(WithSeparator(dir, '/', '\\'), '\\');
      std::string key = Key(dir);
      // An FDIR entry naming the install directory is left out here, so that it cannot come ahead
      // of its place at the end.
      bool seen = key == install;
      for (const std::string& k : keys) seen = seen || k == key;
      if (seen) continue;
      keys.push_back(key);
      fdirs.push_back(dir);
    }
  }
  // False here still leaves the start directory and the FDIR entries in fdirs, unlike the early
  // return, which leaves it empty.
  if (install.empty()) return false;
  // Appended in key form, lower case with "/" separators, unless it is already the start
  // directory.
  if (install != keys.front()) fdirs.push_back(install);
  return true;
}

}  // namespace

bool GetFDIRs(std::vector<std::string>& fdirs) { return Fill(fdirs, std::string()); }

bool GetFDIRs(std::vector<std::string>& fdirs, const std::string& path) { return Fill(fdirs, path); }

}  // namespace Qrl::FdirUtils
