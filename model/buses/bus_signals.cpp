// Signal names of buses. The bracket style comes from the host's project data
// on every call unless a store has switched the cache on. Bundle expansion
// keeps a stack of the bundles being expanded, so that a bundle naming itself
// or an enclosing bundle is taken literally; its output is capped at the bus
// member limit, so mutually repeating bundles cannot grow without bound.
#include "model/buses/bus_signals.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "model/buses/busname.h"
#include "model/core/err_report.h"
#include "model/core/host_interfaces.h"
#include "model/core/name_compare.h"
#include "model/core/text_lines.h"
#include "runtime/ascii.h"

namespace {

struct StyleCache {
  bool enabled = false;
  bool valid = false;
  std::string value;
};

StyleCache& Cache() {
  static StyleCache cache;
  return cache;
}

// The host's style text; nullopt without the "IProjectData" service.
std::optional<std::string> AskHostStyle() {
  Qrl::InterfacePtr<Qrl::IProjectData> project(Qrl::kIProjectData);
  if (!project) return std::nullopt;
  Qrl::ProjectSettings* settings = project->GetProjectSettings();
  return settings != nullptr ? settings->GetBusBracketStyle() : std::string();
}

bool IsBracket(char c) { return c == '[' || c == ']' || c == '(' || c == ')'; }

using model_names::EqualNoCase;

// The most members a bus can have; the engine rejects 65536 and more.
constexpr uint64_t kMaxPieces = 65535;
// Output text beyond this is not a usable bus label either.
constexpr uint64_t kMaxExpansion = 16u << 20;

class BundleExpander {
 public:
  // The first bundle in map order of each case-folded name.
  explicit BundleExpander(const std::map<std::string, std::string>& bundles) {
    byFolded_.reserve(bundles.size());
    for (const auto& entry : bundles) byFolded_.emplace(Fold(entry.first), &entry);
  }

  // False when the expansion outgrew the caps.
  bool Expand(const std::string& label, std::string& out) {
    auto it = byFolded_.find(Fold(label));
    const std::pair<const std::string, std::string>* found = it == byFolded_.end() ? nullptr : it->second;
    if (found == nullptr) {
      std::string trimmed = label;
      TrimBlanks(trimmed);
      return Append(out, trimmed);
    }
    open_.push_back(&found->first);
    const std::string& text = found->second;
    size_t start = 0;
    bool first = true;
    bool ok = true;
    while (ok) {
      const size_t comma = text.find(',', start);
      const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!first) ok = Append(out, ",");
      first = false;
      if (ok) ok = IsOpen(piece) ? Append(out, piece) : Expand(piece, out);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    open_.pop_back();
    return ok;
  }

 private:
  bool IsOpen(const std::string& piece) const {
    for (const std::string* name : open_) {
      if (EqualNoCase(*name, piece)) return true;
    }
    return false;
  }

  bool Append(std::string& out, const std::string& s) {
    if (s == ",") {
      if (++pieces_ > kMaxPieces) return false;
    }
    if (static_cast<uint64_t>(out.size()) + s.size() > kMaxExpansion) return false;
    out += s;
    return true;
  }

  static std::string Fold(const std::string& s) {
    std::string folded = s;
    for (char& c : folded) c = ascii::ToLower(c);
    return folded;
  }

  std::unordered_map<std::string, const std::pair<const std::string, std::string>*> byFolded_;
  std::vector<const std::string*> open_;
  uint64_t pieces_ = 0;
};

}  // namespace

// ---- Project bracket style ----

std::string GetProjectBracketStyle() {
  StyleCache& cache = Cache();
  if (cache.enabled && cache.valid) return cache.value;
  std::string style = AskHostStyle().value_or(std::string());
  if (cache.enabled) {
    cache.value = style;
    cache.valid = true;
  }
  return style;
}

namespace {

// Whether the style is the empty one (brackets dropped), without a copy of
// the style: name comparisons ask it at every step of a map's look-up.
bool DropsBrackets() {
  const StyleCache& cache = Cache();
  if (cache.enabled && cache.valid) return cache.value.empty();
  return GetProjectBracketStyle().empty();
}

}  // namespace

void EnableBracketStyleCache(bool enable) {
  StyleCache& cache = Cache();
  cache.enabled = enable;
  cache.valid = false;
  cache.value.clear();
}

BusBracketStyleGuard::BusBracketStyleGuard() : saved_(q_get_bus_bracket_style()) {
  const std::optional<std::string> style = AskHostStyle();
  if (!style) return;
  if (style->empty()) {
    q_set_bus_bracket_style(0);
  } else if (*style == "[]") {
    q_set_bus_bracket_style(1);
  } else if (*style == "()") {
    q_set_bus_bracket_style(2);
  }
}

BusBracketStyleGuard::~BusBracketStyleGuard() { q_set_bus_bracket_style(saved_); }

// ---- Names ----

std::string RemoveIndexBrackets(const std::string& name) {
  if (!DropsBrackets()) return name;
  std::vector<bool> dropped(name.size(), false);
  std::string out;
  out.reserve(name.size());
  size_t closer = 0;  // closers before this position are all used or skipped
  for (size_t i = 0; i < name.size(); ++i) {
    if (dropped[i]) continue;
    const char c = name[i];
    if (c == '[' || c == '(') {
      // The first unused closer after the opener goes with it.
      for (closer = std::max(closer, i + 1); closer < name.size(); ++closer) {
        if ((name[closer] == ']' || name[closer] == ')') && !dropped[closer]) {
          dropped[closer] = true;
          break;
        }
      }
      continue;
    }
    out += c;
  }
  return out;
}

std::string RemoveIndexBrackets(const char* name) { return RemoveIndexBrackets(std::string(name != nullptr ? name : "")); }

void StripSignalBrackets(std::string& name) {
  if (!DropsBrackets()) return;
  std::erase_if(name, IsBracket);
}

std::string SignalNameKey(const std::string& name, const std::string& style) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    if (style.empty() && IsBracket(c)) continue;
    key += ascii::ToLower(c);
  }
  return key;
}

namespace {

// The two names' keys compared as strings compare, without making them
// (map look-ups compare many times).
int CompareSignalKeys(const std::string& a, const std::string& b, bool dropBrackets) {
  size_t i = 0, j = 0;
  for (;; ++i, ++j) {
    if (dropBrackets) {
      while (i < a.size() && IsBracket(a[i])) ++i;
      while (j < b.size() && IsBracket(b[j])) ++j;
    }
    if (i == a.size() || j == b.size()) return int(i < a.size()) - int(j < b.size());
    const unsigned char x = ascii::ToLower(static_cast<unsigned char>(a[i]));
    const unsigned char y = ascii::ToLower(static_cast<unsigned char>(b[j]));
    if (x != y) return x < y ? -1 : 1;
  }
}

}  // namespace

bool SignalNamesEqual(const std::string& a, const std::string& b) {
  return CompareSignalKeys(a, b, DropsBrackets()) == 0;
}

bool SignalNameLess(const std::string& a, const std::string& b) {
  return CompareSignalKeys(a, b, DropsBrackets()) < 0;
}

// ---- Labels ----

std::string ExpandBundle(const std::string& label) {
  Qrl::InterfacePtr<Qrl::IProjectData> project(Qrl::kIProjectData);
  if (!project) return label;
  static const std::map<std::string, std::string> kNoBundles;
  Qrl::BusContents* contents = project->GetBusContents();
  BundleExpander expander(contents != nullptr ? contents->GetMap() : kNoBundles);
  std::string out;
  if (expander.Expand(label, out)) return out;
  std::string trimmed = label;
  TrimBlanks(trimmed);
  return trimmed;
}

void ExpandBusLabel(const std::string& label, std::vector<std::string>& members) {
  const std::string expanded = ExpandBundle(label);
  if (!label.empty() && label[0] == '$') {
    members.push_back(expanded);
    return;
  }
  BusBracketStyleGuard guard;
  // A member is never longer than its name plus an index and brackets.
  std::vector<char> buf(expanded.size() + 64);
  std::vector<std::string> found;
  vecrec* state = nullptr;
  const char* name = expanded.c_str();
  const int size = buf.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(buf.size());
  while ((state = q_bus_next_member(state, name, buf.data(), size)) != nullptr) {
    found.emplace_back(buf.data());
  }
  // An error part-way (a member too long for the buffer) leaves a partial
  // list; the name then counts as invalid.
  if (q_get_bus_error() != 0) return;
  members.insert(members.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

int q_check_bus_name(const char* name, int report) {
  const bool ok = name != nullptr && std::strchr(name, ' ') == nullptr && std::strchr(name, '`') == nullptr &&
                  q_bus_width(name) >= 1;
  if (!ok && report != 0) qErrReport(1099, name != nullptr ? name : "");
  return ok ? 1 : 0;
}
