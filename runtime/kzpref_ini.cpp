// Preference ini files: splitting entry lines, reading files into the pending
// registry, applying pending entries to the databases, and rewriting files.
//
// Invariants:
// - The pending registry holds one database per database name met in the ini
//   files ("**global**" for entries without one); each pending option is a
//   kzStringVT value text that records its file and line. Later lines replace
//   earlier ones of the same entry.
// - Applying never overrides a value set by the program or the command line,
//   and an entry for all databases never overrides one for the database itself.
// - Writing goes through the whole-file rewrite (os::ReplaceFile): the file
//   is replaced only when it was written completely and flushed, rewrites of
//   one file by several processes follow each other, and lines the writer
//   does not own are copied unchanged.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzhash.h"
#include "runtime/kzpref.h"
#include "runtime/kzpref_internal.h"
#include "runtime/kzstr.h"
#include "runtime/kzvalue_internal.h"
#include "runtime/zvfdir.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"

using namespace kzpref_internal;
using kzvalue_internal::Fail;
using kzvalue_internal::Kzlib;

namespace {

constexpr size_t kMaxName = 79;  // characters kept of a database name or key
constexpr int kFilesBuckets = 13;

kzHashTable* g_filesRead = nullptr;

// The entry whose value kzPrefApply is parsing (for kzPrefInit's 1501).
std::string g_applyFile;
int g_applyLine = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// One ini line split into its parts.
struct IniLine {
  bool entry = false;  // the line yields a key
  bool hasDb = false;
  std::string db, key, value;
  int error = 0;                       // 1503 or 1504 for a bad quoted value
  size_t comment = std::string::npos;  // column of a "|" comment after the value
};

// Splits a trimmed line.
IniLine SplitLine(const std::string& line) {
  IniLine r;
  const size_t n = line.size();
  size_t p = 0;
  if (n > 0 && line[0] == '|') {
    size_t w = 0;
    while (w < n && !IsBlank(line[w])) ++w;
    if (line.compare(0, w, "|5.0") != 0) return r;  // a comment line
    p = w;
    while (p < n && IsBlank(line[p])) ++p;
  }
  // Database: the first word when a "." follows it directly.
  size_t w = p;
  while (w < n && !IsBlank(line[w]) && line[w] != '.') ++w;
  if (w < n && line[w] == '.' && w > p) {
    r.hasDb = true;
    r.db = line.substr(p, std::min(w - p, kMaxName));
    p = w + 1;
  }
  size_t k = p;
  while (k < n && !IsBlank(line[k])) ++k;
  if (k == p) return r;
  r.key = line.substr(p, std::min(k - p, kMaxName));
  r.entry = true;

  size_t v = k;
  while (v < n && IsBlank(line[v])) ++v;
  if (v < n && line[v] == '"') {
    // Quoted: \" and \\ stand for the character, other backslashes stay.
    size_t i = v + 1;
    bool closed = false;
    for (; i < n; ++i) {
      if (line[i] == '\\' && i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        r.value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        r.value += line[i];
      }
    }
    if (!closed) {
      r.error = 1503;
      return r;
    }
    size_t j = i + 1;
    while (j < n && IsBlank(line[j])) ++j;
    if (j < n && line[j] != '|') r.error = 1504;
    if (j < n && line[j] == '|') r.comment = j;
  } else {
    const size_t bar = line.find('|', v);
    r.value = line.substr(v, bar == std::string::npos ? std::string::npos : bar - v);
    r.comment = bar;
  }
  return r;
}

// Closes a stream when it goes out of scope (also when a raise unwinds).
struct StreamGuard {
  FILE* f;
  ~StreamGuard() {
    if (f) zvFclose(f);
  }
};

// Opens an ini file: a name with a drive or directory as written, otherwise
// found on the design search path ("ini" added when it has no extension).
// `lookedUp` gets the name as looked up, `opened` the path opened.
FILE* kzPrefOpenIni(const char* name, std::string& lookedUp, std::string& opened) {
  if (!name || !*name) return nullptr;
  if (std::strpbrk(name, "\\/:")) {
    lookedUp = name;
    char full[ZV_PATH_MAX];
    opened = std::strlen(name) < ZV_PATH_MAX && zvPathFull(name, full) == 0 ? full : name;
  } else {
    char ext[ZV_PATH_MAX] = "";
    lookedUp = name;
    if (zvPathSplit(name, nullptr, nullptr, nullptr, ext) == 0 && !*ext) lookedUp += ".ini";
    char found[ZV_PATH_MAX];
    if (lookedUp.size() >= ZV_PATH_MAX || zvFdirFindFile(lookedUp.c_str(), found) != 0) {
      return nullptr;
    }
    opened = found;
  }
  return zvFopen(opened.c_str(), "r");
}

// The next line of the stream without its line end, trimmed; false at the end.
bool NextLine(FILE* f, std::string& line) {
  const char* raw = zvReadLine(f);
  if (!raw) return false;
  line = Trim(raw);
  return true;
}

// Raises a bad line's error (1503, 1504) as the cause of 1501 at file, line.
void CheckLine(const IniLine& e, const std::string& file, int line) {
  if (!e.error) return;
  kzErrCatch frame(kzErrClassFailed);
  if (!frame.Run([&] { Fail(e.error); })) {
    kzErrFail(kzErrLocLine(file.c_str(), line), Kzlib(), 1501);
  }
}

void FreeFilesRead(void) {
  kzHashFree(g_filesRead, nullptr);
  g_filesRead = nullptr;
}

// Applies one pending entry to one database (pass 1: an entry for the
// database, pass 2: an entry for all). A parse error of pass 1 is raised.
void kzPrefApplyOne(kzPrefOption* entry, kzPrefDB* db, int pass) {
  kzPrefOption* option = FindOption(db, entry->key);
  if (!option) return;
  if (option->flags & (KZ_PREF_PROGRAM | KZ_PREF_CMDLINE)) return;
  if (pass == 2 && (option->flags & KZ_PREF_INI_DB)) return;
  const char* text = static_cast<const char*>(entry->currentValue);
  kzValue value = nullptr;
  if (pass == 1) {
    g_applyFile = entry->iniFile ? entry->iniFile : "";
    g_applyLine = entry->iniLine;
    value = ParseForOption(option, text);
  } else if (!kzErrTrySwallow(kzErrClassFailed, [&] { value = ParseForOption(option, text); })) {
    return;  // one global key may meet options of different types
  }
  if (pass == 1) {
    SetCurrent(option, value, KZ_PREF_INI_DB);
    option->flags &= ~static_cast<uint32_t>(KZ_PREF_INI_ALL);
  } else {
    SetCurrent(option, value, KZ_PREF_INI_ALL);
  }
  SetIniSource(option, entry->iniFile, entry->iniLine);
}

bool HasEntries() {
  for (kzPrefDB* db : Databases(Pending(false))) {
    if (kzHashCount(db->options) > 0) return true;
  }
  return false;
}

// ---- Writing ----

// The value as the option's type prints it, written so that it reads back:
// quoted when it holds "|", begins with a quote, has surrounding blanks, or
// (for texts) is followed by a comment, whose padding would join it. A line
// feed cannot be written in an ini line and becomes a blank.
std::string ValueText(const kzPrefOption* option, bool comment) {
  std::string text = kzvalue_internal::PrintToString(option->type, option->currentValue);
  std::replace(text.begin(), text.end(), '\n', ' ');
  const bool textType = option->type && (option->type->ops == &kzValueOpsString ||
                                         option->type->ops == &kzValueOpsFile);
  const bool quote = text.find('|') != std::string::npos || (!text.empty() && text[0] == '"') ||
                     (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back()))) ||
                     (comment && textType);
  if (!quote) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The database whose option an existing line names, or null.
kzPrefDB* LineTarget(const IniLine& e, kzPrefDB* only) {
  if (!e.entry || e.error) return nullptr;
  if (e.hasDb) {
    kzPrefDB* db = FindDB(Registry(false), e.db.c_str());
    return db && (!only || db == only) && FindOption(db, e.key.c_str()) ? db : nullptr;
  }
  if (only) return FindOption(only, e.key.c_str()) ? only : nullptr;
  for (kzPrefDB* db : Databases(Registry(false))) {
    if (FindOption(db, e.key.c_str())) return db;
  }
  return nullptr;
}

// The file whose lines a rewrite keeps: the path itself, or when it is not
// there the one found on the search path. False when such a file exists but
// cannot be opened; *in is null when there is none.
bool OpenExisting(const char* path, FILE** in) {
  *in = nullptr;
  int kind = 0;
  const char* existing = path;
  char found[ZV_PATH_MAX];
  if (zvFileInfo(path, nullptr, nullptr, &kind) != 0) {
    if (zvFdirFindFile(path, found) != 0) return true;
    existing = found;
    if (zvFileInfo(existing, nullptr, nullptr, &kind) != 0) return false;
  }
  if (kind != 3) return false;
  *in = zvFopen(existing, "r");
  return *in != nullptr;
}

bool WriteLine(FILE* f, const std::string& line) {
  return zvFwrite(line.data(), 1, line.size(), f) == line.size() && zvFputs("\n", f) != EOF;
}

}  // namespace

int kzPrefReadIni(const char* name) {
  std::string lookedUp, opened;
  StreamGuard in{kzPrefOpenIni(name, lookedUp, opened)};
  if (!in.f) return 0;
  if (g_filesRead && kzHashLookup(g_filesRead, opened.c_str())) return 1;

  kzHashTable* pending = Pending(true);
  std::string line;
  for (int number = 1; NextLine(in.f, line); ++number) {
    const IniLine e = SplitLine(line);
    if (!e.entry) continue;
    CheckLine(e, lookedUp, number);
    kzPrefDB* db = GetDB(pending, e.hasDb ? e.db.c_str() : kGlobal);
    kzPrefAddNoHelp(db, e.key.c_str(), &kzStringVT, lookedUp.c_str(), number,
                    kzValueStr(e.value.c_str()));
  }
  if (!g_filesRead) {
    g_filesRead = kzHashCreate(kFilesBuckets, kzSymStHash, kzHashStrEqu, kzHashStrCopy,
                               kzHashStrFree);
    kzOnExitNoArg(FreeFilesRead);
    kzOnExitSetOrder(FreeFilesRead, 85);
  }
  kzHashInsert(g_filesRead, opened.c_str(), reinterpret_cast<void*>(1));
  return 1;
}

void kzPrefApply(void) {
  kzHashTable* pending = Pending(false);
  kzHashTable* registry = Registry(false);
  if (!pending || !registry) return;
  for (kzPrefDB* entries : Databases(pending)) {
    if (std::strcmp(entries->name, kGlobal) == 0) continue;
    kzPrefDB* db = FindDB(registry, entries->name);
    if (!db) continue;
    for (kzPrefOption* entry : Options(entries)) kzPrefApplyOne(entry, db, 1);
  }
  if (kzPrefDB* global = FindDB(pending, kGlobal)) {
    const std::vector<kzPrefOption*> entries = Options(global);
    for (kzPrefDB* db : Databases(registry)) {
      for (kzPrefOption* entry : entries) kzPrefApplyOne(entry, db, 2);
    }
  }
}

void kzpref_internal::ForgetIniFiles() {
  ForgetPending();
  FreeFilesRead();
}

int kzPrefInit(const char* iniName, int* argc, char** argv) {
  kzHashTable* registry = Registry(false);
  if (argc && argv && *argc > 0) {
    if (!ProgramKnown() && argv[0]) kzPrefSetProgram(argv[0]);
    if (*argc > 1 && registry && kzHashCount(registry) > 0) {
      kzArgScan(argc, argv, kzPrefArgOption, nullptr);
    }
  }
  const int result = iniName ? kzPrefReadIni(iniName) : 1;
  if (Registry(false) && kzHashCount(Registry(false)) > 0 && HasEntries()) {
    kzErrCatch frame(kzErrClassFailed);
    if (!frame.Run([] { kzPrefApply(); })) {
      const std::string file = g_applyFile;
      kzErrFail(kzErrLocLine(file.c_str(), g_applyLine), Kzlib(), 1501);
    }
  }
  return result;
}

int kzPrefReadIniFor(kzPrefDB* db, const char* iniName, kzPrefIniEntryFn callback, void* user) {
  if (!db) return 0;
  std::string lookedUp, opened;
  StreamGuard in{kzPrefOpenIni(iniName, lookedUp, opened)};
  if (!in.f) return 0;
  std::string line;
  for (int number = 1; NextLine(in.f, line); ++number) {
    const IniLine e = SplitLine(line);
    if (!e.entry) continue;
    CheckLine(e, lookedUp, number);
    if (e.hasDb && Lower(e.db.c_str()) != db->name) continue;
    kzPrefOption* option = FindOption(db, e.key.c_str());
    if (!option) {
      if (callback) {
        if (!callback(user, db, e.key.c_str(), e.value.c_str(), lookedUp.c_str(), number)) break;
      } else {
        kzPrefAddNoHelp(db, e.key.c_str(), &kzStringVT, lookedUp.c_str(), number,
                        kzValueStr(e.value.c_str()));
      }
      continue;
    }
    if (option->flags & (KZ_PREF_PROGRAM | KZ_PREF_CMDLINE)) continue;
    kzValue value = nullptr;
    if (e.hasDb) {
      kzErrCatch frame(kzErrClassFailed);
      if (!frame.Run([&] { value = ParseForOption(option, e.value.c_str()); })) {
        kzErrFail(kzErrLocLine(lookedUp.c_str(), number), Kzlib(), 1501);
      }
      SetCurrent(option, value, KZ_PREF_INI_DB);
      option->flags &= ~static_cast<uint32_t>(KZ_PREF_INI_ALL);
    } else {
      if (option->flags & KZ_PREF_INI_DB) continue;
      if (!kzErrTrySwallow(kzErrClassFailed,
                           [&] { value = ParseForOption(option, e.value.c_str()); })) {
        continue;
      }
      SetCurrent(option, value, KZ_PREF_INI_ALL);
    }
    SetIniSource(option, lookedUp.c_str(), number);
  }
  return 1;
}

int kzPrefWriteIni(kzPrefDB* db, const char* path, int withPrefix) {
  if (!path || !*path || std::strlen(path) >= ZV_PATH_MAX) return 0;
  // The file is read under its rewrite lock, so that of several writers
  // each starts from the last one's whole file.
  const os::ReplaceResult replaced = os::ReplaceFile(path, [&](FILE* out) {
    // An existing file that cannot be read is never replaced by the set
    // options alone: its other lines would be lost.
    StreamGuard in{nullptr};
    if (!OpenExisting(path, &in.f)) return false;
    bool ok = true;

    // Existing lines: the database's entries get current values, the rest stays.
    std::set<std::pair<kzPrefDB*, std::string>> written;
    if (in.f) {
      std::string line;
      while (NextLine(in.f, line)) {
        const IniLine e = SplitLine(line);
        kzPrefDB* target = LineTarget(e, db);
        if (target) {
          kzPrefOption* option = FindOption(target, e.key.c_str());
          const bool comment = e.comment != std::string::npos;
          // A key beginning with "|" needs the marker, or the line reads as a comment.
          const bool marker = !(option->flags & KZ_PREF_NO_MARKER) || (!e.hasDb && option->key[0] == '|');
          std::string text = marker ? "|5.0 " : "";
          if (e.hasDb) text += e.db + ".";
          text += option->key;
          text += " " + ValueText(option, comment);
          if (comment) {
            text += std::string(e.comment > text.size() ? e.comment - text.size() : 1, ' ');
            text += line.substr(e.comment);
          }
          line = text;
          written.insert({target, option->key});
        }
        ok = ok && WriteLine(out, line);
      }
      ok = ok && !zvFerror(in.f);  // a read error ended the lines early
    }

    // Options set but not yet in the file.
    std::vector<kzPrefDB*> dbs = db ? std::vector<kzPrefDB*>{db} : Databases(Registry(false));
    for (kzPrefDB* each : dbs) {
      for (kzPrefOption* option : Options(each)) {
        if (!(option->flags & KZ_PREF_SET) || written.count({each, option->key})) continue;
        // A key holding "." is written with its database, which it would
        // otherwise read as; one beginning with "|" needs the marker.
        const char* key = option->declaredKey;
        const bool prefix = withPrefix || std::strchr(key, '.');
        const bool marker = !(option->flags & KZ_PREF_NO_MARKER) || (!prefix && key[0] == '|');
        std::string text = marker ? "|5.0 " : "";
        if (prefix) text += std::string(each->displayName) + ".";
        text += std::string(key) + " " + ValueText(option, false);
        ok = ok && WriteLine(out, text);
      }
    }
    return ok;
  });
  return replaced == os::ReplaceResult::kOk ? 1 : 0;
}
