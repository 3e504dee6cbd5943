// State shared by the preference modules: the database registries, option
// look-up without raising, and applying a value text to an option.
#pragma once

#include <string>
#include <vector>

#include "runtime/kzpref.h"

namespace kzpref_internal {

// Name of the pending database that holds ini entries without a database.
inline constexpr const char* kGlobal = "**global**";

// The registry of databases, and the pending registry of ini entries (both
// lower-case name -> kzPrefDB); created on first use with `create`.
kzHashTable* Registry(bool create);
kzHashTable* Pending(bool create);
// Databases of a registry in registry order (bucket by bucket, newest first
// within a bucket); empty for a null registry.
std::vector<kzPrefDB*> Databases(kzHashTable* registry);
// Options of a database sorted by order number.
std::vector<kzPrefOption*> Options(kzPrefDB* db);

std::string Lower(const char* text);
// The option of the key (letter case ignored), or null; never raises.
kzPrefOption* FindOption(kzPrefDB* db, const char* key);
// A registered database by name (letter case ignored), or null.
kzPrefDB* FindDB(kzHashTable* registry, const char* name);
// A database in the registry, created if new; no reference is added for the
// caller (the registry holds the first).
kzPrefDB* GetDB(kzHashTable* registry, const char* name);

// The option's help text: its own copy or the catalogue's message ("" when
// there is none).
std::string HelpText(const kzPrefOption* option);

// Replaces the option's current value by one already owned by the caller (the
// old one is freed when it was set) and adds the flags.
void SetCurrent(kzPrefOption* option, kzValue value, uint32_t flags);

// Parses the text with the option's type: boolean words ("on", "yes",
// "true", "1", "off", ...) are normalised for the three boolean types, and
// kzVoidVT takes null. Raises the type's parse error.
kzValue ParseForOption(const kzPrefOption* option, const char* text);

// Records the ini file and line in the option.
void SetIniSource(kzPrefOption* option, const char* file, int line);

// The default database name for the command line (empty when none), and
// whether a program name (or default database) was given.
const char* DefaultDBName();
bool ProgramKnown();

// Drops the pending ini entries and the record of the files read, so that
// the next kzPrefReadIni reads every file afresh (a process that starts over;
// for tests and fuzzing).
void ForgetIniFiles();
// Drops the pending ini entries (kzpref.cpp).
void ForgetPending();

}  // namespace kzpref_internal
