// Preference databases: the registries, option records, declaring, reading and
// setting options, walks, and the "err" database's options.
//
// Invariants:
// - A database's option table maps the lower-case key to the option; every
//   option holds one reference on its type.
// - An option's current value is its default (same word) until KZ_PREF_SET is
//   set; only then does the option own a separate current value, which is freed
//   when replaced or reset (for types whose values are allocated).
// - The registries (databases, pending ini entries, files read, type routines)
//   are process-wide, unlocked, and freed at exit with order 85.
// Ini files live in kzpref_ini.cpp, the command line and usage listing in
// kzpref_args.cpp.
#include "runtime/kzpref.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/ascii.h"
#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzhash.h"
#include "runtime/kzmem.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"
#include "runtime/kzpref_internal.h"
#include "runtime/kzreport.h"
#include "runtime/kzvalue_internal.h"

// The catalogue text routine is optional at link time.
extern "C" __attribute__((weak)) const char* kzMsgFormatVa(kzMsgFile* catalogue, int number,
                                                           va_list args);

using namespace kzpref_internal;
using kzvalue_internal::Kzlib;

namespace {

// Keeps named databases of typed options in memory and hands out their values. A registry maps a
// lower-case name to a reference-counted database, whose own table maps lower-case keys to option
// records; pending databases sit in a second table of the same form. Declaring functions build a
// record with NewOption and pass it to Insert, readers and setters go through kzPrefOptionFind,
// and walks work on a list sorted by order number. Values are copied and freed by the option's
// type, and routines registered for a type name run when an option is created or freed. The tables
// are created on first use.
constexpr int kRegistryBuckets = 11;
constexpr int kOptionBuckets = 31;
constexpr int kHookBuckets = 7;

kzHashTable* g_registry = nullptr;
kzHashTable* g_pending = nullptr;
kzHashTable* g_hooks = nullptr;
bool g_exitRegistered = false;
// One counter serves all databases and only grows, so a later option sorts behind the earlier ones
// of its database.
int g_order = 0;

struct TypeHooks {
  kzPrefTypeHookFn onCreate;
  kzPrefTypeHookFn onFree;
};

const char* NonNull(const char* text) { return text ? text : ""; }

// The type's routine runs first, while both values still exist, and the type is released only
// after it has freed them. Without KZ_PREF_SET both fields hold the same word, so freeing the
// current value as well would free it twice.
void FreeOption(kzPrefOption* option) {
  if (!option) return;
  if (g_hooks && option->type) {
    auto* hooks = static_cast<TypeHooks*>(kzHashLookup(g_hooks, option->type->name));
    if (hooks && hooks->onFree) hooks->onFree(&option->defaultValue, &option->currentValue);
  }
  if (option->flags & KZ_PREF_SET) kzTypeFreeValue(option->type, option->currentValue);
  kzTypeFreeValue(option->type, option->defaultValue);
  kzTypeRelease(option->type);
  qStringFree(option->key);
  qStringFree(option->declaredKey);
  qStringFree(option->iniFile);
  qStringFree(option->help);
  kzMemFlFree(option, static_cast<int>(sizeof(kzPrefOption)));
}

void FreeOptionValue(void* option) { FreeOption(static_cast<kzPrefOption*>(option)); }

void FreeDB(kzPrefDB* db) {
  kzHashFree(db->options, FreeOptionValue);
  qStringFree(db->name);
  qStringFree(db->displayName);
  kzMemFlFree(db, static_cast<int>(sizeof(kzPrefDB)));
}

void FreeDBValue(void* db) { FreeDB(static_cast<kzPrefDB*>(db)); }

void FreeHookValue(void* hooks) { kzMemFree(hooks); }

// At exit: every database goes, whatever its references.
void FreeRegistries(void) {
  // The hook table goes last because FreeOption looks up the onFree routine in it for every option
  // of the two database tables.
  kzHashFree(g_registry, FreeDBValue);
  kzHashFree(g_pending, FreeDBValue);
  kzHashFree(g_hooks, FreeHookValue);
  g_registry = g_pending = g_hooks = nullptr;
}

// One registration covers all three tables; whichever is created first triggers it.
void RegisterExit() {
  if (g_exitRegistered) return;
  g_exitRegistered = true;
  kzOnExitNoArg(FreeRegistries);
  // After the clean-ups of order 85 that release one database each (the
  // error log's): within one order the run's sequence is not fixed.
  kzOnExitSetOrder(FreeRegistries, 86);
}

// The table copies its string keys and frees them itself, which is why callers may pass a
// temporary such as the lower-case name in GetDB.
kzHashTable* NewTable(int buckets) {
  return kzHashCreate(buckets, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
}

// A new option record; the default is copied by the type and the creation
// routine of the type (if any) runs.
kzPrefOption* NewOption(const char* key, kzValueType* type, kzValue defaultValue) {
  auto* o = static_cast<kzPrefOption*>(kzMemFlAlloc(static_cast<int>(sizeof(kzPrefOption)),
                                                    "kzPrefOption"));
  std::memset(o, 0, sizeof *o);
  o->type = kzTypeAddRef(type);
  o->key = kzStringDup(Lower(key).c_str());
  o->declaredKey = kzStringDup(NonNull(key));
  o->defaultValue = kzTypeCopy(type, defaultValue);
  // Shares the default's word instead of copying it. As KZ_PREF_SET is not set, FreeOption and
  // SetCurrent leave the current value alone, and the word is freed once, as the default.
  o->currentValue = o->defaultValue;
  if (g_hooks && type) {
    auto* hooks = static_cast<TypeHooks*>(kzHashLookup(g_hooks, type->name));
    if (hooks && hooks->onCreate) hooks->onCreate(&o->defaultValue, &o->currentValue);
  }
  o->flags = KZ_PREF_NO_MARKER;
  o->order = g_order++;
  return o;
}

// Inserts the option; an option of the same key is freed (1) or, with
// `refuse`, the new one is freed and 1502 raised.
int Insert(kzPrefDB* db, kzPrefOption* option, bool refuse) {
  if (refuse && kzHashLookup(db->options, option->key)) {
    const std::string display = NonNull(db->displayName);
    // Copied because FreeOption releases the string before the error text needs it.
    const std::string declared = option->declaredKey;
    FreeOption(option);
    kzErrFail(kzErrLocRoutine("kzPrefAdd"), Kzlib(), 1502, display.c_str(), declared.c_str());
  }
  auto* old = static_cast<kzPrefOption*>(kzHashInsert(db->options, option->key, option));
  FreeOption(old);
  return old ? 1 : 0;
}

// An option has either a catalogue with a message number or its own copy of the help text. The
// catalogue is stored without taking a reference and FreeOption does not close it, so it must stay
// open for as long as the help may be read.
kzPrefOption* NewHelpOption(const char* key, kzValueType* type, const char* help,
                            kzMsgFile* catalogue, int number, kzValue defaultValue) {
  kzPrefOption* o = NewOption(key, type, defaultValue);
  o->helpCatalogue = catalogue;
  o->helpNumber = catalogue ? number : 0;
  o->help = catalogue ? nullptr : kzStringDup(help);
  return o;
}

std::string MessageText(kzMsgFile* catalogue, int number, ...) {
  // The routine is a weak symbol, so its address is null in a program linked without it, and the
  // help is then empty.
  if (!kzMsgFormatVa || !catalogue) return "";
  va_list args;
  va_start(args, number);
  std::string text;
  // A catalogue that cannot produce the text gives no help rather than an error.
  kzErrTrySwallow(KZ_ERR_ALL, [&] {
    // The result lies in a static buffer that the next call overwrites, hence the copy into a
    // string.
    const char* t = kzMsgFormatVa(catalogue, number, args);
    text = NonNull(t);
  });
  va_end(args);
  return text;
}

const char* DbNameText(const void* db) { return static_cast<const kzPrefDB*>(db)->displayName; }
kzRefRoutines g_prefRoutines{DbNameText, nullptr, nullptr};

}  // namespace

kzValueType kzPrefVT = {"kzPrefVT", &kzValueOpsPref, &g_prefRoutines, 0x40000000};

// ---- Shared state ----

namespace kzpref_internal {

// Null when the table does not exist and create is false, so a mere look-up does not have to build
// one.
kzHashTable* Registry(bool create) {
  if (!g_registry && create) {
    g_registry = NewTable(kRegistryBuckets);
    RegisterExit();
  }
  return g_registry;
}

kzHashTable* Pending(bool create) {
  if (!g_pending && create) {
    g_pending = NewTable(kRegistryBuckets);
    RegisterExit();
  }
  return g_pending;
}

// Frees the pending databases whatever their reference counts. The next Pending(true) starts an
// empty table.
void ForgetPending() {
  kzHashFree(g_pending, FreeDBValue);
  g_pending = nullptr;
}

// The databases come in table order, not sorted by name. The list holds plain pointers and takes
// no references, so none of the databases may be released while it is in use.
std::vector<kzPrefDB*> Databases(kzHashTable* registry) {
  std::vector<kzPrefDB*> list;
  kzHashForEach(
      registry,
      [](void* value, void*, void* a, void*) {
        static_cast<std::vector<kzPrefDB*>*>(a)->push_back(static_cast<kzPrefDB*>(value));
        return 1;
      },
      &list, nullptr);
  return list;
}

// A snapshot: options added during a walk are not visited. It holds plain pointers, so an option
// still ahead in the list must not be replaced by a callback.
std::vector<kzPrefOption*> Options(kzPrefDB* db) {
  std::vector<kzPrefOption*> list;
  if (!db) return list;
  kzHashForEach(
      db->options,
      [](void* value, void*, void* a, void*) {
        static_cast<std::vector<kzPrefOption*>*>(a)->push_back(static_cast<kzPrefOption*>(value));
        return 1;
      },
      &list, nullptr);
  std::sort(list.begin(), list.end(),
            [](const kzPrefOption* a, const kzPrefOption* b) { return a->order < b->order; });
  return list;
}

// Null gives an empty string, so a null database name finds the same database as "".
std::string Lower(const char* text) {
  std::string s = NonNull(text);
  for (char& c : s) c = ascii::ToLower(c);
  return s;
}

kzPrefOption* FindOption(kzPrefDB* db, const char* key) {
  if (!db || !key) return nullptr;
  return static_cast<kzPrefOption*>(kzHashLookup(db->options, Lower(key).c_str()));
}

kzPrefDB* FindDB(kzHashTable* registry, const char* name) {
  if (!registry) return nullptr;
  return static_cast<kzPrefDB*>(kzHashLookup(registry, Lower(name).c_str()));
}

// The registry must not be null here. A new database starts with one reference, which belongs to
// the caller, and keeps the spelling of this first request as its display name.
kzPrefDB* GetDB(kzHashTable* registry, const char* name) {
  const std::string lower = Lower(name);
  auto* db = static_cast<kzPrefDB*>(kzHashLookup(registry, lower.c_str()));
  if (db) return db;
  db = static_cast<kzPrefDB*>(kzMemFlAlloc(static_cast<int>(sizeof(kzPrefDB)), "kzPrefDB"));
  db->name = kzStringDup(lower.c_str());
  db->displayName = kzStringDup(NonNull(name));
  db->references = 1;
  db->options = NewTable(kOptionBuckets);
  // Option look-ups stay fast in large databases; the walks go by order number.
  kzHashSetDynamic(db->options, 2.0, 2.0);
  kzHashInsert(registry, lower.c_str(), db);
  return db;
}

std::string HelpText(const kzPrefOption* option) {
  if (option->helpCatalogue) return MessageText(option->helpCatalogue, option->helpNumber);
  return NonNull(option->help);
}

// Takes ownership of the value, which must not be the option's present current value because that
// is freed first. Flags from earlier settings stay set; kzPrefReset clears them.
void SetCurrent(kzPrefOption* option, kzValue value, uint32_t flags) {
  if (option->flags & KZ_PREF_SET) kzTypeFreeValue(option->type, option->currentValue);
  option->currentValue = value;
  option->flags |= KZ_PREF_SET | flags;
}

kzValue ParseForOption(const kzPrefOption* option, const char* text) {
  kzValueType* type = option->type;
  if (type == &kzVoidVT) return nullptr;
  if (kzTypeIsBoolean(type) && text) {
    const std::string word = Lower(text);
    // A boolean type brings its own two names, with the false one at index 0. The common words are
    // mapped to them, so "YES" is parsed as names[1]; any other word goes to the type's parser
    // unchanged.
    const auto* names = static_cast<const kzEnumData*>(type->data)->names;
    if (word == "on" || word == "yes" || word == "true" || word == "1") return kzTypeParse(type, names[1]);
    if (word == "off" || word == "no" || word == "false" || word == "0") return kzTypeParse(type, names[0]);
  }
  return kzTypeParse(type, text);
}

void SetIniSource(kzPrefOption* option, const char* file, int line) {
  // Copies before freeing, so the file name passed in may be the option's own iniFile.
  char* copy = kzStringDup(file);
  qStringFree(option->iniFile);
  option->iniFile = copy;
  option->iniLine = line;
}

}  // namespace kzpref_internal

// ---- Databases ----

kzPrefDB* kzPrefDBGet(const char* name) {
  kzHashTable* registry = Registry(true);
  kzPrefDB* db = FindDB(registry, name);
  if (db) {
    ++db->references;
    return db;
  }
  // GetDB already counts the first reference. Two calls for one name leave a count of 2, so the
  // database survives the first kzPrefDBRelease and goes with the second.
  return GetDB(registry, name);
}

void kzPrefDBRelease(kzPrefDB* db) {
  if (!db || --db->references > 0) return;
  // Removes the name only if the registry holds this very database, since another one may be
  // stored under the same name. This comes before FreeDB because the key is the database's own
  // name string.
  if (g_registry && kzHashLookup(g_registry, db->name) == db) kzHashRemove(g_registry, db->name);
  FreeDB(db);
}

// ---- Declaring options ----

int kzPrefAdd(kzPrefDB* db, const char* key, kzValueType* type, const char* help,
              kzValue defaultValue) {
  if (!db) return 0;
  // With refuse set, a key that is already declared raises 1502 and the existing option stays as
  // it was. The kzPrefReplace functions pass false and return 1 when they displaced one.
  Insert(db, NewHelpOption(key, type, help, nullptr, 0, defaultValue), true);
  return 0;
}

int kzPrefAddMsg(kzPrefDB* db, const char* key, kzValueType* type, kzMsgFile* helpCatalogue,
                 int helpNumber, kzValue defaultValue) {
  if (!db) return 0;
  Insert(db, NewHelpOption(key, type, nullptr, helpCatalogue, helpNumber, defaultValue), true);
  return 0;
}

int kzPrefReplace(kzPrefDB* db, const char* key, kzValueType* type, const char* help,
                  kzValue defaultValue) {
  if (!db) return 0;
  return Insert(db, NewHelpOption(key, type, help, nullptr, 0, defaultValue), false);
}

int kzPrefReplaceMsg(kzPrefDB* db, const char* key, kzValueType* type, kzMsgFile* helpCatalogue,
                     int helpNumber, kzValue defaultValue) {
  if (!db) return 0;
  return Insert(db, NewHelpOption(key, type, nullptr, helpCatalogue, helpNumber, defaultValue),
                false);
}

// Replaces an option of the same key. The record has neither help text nor catalogue, so HelpText
// gives an empty string. The returned pointer belongs to the database and is valid until the
// option is replaced or the database freed.
kzPrefOption* kzPrefAddNoHelp(kzPrefDB* db, const char* key, kzValueType* type,
                              const char* iniFile, int line, kzValue defaultValue) {
  if (!db) return nullptr;
  kzPrefOption* option = NewOption(key, type, defaultValue);
  SetIniSource(option, iniFile, line);
  Insert(db, option, false);
  return option;
}

// The pair is looked up by type name at each creation and each release. Register it before the
// first option of the type is made: an older option would get onFree without having had onCreate.
// A second call replaces both routines, including with null.
void kzPrefTypeHookSet(const char* typeName, kzPrefTypeHookFn onCreate, kzPrefTypeHookFn onFree) {
  if (!typeName) return;
  if (!g_hooks) {
    g_hooks = NewTable(kHookBuckets);
    RegisterExit();
  }
  auto* hooks = static_cast<TypeHooks*>(kzMemAlloc(sizeof(TypeHooks), "TsHandlerT"));
  hooks->onCreate = onCreate;
  hooks->onFree = onFree;
  kzMemFree(kzHashInsert(g_hooks, typeName, hooks));
}

// ---- Reading and setting ----

kzPrefOption* kzPrefOptionFind(kzPrefDB* db, const char* key) {
  kzPrefOption* option = FindOption(db, key);
  if (!option) {
    const std::string name = db && db->displayName && *db->displayName
                                 ? std::string(db->displayName) + "." + NonNull(key)
                                 : std::string(NonNull(key));
    kzErrFail(kzErrLocRoutine("kzPref"), Kzlib(), 1500, name.c_str());
  }
  return option;
}

// The value still belongs to the option; for types with allocated values it is valid only until
// the option is set, reset or freed.
kzValue kzPrefGet(kzPrefDB* db, const char* key) { return kzPrefOptionFind(db, key)->currentValue; }

kzValueType* kzPrefGetType(kzPrefDB* db, const char* key) { return kzPrefOptionFind(db, key)->type; }

kzValue kzPrefGetDefault(kzPrefDB* db, const char* key) {
  return kzPrefOptionFind(db, key)->defaultValue;
}

int kzPrefIsSet(kzPrefDB* db, const char* key) {
  return (kzPrefOptionFind(db, key)->flags & KZ_PREF_SET) ? 1 : 0;
}

void kzPrefSet(kzPrefDB* db, const char* key, kzValue value) {
  kzPrefOption* option = kzPrefOptionFind(db, key);
  // The copy is made before SetCurrent frees the old value, so the result of kzPrefGet on the same
  // option can be passed in.
  SetCurrent(option, kzTypeCopy(option->type, value), KZ_PREF_PROGRAM);
}

void kzPrefReset(kzPrefDB* db, const char* key) {
  kzPrefOption* option = kzPrefOptionFind(db, key);
  if (option->flags & KZ_PREF_SET) kzTypeFreeValue(option->type, option->currentValue);
  // Shares the default's word again, and clearing KZ_PREF_SET with it keeps that word from being
  // freed twice. Only the no-marker flag survives the reset.
  option->currentValue = option->defaultValue;
  option->flags &= KZ_PREF_NO_MARKER;
}

void kzPrefSetNoMarker(kzPrefDB* db, const char* key, int on) {
  kzPrefOption* option = kzPrefOptionFind(db, key);
  if (on) {
    option->flags |= KZ_PREF_NO_MARKER;
  } else {
    option->flags &= ~static_cast<uint32_t>(KZ_PREF_NO_MARKER);
  }
}

// ---- Walks ----

int kzPrefWalk(kzPrefDB* db, kzPrefWalkFn callback, void* user, int hide) {
  if (!db || !callback) return 1;
  for (kzPrefOption* o : Options(db)) {
    const std::string help = HelpText(o);
    // Help that starts with "~~" marks a hidden option. Without hide the callback gets such a text
    // with the marker still in front. The help pointer is valid only during the callback.
    if (hide && help.compare(0, 2, "~~") == 0) continue;
    if (!callback(user, db, db->displayName, o->declaredKey, help.c_str(), o->type,
                  o->currentValue, o->defaultValue, (o->flags & KZ_PREF_SET) ? 1 : 0)) {
      return 0;
    }
  }
  return 1;
}

namespace {
int WalkAll(kzPrefDB* db, kzPrefWalkFn callback, void* user, int hide) {
  if (db) return kzPrefWalk(db, callback, user, hide);
  // Reads g_registry directly, so a walk does not create the table, and pending databases are left
  // out. A callback answering 0 ends the walk over the remaining databases too.
  for (kzPrefDB* each : Databases(g_registry)) {
    if (!kzPrefWalk(each, callback, user, hide)) return 0;
  }
  return 1;
}
}  // namespace

int kzPrefWalkAll(kzPrefDB* db, kzPrefWalkFn callback, void* user) {
  return WalkAll(db, callback, user, 0);
}

int kzPrefWalkAllVisible(kzPrefDB* db, kzPrefWalkFn callback, void* user) {
  return WalkAll(db, callback, user, 1);
}

// Makes later walks alphabetical by lower-case key: three options get 0, 1 and 2. The global
// counter has already passed the number of options created, so one declared afterwards still comes
// last.
void kzPrefRenumber(kzPrefDB* db) {
  std::vector<kzPrefOption*> list = Options(db);
  std::sort(list.begin(), list.end(), [](const kzPrefOption* a, const kzPrefOption* b) {
    return std::strcmp(a->key, b->key) < 0;
  });
  int order = 0;
  for (kzPrefOption* o : list) o->order = order++;
}

// ---- The "err" database ----

void kzErrPrefAdd(kzPrefDB* db) {
  if (!db) return;
  // Help texts come from "kzlib"; without the catalogue the options have none.
  kzMsgFile* lib = nullptr;
  kzErrTrySwallow(KZ_ERR_ALL, [&] { lib = Kzlib(); });
  struct Option {
    const char* key;
    kzValueType* type;
    long value;
  };
  const Option options[] = {
      {"action_status", &kzErrActionVT, kzErrActionStatusLine},
      {"action_note", &kzErrActionVT, kzErrActionAlertBox},
      {"action_warning", &kzErrActionVT, kzErrActionAlertBox},
      {"action_error", &kzErrActionVT, kzErrActionAlertBox},
      {"style_stderr", &kzErrStyleVT, kzErrStyleVerbose},
      {"style_statusLine", &kzErrStyleVT, kzErrStyleTerse},
      {"style_alertBox", &kzErrStyleVT, kzErrStyleTerse},
      {"stdout", &kzOnOffVT, 1},
      {"logging", &kzOnOffVT, 1},
      {"keep_logfiles", &kzUnsignedIntVT, 0},
  };
  // Help numbers follow the table's order, from 1144 for action_status to 1153 for keep_logfiles.
  // A new entry in the middle would shift the help of all that follow. As the options are added
  // and not replaced, a second call on the same database raises 1502.
  int help = 1144;
  for (const Option& o : options) {
    if (lib) {
      kzPrefAddMsg(db, o.key, o.type, lib, help, kzValueInt(o.value));
    } else {
      kzPrefAdd(db, o.key, o.type, nullptr, kzValueInt(o.value));
    }
    ++help;
  }
}
