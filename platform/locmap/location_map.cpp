// The location-map stand-in: roots registered, read from a map file, or
// taken from the environment.
#include "platform/locmap/location_map.h"

#include <cstring>
#include <map>

#include "os/os.h"
#include "runtime/ascii.h"

namespace {

// Translates "$NAME\rest" into a real path and back over one process-wide Map that the file
// parser, the lookups and the exported functions share. Names are folded to upper case before they
// serve as keys, so the tables line up key by key while the spelling for output is held apart.
// Hard resolves a name through Lookup, which can fall back on the environment; Soft searches just
// the two stored tables for the longest root. The C functions fit the result into the caller's
// buffer through Answer. Map-file roots appear after InitLocationMap, registrations work without
// it.
std::string Fold(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = ascii::ToUpper(c);
  return out;
}

// A root in the engine's grammar without a trailing "\".
std::string Root(std::string path) {
  // Slashes turn first so that trailing "/" is cut too: "/srv/parts//" becomes "\srv\parts". A
  // lone "\" stays.
  for (char& c : path)
    if (c == '/') c = '\\';
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

struct Map {
  std::string directory;
  // Tells "never started" from "started with an empty directory", which look alike in the
  // directory field.
  bool started = false;
  std::map<std::string, std::string> registered;  // folded name -> root
  std::map<std::string, std::string> mapped;      // from the map file
  std::map<std::string, std::string> spelled;     // folded name -> name as given
};

Map& State() {
  static auto* map = new Map();  // never destroyed
  return *map;
}

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  return text.substr(b, e - b);
}

void ReadMapFile(Map& m) {
  // Cleared before the read, so a directory without a map file leaves no roots of the previous
  // one.
  m.mapped.clear();
  std::string dir = m.directory;
  // An empty directory gets no separator, which keeps the file name relative.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  std::string text;
  if (!os::ReadFile(dir + "locations.map", text)) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    // The split is at the first "=", so the path itself may contain more of them.
    const std::string name = Trim(line.substr(0, eq));
    const std::string root = Trim(line.substr(eq + 1));
    if (name.empty() || root.empty()) continue;
    m.mapped[Fold(name)] = Root(root);
    // Unlike the root above, the first spelling wins: "Parts=a" then "PARTS=b" gives root b,
    // written "Parts".
    m.spelled.emplace(Fold(name), name);
  }
}

// The root of a name, or false when it has none.
bool Lookup(const std::string& name, std::string& root) {
  Map& m = State();
  const std::string key = Fold(name);
  if (auto it = m.registered.find(key); it != m.registered.end()) {
    root = it->second;
    return true;
  }
  if (auto it = m.mapped.find(key); it != m.mapped.end()) {
    root = it->second;
    return true;
  }
  const char* value = os::GetEnv(name.c_str());
  if (value == nullptr || *value == '\0') return false;
  root = Root(value);
  return true;
}

int Answer(const std::string& text, bool found, char* out, int size) {
  if (out == nullptr || size <= 0) return 0;
  out[0] = '\0';
  // The terminator needs room as well: 7 characters take a size of 8.
  if (!found || text.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// The boundary test keeps root "\srv\part" from claiming "\srv\parts\a"; a root that itself ends
// in "\" has its boundary inside.
bool PrefixAt(const std::string& path, const std::string& root) {
  if (root.empty() || path.size() < root.size()) return false;
  if (Fold(path.substr(0, root.size())) != Fold(root)) return false;
  return path.size() == root.size() || path[root.size()] == '\\' || root.back() == '\\';
}

}  // namespace

int InitLocationMap(const char* directory, int) {
  Map& m = State();
  const std::string dir = directory != nullptr ? directory : "";
  // The file is not read again here, so edits to it show only after Reset or a change of
  // directory.
  if (m.started && dir == m.directory) return 1;
  m.directory = dir;
  m.started = true;
  ReadMapFile(m);
  return 1;
}

namespace {

std::string Hard(const char* logical) {
  if (logical == nullptr || logical[0] != '$') return "";
  std::string text = logical + 1;
  for (char& c : text)
    if (c == '/') c = '\\';
  // For "$parts/a.dat" the cut is 5: the name is "parts" and "\a.dat" is appended to its root.
  // Without a separator the name is the whole text.
  const size_t cut = text.find('\\');
  const std::string name = text.substr(0, cut);
  std::string root;
  if (name.empty() || !Lookup(name, root)) return "";
  if (cut != std::string::npos) root += text.substr(cut);
  return root;
}

std::string Soft(const char* real) {
  if (real == nullptr) return "";
  std::string path = real;
  for (char& c : path)
    if (c == '/') c = '\\';
  Map& m = State();
  const std::string* bestName = nullptr;
  size_t bestLength = 0;
  // A mapped root is passed over when its name is also registered, since Hard would resolve that
  // name to the other root. Equal lengths keep the first find, so registrations win.
  for (const auto* roots : {&m.registered, &m.mapped})
    for (const auto& [key, root] : *roots)
      if (root.size() > bestLength && PrefixAt(path, root) &&
          (roots == &m.registered || m.registered.count(key) == 0)) {
        bestName = &m.spelled[key];
        bestLength = root.size();
      }
  if (bestName == nullptr) return "";
  const std::string rest = path.substr(bestLength);
  std::string soft = "$";
  soft += *bestName;
  // Needed when the root ends in "\": root "\" leaves "a.dat" of "\a.dat", and the separator must
  // be put back.
  if (!rest.empty() && rest[0] != '\\') soft += '\\';
  return soft += rest;
}

}  // namespace

int GetHardName(const char* logical, char* out, int size) {
  const std::string hard = Hard(logical);
  return Answer(hard, !hard.empty(), out, size);
}

int GetSoftName(const char* real, char* out, int size) {
  const std::string soft = Soft(real);
  return Answer(soft, !soft.empty(), out, size);
}

namespace Qrl::LocationMap {

std::string Directory() { return State().directory; }

std::string HardName(const std::string& logical) { return Hard(logical.c_str()); }

std::string SoftName(const std::string& real) { return Soft(real.c_str()); }

void Register(const std::string& name, const std::string& root) {
  Map& m = State();
  if (name.empty()) return;
  if (root.empty()) {
    // The spelling stays, because a map-file root of the same name may still need it in Soft.
    m.registered.erase(Fold(name));
    return;
  }
  m.registered[Fold(name)] = Root(root);
  m.spelled[Fold(name)] = name;
}

void Reset() {
  Map& m = State();
  m.registered.clear();
  m.mapped.clear();
  m.spelled.clear();
  m.directory.clear();
  // Makes the next InitLocationMap read the file even for the same directory.
  m.started = false;
}

}  // namespace Qrl::LocationMap
