// Preference options on the command line: the default database, the argument
// scans that take options out of the vector, and the usage listing.
//
// Scans permute the argument vector: used arguments move behind the remaining
// ones in their order and the count drops, so no pointer is lost; only
// kzArgTake removes arguments and ends the vector with null.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/kzhash.h"
#include "runtime/kzpref.h"
#include "runtime/kzpref_internal.h"
#include "runtime/kzstr.h"

using namespace kzpref_internal;

namespace {

constexpr size_t kMaxDefault = 80;  // characters of the default database name
constexpr size_t kMaxArgName = 80;  // characters of a database name or key

// The default name and its two switches are kept apart: disabling leaves the name in place, so
// readers must test g_disabled as well as the name.
std::string g_default;
bool g_known = false;
bool g_disabled = false;

// Moves `used` arguments from position i behind the remaining ones.
void MoveBehind(int* argc, char** argv, int i, int used) {
  // With five arguments p -a 1 x y, i = 1 and used = 2 give p x y -a 1 and a count of 3. A later
  // call rotates only the shortened range, so its arguments land in front of those moved earlier.
  std::rotate(argv + i, argv + i + used, argv + *argc);
  *argc -= used;
}

// ---- Usage listing ----

constexpr size_t kHelpWidth = 58;
constexpr size_t kPieceMax = 70;
constexpr size_t kPieceShown = 26;

// Print callback that appends to the std::string passed as context. The limit applies to each
// piece, not to the whole value: 71 characters become the first 26 plus "...".
void CollectValue(void* context, const char* text) {
  std::string piece = text ? text : "";
  if (piece.size() > kPieceMax) piece = piece.substr(0, kPieceShown) + "...";
  *static_cast<std::string*>(context) += piece;
}

// "(<first value name>)" for the boolean types, else "<type name>" without a
// trailing "_t".
std::string TypeLabel(const kzValueType* type) {
  if (kzTypeIsBoolean(type)) {
    std::string label = "(";
    label += static_cast<const kzEnumData*>(type->data)->names[0];
    return label + ")";
  }
  std::string name = type && type->name ? type->name : "";
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "_t") == 0) name.resize(name.size() - 2);
  return "<" + name + ">";
}

// Help text broken at 58 characters: at a line end within the width, else at
// the last blank or tab before it, else at the first one after it.
void PrintHelp(std::string help) {
  for (size_t at; (at = help.find("~~")) != std::string::npos;) help.erase(at, 2);
  while (!help.empty()) {
    // skip is 1 when the character at the cut is a separator to be swallowed, and 0 when the rest
    // is printed whole. Each pass removes at least one character, so the loop ends.
    size_t cut = std::string::npos, skip = 1;
    const size_t newline = help.find('\n');
    // A line end at index 58 still counts as within the width, because the 58 characters before it
    // fill the line exactly.
    if (newline != std::string::npos && newline <= kHelpWidth) {
      cut = newline;
    } else if (help.size() <= kHelpWidth) {
      cut = help.size();
      skip = 0;
    } else {
      const size_t before = help.find_last_of(" \t", kHelpWidth);
      // A blank at index 0 is refused as a cut, since it would print an empty line; the search
      // then goes forward from the width, and a long word overruns it.
      cut = before != std::string::npos && before > 0 ? before : help.find_first_of(" \t", kHelpWidth);
      if (cut == std::string::npos) {
        cut = help.size();
        skip = 0;
      }
    }
    std::printf("%20s%s\n", "", help.substr(0, cut).c_str());
    help.erase(0, std::min(help.size(), cut + skip));
  }
}

int UsageLine(void*, kzPrefDB* db, const char*, const char* key, const char* help,
              kzValueType* type, kzValue current, kzValue, int) {
  // db->name is in lower case, so the default name must be lowered before comparing. Options of
  // the default database are listed without the prefix, as kzPrefArgOption accepts them.
  const bool isDefault = ProgramKnown() && !g_disabled && db->name == Lower(g_default.c_str());
  const std::string name = isDefault ? std::string(key) : std::string(db->displayName) + "." + key;
  const std::string label = TypeLabel(type);
  char left[512];
  std::snprintf(left, sizeof left, "%s%-25s %s", "-", name.c_str(), label.c_str());
  std::string value;
  kzTypePrint(type, current, CollectValue, &value);
  std::printf("%-47s %s\n", left, ("[" + value + "]").c_str());
  PrintHelp(help ? help : "");
  return 1;
}

}  // namespace

namespace kzpref_internal {

const char* DefaultDBName() { return g_disabled ? "" : g_default.c_str(); }

bool ProgramKnown() { return g_known; }

}  // namespace kzpref_internal

void kzPrefSetProgram(const char* programPath) {
  const std::string path = programPath ? programPath : "";
  const size_t slash = path.find_last_of("\\/:");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // Only the last extension goes: "/bin/my.tool.sh" gives "my.tool". A dot in first place is kept,
  // so ".tool" does not become empty.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  g_default = base.substr(0, kMaxDefault);
  g_known = true;
  g_disabled = false;
}

void kzPrefSetDefaultDB(const char* name) {
  if (!name) {
    g_disabled = true;
    return;
  }
  g_default = std::string(name).substr(0, kMaxDefault);
  g_known = true;
  g_disabled = false;
}

void kzArgScan(int* argc, char** argv, kzArgFn callback, void* user) {
  if (!argc || !argv || !callback) return;
  int i = 1;
  while (i < *argc) {
    const char* arg = argv[i];
    if (!arg || (arg[0] != '-' && arg[0] != '+')) {
      ++i;
      continue;
    }
    // The value is looked up within the shrunken count, so an argument already moved behind is not
    // offered again.
    const char* next = i + 1 < *argc ? argv[i + 1] : nullptr;
    const int answer = callback(user, arg, next);
    if (answer == 1) {
      // i stays where it is, because the rotation has brought the next unread argument to this
      // position.
      MoveBehind(argc, argv, i, 1);
    } else if (answer == 2) {
      // An answer of 2 for the last argument takes just that one; rotating by two would run past
      // the end of the range.
      MoveBehind(argc, argv, i, next ? 2 : 1);
    } else if (answer == 3) {
      ++i;
    } else {
      break;
    }
  }
}

int kzPrefArgOption(void*, const char* arg, const char* next) {
  if (!arg || (arg[0] != '-' && arg[0] != '+')) return 3;
  const char* body = arg + 1;
  const char* dot = std::strchr(body, '.');
  std::string dbName, key;
  // Only the first dot separates, so "-db.a.b" means key "a.b" in "db". A leading dot names no
  // database, and the whole body becomes a key of the default one.
  if (dot && dot > body) {
    if (static_cast<size_t>(dot - body) > kMaxArgName) return 3;
    dbName.assign(body, dot);
    key = dot + 1;
  } else {
    if (!g_known || g_disabled || g_default.empty()) return 3;
    dbName = g_default;
    key = body;
  }
  if (key.empty() || key.size() > kMaxArgName) return 3;
  kzPrefOption* option = FindOption(FindDB(Registry(false), dbName.c_str()), key.c_str());
  if (!option) return 3;
  if (kzTypeIsBoolean(option->type)) {
    // The sign picks the value name: "+" parses names[1] and "-" parses names[0], the one the
    // usage listing shows. The next argument is not touched.
    const auto* names = static_cast<const kzEnumData*>(option->type->data)->names;
    SetCurrent(option, kzTypeParse(option->type, names[arg[0] == '+' ? 1 : 0]), KZ_PREF_CMDLINE);
    return 1;
  }
  // The next argument is taken as the value even when it begins with "-", so "-db.level -5" passes
  // "-5". Without one the option is left in the vector.
  if (!next) return 3;
  // An option of the void type gets null but still uses up the next argument.
  kzValue value = option->type == &kzVoidVT ? nullptr : kzTypeParse(option->type, next);
  SetCurrent(option, value, KZ_PREF_CMDLINE);
  return 2;
}

int kzArgScanAbbrev(int* argc, char** argv, const char* const* valueNames, int valueCount,
                    char** values, const char* const* flagNames, int flagCount, int* flags) {
  if (!argc || !argv) return 0;
  int used = 0;
  // The position never moves: used words are rotated away, so the next candidate is always at
  // index 1.
  const int i = 1;
  while (i < *argc && argv[i] && argv[i][0] == '-') {
    const char* word = argv[i] + 1;
    int k = valueNames ? kzStrAbbrevIndex(word, valueNames, valueCount) : -1;
    if (k >= 0) {
      // A value name in last place ends the scan and stays in the vector; it is not tried among
      // the flag names.
      if (i + 1 >= *argc) break;
      if (values) values[k] = argv[i + 1];
      MoveBehind(argc, argv, i, 2);
      used += 2;
      continue;
    }
    k = flagNames ? kzStrAbbrevIndex(word, flagNames, flagCount) : -1;
    if (k < 0) break;
    if (flags) flags[k] = 1;
    MoveBehind(argc, argv, i, 1);
    used += 1;
  }
  return used;
}

char* kzArgTake(int* argc, char** argv, const char* name, int flag) {
  if (!argc || !argv || !name) return nullptr;
  for (int i = 1; i < *argc; ++i) {
    if (!argv[i] || !kzStrCaseEqu(argv[i], name)) continue;
    // With flag 0 and no argument after the name, the name alone is removed and the result is
    // null, the same as when it is absent.
    const int n = flag || i + 1 >= *argc ? 1 : 2;
    char* result = flag ? argv[i] : (n == 2 ? argv[i + 1] : nullptr);
    std::copy(argv + i + n, argv + *argc, argv + i);
    *argc -= n;
    // The count has dropped by at least one, so this slot lies inside the old vector.
    argv[*argc] = nullptr;
    return result;
  }
  return nullptr;
}

int kzPrefUsage(int* argc, char** argv) {
  if (!argc || !argv) return 0;
  bool asked = false;
  for (int i = 1; i < *argc && !asked; ++i) {
    const char* a = argv[i];
    // These words are compared exactly, letter case included, and stay in the vector.
    asked = a && (!std::strcmp(a, "-usage") || !std::strcmp(a, "-?") || !std::strcmp(a, "-help"));
  }
  if (!asked) return 0;
  std::printf("Options for %s\n", argv[0] ? argv[0] : "");
  kzPrefWalkAllVisible(nullptr, UsageLine, nullptr);
  std::fflush(stdout);
  return 1;
}
