// Signal names of buses: the project's bracket style, comparison of member
// names under it, bundle expansion and the members a bus label names.
#pragma once

#include <string>
#include <vector>

#include "runtime/export.h"

// ---- Project bracket style ----
// The host's bracket style text: empty, "[]" or "()" ("IProjectData"; empty
// without the service or its settings). While the cache is on, only the first
// call after switching it on asks the host.
LINTARA_API std::string GetProjectBracketStyle();
// Switches caching of the style on or off; the cached value is forgotten.
LINTARA_API void EnableBracketStyleCache(bool enable);

// Sets the bus-name engine's bracket style to the project's for its lifetime
// (the host is asked directly, never through the cache); restores the
// engine's previous style when it ends. Without the service, or for an
// unknown style text, the engine style stays as it was.
class LINTARA_API BusBracketStyleGuard {
 public:
  BusBracketStyleGuard();
  ~BusBracketStyleGuard();
  BusBracketStyleGuard(const BusBracketStyleGuard&) = delete;
  BusBracketStyleGuard& operator=(const BusBracketStyleGuard&) = delete;

 private:
  int saved_;
};

// ---- Names ----
// With the empty style: each "[" or "(" is dropped with the first unused "]"
// or ")" after it (the text between stays, D(7) gives D7; an unclosed
// bracket loses only itself). With any other style: the name unchanged.
LINTARA_API std::string RemoveIndexBrackets(const char* name);
LINTARA_API std::string RemoveIndexBrackets(const std::string& name);
// With the empty style every "[", "]", "(" and ")" goes; otherwise nothing.
LINTARA_API void StripSignalBrackets(std::string& name);
// Both names stripped, then compared ignoring (ASCII) letter case.
LINTARA_API bool SignalNamesEqual(const std::string& a, const std::string& b);
LINTARA_API bool SignalNameLess(const std::string& a, const std::string& b);

// The key under which a name compares with SignalNamesEqual for a given
// style: brackets removed when the style is empty, letters lower-cased.
LINTARA_API std::string SignalNameKey(const std::string& name, const std::string& style);

// Equality and ordering of signal-keyed containers of the database code.
struct LINTARA_API SignalNameEqualTo {
  bool operator()(const std::string& a, const std::string& b) const { return SignalNamesEqual(a, b); }
};
struct LINTARA_API SignalNameLessThan {
  bool operator()(const std::string& a, const std::string& b) const { return SignalNameLess(a, b); }
};

// ---- Labels ----
// The label with its project bundle expanded (member texts joined by ","),
// recursively; a bundle already being expanded is taken literally. A label
// that names no bundle comes back trimmed of blanks, tabs and carriage
// returns; without the project service it comes back unchanged. An expansion
// that would exceed the bus member limit is abandoned (the label trimmed).
LINTARA_API std::string ExpandBundle(const std::string& label);
// Appends the members the label names: a label beginning with "$" is one
// member (its bundle expansion); otherwise every member of the expansion in
// the bus-name notation under the project bracket style (none when invalid).
LINTARA_API void ExpandBusLabel(const std::string& label, std::vector<std::string>& members);

LINTARA_C_BEGIN
// 1 when the name has no blank and no back-quote and names at least one
// member; otherwise 0, reporting message 1099 with the name when report is
// not 0.
LINTARA_API int q_check_bus_name(const char* name, int report);
LINTARA_C_END
