/*
 * Checks preference databases from declaration to release: typed options with defaults, values
 * that come from the program, from ini files and from the command line, and the writer that
 * rewrites an ini file. A typical test declares options with kzPrefAdd, feeds values in by one of
 * these ways, and reads them back through Int, Str or the option's flags. Errors are compared by
 * number through RaisedChain and PrefRaised, which run a body inside a catch frame. Databases are
 * shared by name and counted, so one left unreleased would reach later tests in the same process;
 * the same goes for type hooks and replaced system calls, which are put back after use.
 */
#include "runtime/kzpref.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/kzmsg.h"
#include "runtime/zvfdir.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Numbers of the raised chain, newest first (empty when the body returned).
template <typename Body>
std::vector<int> RaisedChain(Body body, std::string* location = nullptr) {
  kzErrCatch frame(KZ_ERR_ALL);
  if (frame.Run(body)) return {};
  // The walk ends at frame.Saved(), so errors already pending before this frame are not counted as
  // raised by the body. Numbers and location are read from kzErrCurrent, so both must be copied
  // out before Swallow drops the error.
  std::vector<int> numbers;
  for (errorObject* e = kzErrCurrent.error; e && e != frame.Saved(); e = e->next) {
    numbers.push_back(e->number);
  }
  if (location) *location = kzErrLocation(kzErrCurrent.error) ? kzErrLocation(kzErrCurrent.error) : "";
  frame.Swallow();
  return numbers;
}

// Reduces the chain to its newest number. 0 stands for "nothing raised", so a test that expects an
// error also fails when the body simply returns.
template <typename Body>
int PrefRaised(Body body, std::string* location = nullptr) {
  const std::vector<int> chain = RaisedChain(body, location);
  return chain.empty() ? 0 : chain.front();
}

using test_support::TempDir;

// Int and Str go through kzPrefGet, which raises 1500 for an undeclared key, so use them with
// declared keys only. Str turns a null string into "(null)" because a std::string must not be
// built from a null pointer.
long Int(kzPrefDB* db, const char* key) { return kzValueToInt(kzPrefGet(db, key)); }
std::string Str(kzPrefDB* db, const char* key) {
  const char* s = kzValueToStr(kzPrefGet(db, key));
  return s ? s : "(null)";
}

// Both spellings of the name reach one database, which is why the count is 2 and two releases are
// needed at the end. The lookup name is held in lower case, while displayName keeps the spelling
// of the first call.
TEST(KzPrefDB, DeclareGetSetResetAndRelease) {
  kzPrefDB* db = kzPrefDBGet("Demo");
  EXPECT_EQ(kzPrefDBGet("DEMO"), db);
  EXPECT_EQ(db->references, 2);
  EXPECT_STREQ(db->name, "demo");
  EXPECT_STREQ(db->displayName, "Demo");

  char text[] = "default text";
  EXPECT_EQ(kzPrefAdd(db, "Title", &kzStringVT, "the title", kzValueStr(text)), 0);
  EXPECT_EQ(kzPrefAdd(db, "count", &kzIntVT, "how many", kzValueInt(3)), 0);
  EXPECT_NE(kzPrefGet(db, "title"), kzValueStr(text));  // the default is a copy
  EXPECT_EQ(Str(db, "TITLE"), "default text");
  EXPECT_EQ(kzPrefGetType(db, "count"), &kzIntVT);
  EXPECT_EQ(kzPrefIsSet(db, "count"), 0);

  std::string location;
  // A second declaration raises 1502 even though the type is the same and only case differs in the
  // key.
  EXPECT_EQ(PrefRaised([&] { kzPrefAdd(db, "COUNT", &kzIntVT, "again", kzValueInt(9)); }, &location), 1502);
  EXPECT_EQ(location, "in call to routine kzPrefAdd()");
  EXPECT_EQ(Int(db, "count"), 3);  // the first declaration stays
  EXPECT_EQ(PrefRaised([&] { kzPrefGet(db, "nokey"); }, &location), 1500);
  EXPECT_EQ(location, "in call to routine kzPref()");

  kzPrefSet(db, "title", kzValueStr("program text"));
  kzPrefSet(db, "count", kzValueInt(8));
  EXPECT_EQ(Str(db, "title"), "program text");
  EXPECT_EQ(kzPrefIsSet(db, "count"), 1);
  // Setting from the program also turns on KZ_PREF_NO_MARKER. The writer test further down clears
  // it for one option and then finds a "|5.0 " marker in front of that option's line.
  EXPECT_EQ(kzPrefOptionFind(db, "count")->flags, uint32_t{KZ_PREF_SET | KZ_PREF_PROGRAM | KZ_PREF_NO_MARKER});
  kzPrefReset(db, "title");
  EXPECT_EQ(Str(db, "title"), "default text");
  EXPECT_EQ(kzPrefIsSet(db, "title"), 0);
  // This compares the values themselves and not their text: after a reset the current value is the
  // very same pointer as the default, not a second copy of it.
  EXPECT_EQ(kzPrefGetDefault(db, "title"), kzPrefGet(db, "title"));

  // The result tells whether an option was there before: 1 for "count", which changes its type
  // from kzIntVT to kzOnOffVT, and 0 for "fresh", which is newly made.
  EXPECT_EQ(kzPrefReplace(db, "count", &kzOnOffVT, "switch", kzValueInt(1)), 1);
  EXPECT_EQ(kzPrefReplace(db, "fresh", &kzOnOffVT, "switch", kzValueInt(0)), 0);
  EXPECT_EQ(kzPrefGetType(db, "count"), &kzOnOffVT);

  kzPrefDBRelease(db);
  kzPrefDBRelease(db);  // gone with its options
  // Getting the name again yields a new, empty database, so the old "title" is unknown and raises
  // 1500.
  kzPrefDB* again = kzPrefDBGet("demo");
  EXPECT_EQ(PrefRaised([&] { kzPrefGet(again, "title"); }), 1500);
  kzPrefDBRelease(again);
}

// The full walk follows the order of declaration (zeta, Alpha, mid), not the alphabet. A help text
// that starts with "~~" keeps an option out of the visible walk, so that one sees two of the
// three.
TEST(KzPrefDB, WalksRenumberingHooksAndTheDatabaseType) {
  kzPrefDB* db = kzPrefDBGet("walk");
  kzPrefAdd(db, "zeta", &kzIntVT, "last letter", kzValueInt(1));
  kzPrefAdd(db, "Alpha", &kzIntVT, "~~hidden", kzValueInt(2));
  kzPrefAdd(db, "mid", &kzIntVT, "middle", kzValueInt(3));
  kzPrefSet(db, "mid", kzValueInt(4));

  struct Seen {
    std::vector<std::string> keys;
    // 100 is far above the three options declared here, so by default the callback does not end
    // the walk.
    int stopAfter = 100;
  };
  auto collect = [](void* user, kzPrefDB*, const char* dbName, const char* key, const char* help,
                    kzValueType*, kzValue current, kzValue, int set) {
    auto* seen = static_cast<Seen*>(user);
    seen->keys.push_back(std::string(dbName) + "." + key + "=" +
                         std::to_string(kzValueToInt(current)) + (set ? "*" : "") + ":" + help);
    // Returning 0 ends the walk, and the walk then returns 0 itself. With stopAfter 1 the first
    // call makes the size 1, 1 < 1 is false, and no second key is seen.
    return static_cast<int>(seen->keys.size()) < seen->stopAfter ? 1 : 0;
  };
  Seen all;
  EXPECT_EQ(kzPrefWalk(db, collect, &all, 0), 1);
  EXPECT_EQ(all.keys, (std::vector<std::string>{"walk.zeta=1:last letter", "walk.Alpha=2:~~hidden",
                                                "walk.mid=4*:middle"}));
  Seen visible;
  kzPrefWalkAllVisible(db, collect, &visible);
  EXPECT_EQ(visible.keys.size(), 2u);
  Seen stopped;
  stopped.stopAfter = 1;
  EXPECT_EQ(kzPrefWalkAll(db, collect, &stopped), 0);
  EXPECT_EQ(stopped.keys.size(), 1u);

  // Renumbering gives out positions from 0 by key, ignoring case: alpha 0, mid 1, zeta 2.
  kzPrefRenumber(db);
  EXPECT_EQ(kzPrefOptionFind(db, "alpha")->order, 0);
  EXPECT_EQ(kzPrefOptionFind(db, "mid")->order, 1);
  EXPECT_EQ(kzPrefOptionFind(db, "zeta")->order, 2);

  // The hooks are passed as lambdas without captures, so the counters must be static to be
  // reachable from them. They are zeroed here because statics keep their values if the test is
  // repeated in one process.
  static int created, freed;
  created = freed = 0;
  kzPrefTypeHookSet(
      "kzCharVT", [](kzValue* def, kzValue* cur) { ++created, *def = *cur = kzValueInt(65); },
      [](kzValue*, kzValue*) { ++freed; });
  // The create hook overwrites both the default and the current value, so the option declared with
  // 0 reads back as 65.
  kzPrefAdd(db, "letter", &kzCharVT, "a letter", kzValueInt(0));
  EXPECT_EQ(created, 1);
  EXPECT_EQ(Int(db, "letter"), 65);

  kzStrBuf* buf = kzStrBufNew(8);
  kzTypePrintBuf(&kzPrefVT, db, buf);
  EXPECT_STREQ(kzStrBufText(buf), "walk");
  kzStrBufFree(buf);
  // The release has to come before the check of freed and before the hooks are cleared, since it
  // is the release that runs the free hook.
  kzPrefDBRelease(db);
  EXPECT_EQ(freed, 1);
  kzPrefTypeHookSet("kzCharVT", nullptr, nullptr);  // the hooks are process-wide
}

// Pins the names, order, types and defaults that kzErrPrefAdd declares. Each value is printed
// through its own type, so the list shows words such as "statusLine" and "terse" and not the
// integers behind them.
TEST(KzPrefDB, ErrDatabaseOptions) {
  kzPrefDB* db = kzPrefDBGet("err");
  kzErrPrefAdd(db);
  std::vector<std::string> seen;
  kzPrefWalk(
      db,
      [](void* user, kzPrefDB*, const char*, const char* key, const char*, kzValueType* type,
         kzValue current, kzValue, int) {
        // 8 is only a starting size: "statusLine" alone has ten characters, so the buffer has to
        // grow.
        kzStrBuf* buf = kzStrBufNew(8);
        kzTypePrintBuf(type, current, buf);
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(key) + "=" + kzStrBufText(buf));
        kzStrBufFree(buf);
        return 1;
      },
      &seen, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "action_status=statusLine", "action_note=alertBox", "action_warning=alertBox",
                      "action_error=alertBox", "style_stderr=verbose", "style_statusLine=terse",
                      "style_alertBox=terse", "stdout=On", "logging=On", "keep_logfiles=0"}));
  EXPECT_EQ(kzPrefGetType(db, "keep_logfiles"), &kzUnsignedIntVT);
  const kzPrefOption* style = kzPrefOptionFind(db, "style_stderr");
  EXPECT_EQ(style->helpNumber, 1148);
  EXPECT_EQ(style->helpCatalogue, kzMsgLib());
  kzPrefDBRelease(db);
}

// The test framework builds a new fixture object for each test, so every test starts with a
// directory of its own and can reuse plain file names.
class KzPrefIni : public ::testing::Test {
 protected:
  TempDir dir_;
};

// One line for each form of entry. "|5.0 " in front of an entry is a marker and the entry counts,
// while "|x " makes the whole line a comment, so "b" keeps its default. The database name ends at
// the first dot, which leaves "h.sub" as a key.
TEST_F(KzPrefIni, EntryLineForms) {
  const std::string ini = dir_.Write("forms.ini",
                                     "| a comment line\n"
                                     "\n"
                                     "|5.0 lines.a one\n"
                                     "|x lines.b two\n"
                                     "lines.c \"keep | this  \"  | comment\n"
                                     "lines.d plain text  | comment\n"
                                     "lines.e \"q\\\"uote\\\\d\\n\"\n"
                                     "   lines.f   spaced   \r\n"
                                     "lines.g\n"
                                     "lines.h.sub x\n"
                                     "LINES.I Upper\n"
                                     "j global value\n"
                                     "other.a not ours\n");
  kzPrefDB* db = kzPrefDBGet("lines");
  // Every option starts as "default", so an entry that was skipped ("b") can be told from one that
  // was read with no value ("g", which becomes the empty string).
  for (const char* key : {"a", "b", "c", "d", "e", "f", "g", "h.sub", "i", "j"}) {
    kzPrefAdd(db, key, &kzStringVT, "", kzValueStr("default"));
  }
  // Reading and applying are two steps: kzPrefReadIni takes in the entries, and kzPrefApply then
  // brings them into the declared options.
  EXPECT_EQ(kzPrefReadIni(ini.c_str()), 1);
  kzPrefApply();
  EXPECT_EQ(Str(db, "a"), "one");
  EXPECT_EQ(Str(db, "b"), "default");
  EXPECT_EQ(Str(db, "c"), "keep | this  ");
  // An unquoted value ends at the "|", yet the blanks before it stay. Blanks and the carriage
  // return at the end of a line are dropped, as "f" shows; quotes keep both the "|" and the
  // trailing blanks, as "c" shows.
  EXPECT_EQ(Str(db, "d"), "plain text  ");
  // Inside quotes only the escaped quote and the escaped backslash are resolved. A backslash
  // before "n" stays as two characters and does not become a line break.
  EXPECT_EQ(Str(db, "e"), "q\"uote\\d\\n");
  EXPECT_EQ(Str(db, "f"), "spaced");
  EXPECT_EQ(Str(db, "g"), "");
  EXPECT_EQ(Str(db, "h.sub"), "x");
  EXPECT_EQ(Str(db, "i"), "Upper");
  EXPECT_EQ(Str(db, "j"), "global value");
  const kzPrefOption* i = kzPrefOptionFind(db, "i");
  EXPECT_EQ(std::string(i->iniFile), ini);
  // Comment lines and empty lines count too, which makes LINES.I the eleventh line of the file.
  EXPECT_EQ(i->iniLine, 11);
  // Masking with both flags proves that exactly one is set: INI_DB for an entry with the database
  // name in front, INI_ALL for one without.
  EXPECT_EQ(i->flags & (KZ_PREF_INI_DB | KZ_PREF_INI_ALL), uint32_t{KZ_PREF_INI_DB});
  EXPECT_EQ(kzPrefOptionFind(db, "j")->flags & (KZ_PREF_INI_DB | KZ_PREF_INI_ALL),
            uint32_t{KZ_PREF_INI_ALL});
  kzPrefDBRelease(db);
}

// A quote that is never closed gives 1503, and text behind the closing quote gives 1504. In the
// last case the escaped quote does not close the value, so it counts as open.
TEST_F(KzPrefIni, BadQuotesRaiseAtTheLine) {
  struct Case {
    const char* line;
    int cause;
  } cases[] = {{"q.a \"open", 1503}, {"q.a \"", 1503}, {"q.a \"x\" y", 1504}, {"q.a \"x\\\"", 1503}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string ini = dir_.Write("bad" + std::to_string(n++) + ".ini", "| first\n" + std::string(c.line) + "\n");
    std::string location;
    EXPECT_EQ(RaisedChain([&] { kzPrefReadIni(ini.c_str()); }, &location),
              (std::vector<int>{1501, c.cause}))
        << c.line;
    EXPECT_EQ(location, ini + ", line 2");
  }
}

// An entry with the database name beats a global one, whichever comes first in the file. Above the
// file stand the command line and values set by the program.
TEST_F(KzPrefIni, PrecedenceOfEntriesCommandLineAndProgram) {
  for (const char* order : {"err.style_stderr terse\nstyle_stderr verbose\n",
                            "style_stderr verbose\nerr.style_stderr terse\n"}) {
    // A directory for each round gives prec.ini a new path; under the old path the second version
    // would not be read.
    TempDir dir;
    const std::string ini = dir.Write("prec.ini", order);
    kzPrefDB* db = kzPrefDBGet("err");
    kzErrPrefAdd(db);
    EXPECT_EQ(kzPrefInit(ini.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(Int(db, "style_stderr"), 0) << order;  // terse
    kzPrefDBRelease(db);
  }

  const std::string ini = dir_.Write("cmd.ini", "err.style_stderr terse\nerr.logging off\n");
  kzPrefDB* db = kzPrefDBGet("err");
  kzErrPrefAdd(db);
  kzPrefSet(db, "logging", kzValueInt(1));  // the program's value stays
  char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("-err.style_stderr"),
                  const_cast<char*>("verbose"), nullptr};
  int argc = 3;
  EXPECT_EQ(kzPrefInit(ini.c_str(), &argc, argv), 1);
  // The option and its value are both taken out of the arguments, so argc drops from 3 to 1 and
  // only the program name is left.
  EXPECT_EQ(argc, 1);
  // The file says terse (0) and the command line verbose (1); the command line wins. Logging stays
  // 1 although the file turns it off, because the program had set it before the file was read.
  EXPECT_EQ(Int(db, "style_stderr"), 1);
  EXPECT_EQ(Int(db, "logging"), 1);
  EXPECT_TRUE(kzPrefOptionFind(db, "style_stderr")->flags & KZ_PREF_CMDLINE);
  kzPrefDBRelease(db);
}

// The boolean types share their words: an on/off option takes "TRUE", a yes/no option takes "on",
// and a true/false option takes "0". Each option starts with the opposite value, so a skipped
// entry would show.
TEST_F(KzPrefIni, BooleanWordsAndBadValues) {
  kzPrefDB* db = kzPrefDBGet("bools");
  kzPrefAdd(db, "on", &kzOnOffVT, "", kzValueInt(0));
  kzPrefAdd(db, "yes", &kzYesNoVT, "", kzValueInt(0));
  kzPrefAdd(db, "truth", &kzTrueFalseVT, "", kzValueInt(1));
  kzPrefAdd(db, "flag", &kzVoidVT, "", kzValueInt(5));
  kzPrefAdd(db, "num", &kzIntVT, "", kzValueInt(1));
  const std::string good = dir_.Write("good.ini", "bools.on TRUE\nbools.yes on\nbools.truth 0\nbools.flag\nbools.num 7   | seven\n");
  kzPrefInit(good.c_str(), nullptr, nullptr);
  EXPECT_EQ(Int(db, "on"), 1);
  EXPECT_EQ(Int(db, "yes"), 1);
  EXPECT_EQ(Int(db, "truth"), 0);
  // An entry for a kzVoidVT option carries no value: the default 5 gives way to null, and only
  // kzPrefIsSet tells that the entry was there.
  EXPECT_EQ(kzPrefGet(db, "flag"), nullptr);
  EXPECT_EQ(kzPrefIsSet(db, "flag"), 1);
  EXPECT_EQ(Int(db, "num"), 7);

  // A word that is no boolean: ignored for all databases, an error for one.
  const std::string global = dir_.Write("global.ini", "on maybe\n");
  EXPECT_EQ(kzPrefInit(global.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(Int(db, "on"), 1);
  const std::string bad = dir_.Write("bad.ini", "| x\n| y\nbools.on maybe\n");
  std::string location;
  // 1501 is the newer error and carries file and line; 1404 below it is the failed boolean
  // conversion. A bad integer gives 1400 in that place.
  EXPECT_EQ(RaisedChain([&] { kzPrefInit(bad.c_str(), nullptr, nullptr); }, &location),
            (std::vector<int>{1501, 1404}));
  EXPECT_EQ(location, bad + ", line 3");
  kzPrefDBRelease(db);
}

// The bare name "found" leads to found.ini in the directory named by FDIR. The option then records
// "found.ini", the name without its directory.
TEST_F(KzPrefIni, FilesAreFoundOnTheSearchPathAndReadOnce) {
  const std::string first = "found.one first\n";
  dir_.Write("found.ini", first);
  os::SetEnv("FDIR", dir_.path().c_str());
  // The reset follows the change of FDIR so that the search starts from the new directory.
  zvFdirReset();
  kzPrefDB* db = kzPrefDBGet("found");
  kzPrefAdd(db, "one", &kzStringVT, "", kzValueStr("default"));
  EXPECT_EQ(kzPrefReadIni("found"), 1);
  // The file is changed between the two reads, so reading it again would show up as "second". The
  // repeated call still returns 1: the file was found.
  dir_.Write("found.ini", "found.one second\n");
  EXPECT_EQ(kzPrefReadIni("found.ini"), 1);  // the same file: not read again
  kzPrefApply();
  EXPECT_EQ(Str(db, "one"), "first");
  EXPECT_STREQ(kzPrefOptionFind(db, "one")->iniFile, "found.ini");
  // A missing file is no error: the result is 0 for a searched name, for kzPrefInit and for a full
  // path alike.
  EXPECT_EQ(kzPrefReadIni("absent"), 0);
  EXPECT_EQ(kzPrefInit("absent", nullptr, nullptr), 0);
  EXPECT_EQ(kzPrefReadIni(dir_.Path("absent.ini").c_str()), 0);
  kzPrefDBRelease(db);
}

// kzPrefReadIniFor writes into the options directly, with no kzPrefApply. Entries of other
// databases are passed over, and keys that are not declared go to the callback with their line
// number.
TEST_F(KzPrefIni, ReadingStraightIntoOneDatabase) {
  const std::string ini = dir_.Write("for.ini",
                                     "direct.known 5\n"
                                     "known 9\n"
                                     "direct.extra hello\n"
                                     "other.known 1\n"
                                     "loose text\n");
  kzPrefDB* db = kzPrefDBGet("direct");
  kzPrefAdd(db, "known", &kzIntVT, "", kzValueInt(0));
  std::vector<std::string> seen;
  EXPECT_EQ(kzPrefReadIniFor(
                db, ini.c_str(),
                [](void* user, kzPrefDB*, const char* key, const char* value, const char*, int line) {
                  static_cast<std::vector<std::string>*>(user)->push_back(
                      std::string(key) + "=" + value + "@" + std::to_string(line));
                  return 1;
                },
                &seen),
            1);
  EXPECT_EQ(Int(db, "known"), 5);  // its own entry beats the global one
  EXPECT_EQ(seen, (std::vector<std::string>{"extra=hello@3", "loose=text@5"}));

  // Without a callback an undeclared key becomes a new option, so "extra" can now be read. This is
  // the second pass over the same path, so the read-once rule of kzPrefReadIni does not hold here.
  kzPrefReadIniFor(db, ini.c_str(), nullptr, nullptr);
  EXPECT_EQ(Str(db, "extra"), "hello");
  EXPECT_EQ(kzPrefOptionFind(db, "extra")->iniLine, 3);

  const std::string bad = dir_.Write("badfor.ini", "direct.known lots\n");
  EXPECT_EQ(RaisedChain([&] { kzPrefReadIniFor(db, bad.c_str(), nullptr, nullptr); }),
            (std::vector<int>{1501, 1400}));
  EXPECT_EQ(kzPrefReadIniFor(db, dir_.Path("none.ini").c_str(), nullptr, nullptr), 0);
  kzPrefDBRelease(db);
}

// Lines of declared options are rewritten in place, and other lines stay as they are, including
// w.nokey, which belongs to this database but is not declared. Options that are set but have no
// line yet are added at the end; "eps" is neither set nor in the file, so it does not appear.
TEST_F(KzPrefIni, WriterKeepsForeignLinesAndAppendsSetOptions) {
  const std::string path = dir_.Write("w.ini",
                                      "| my settings\n"
                                      "other.key keep me\n"
                                      "w.alpha old   | the alpha comment\n"
                                      "w.beta 1\n"
                                      "GAMMA 5\n"
                                      "w.nokey stays\n");
  kzPrefDB* db = kzPrefDBGet("w");
  kzPrefAdd(db, "alpha", &kzStringVT, "", kzValueStr("a"));
  kzPrefAdd(db, "beta", &kzIntVT, "", kzValueInt(0));
  kzPrefAdd(db, "gamma", &kzIntVT, "", kzValueInt(5));
  kzPrefAdd(db, "Delta", &kzStringVT, "", kzValueStr("d"));
  kzPrefAdd(db, "eps", &kzStringVT, "", kzValueStr("e"));
  kzPrefAdd(db, "pipe", &kzStringVT, "", kzValueStr(""));
  kzPrefSet(db, "alpha", kzValueStr("new value"));
  kzPrefSet(db, "beta", kzValueInt(7));
  kzPrefSet(db, "delta", kzValueStr("added"));
  kzPrefSet(db, "pipe", kzValueStr(" a|b\"c "));
  // With the no-marker flag cleared, the added line for "pipe" starts with "|5.0 ".
  kzPrefSetNoMarker(db, "pipe", 0);

  EXPECT_EQ(kzPrefWriteIni(db, path.c_str(), 1), 1);
  // The alpha value is quoted because it holds a blank. "GAMMA" takes the declared spelling and
  // stays without the database name, and "Delta" is written as declared although it was set as
  // "delta".
  EXPECT_EQ(dir_.Read("w.ini"),
            "| my settings\n"
            "other.key keep me\n"
            "w.alpha \"new value\" | the alpha comment\n"
            "w.beta 7\n"
            "gamma 5\n"
            "w.nokey stays\n"
            "w.Delta added\n"
            "|5.0 w.pipe \" a|b\\\"c \"\n");
  EXPECT_FALSE(fs::exists(dir_.Path("w.tmp")));

  // The file reads back into the same values.
  kzPrefReset(db, "alpha");
  // The resets also remove the mark that the program set these values. Without them the checks
  // below would pass whatever the file held.
  kzPrefReset(db, "pipe");
  kzPrefReadIniFor(db, path.c_str(), nullptr, nullptr);
  EXPECT_EQ(Str(db, "alpha"), "new value");
  EXPECT_EQ(Str(db, "pipe"), " a|b\"c ");

  // Short values are padded to the comment's column.
  kzPrefSet(db, "beta", kzValueInt(3));
  const std::string padded = dir_.Write("p.ini", "w.beta 123456   | note\n");
  // The "|" stood at column 16 (7 for "w.beta ", 6 digits, 3 blanks), so the single digit 3 is
  // followed by 8 blanks. Only the first 23 characters, which are this one line, are compared.
  EXPECT_EQ(kzPrefWriteIni(db, padded.c_str(), 0), 1);
  EXPECT_EQ(dir_.Read("p.ini").substr(0, 23), "w.beta 3        | note\n");

  // A file that cannot be written leaves nothing behind; a new file is made.
  EXPECT_EQ(kzPrefWriteIni(db, dir_.Path("nodir/x.ini").c_str(), 1), 0);
  // With a null database the writer is not bound to one, and the new file holds w.beta with the 3
  // set above.
  EXPECT_EQ(kzPrefWriteIni(nullptr, dir_.Path("all.ini").c_str(), 1), 1);
  EXPECT_NE(dir_.Read("all.ini").find("w.beta 3\n"), std::string::npos);
  kzPrefDBRelease(db);
}

// A rewrite reads the old file and replaces it, so two processes that overlap could drop each
// other's entries. Six writers with ten rounds each must end with every private entry present.
TEST_F(KzPrefIni, ParallelWritersEachStartFromTheLastWholeFile) {
  const std::string path = dir_.Write("par.ini", "| the user's note\npar.alpha 0\n");
  constexpr int kWriters = 6, kRounds = 10;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(child_process::Start([&path, w] {
      // Each writer sets the shared entry and one of its own.
      kzPrefDB* db = kzPrefDBGet("par");
      kzPrefAdd(db, "alpha", &kzIntVT, "", kzValueInt(0));
      const std::string own = "own" + std::to_string(w);
      kzPrefAdd(db, own.c_str(), &kzIntVT, "", kzValueInt(0));
      for (int round = 0; round < kRounds; ++round) {
        // The shared value tells writer and round apart: writer 3 in round 7 writes 307.
        kzPrefSet(db, "alpha", kzValueInt(100 * w + round));
        kzPrefSet(db, own.c_str(), kzValueInt(round));
        // A failed write ends the child with status 1, which the parent sees in Wait.
        if (kzPrefWriteIni(db, path.c_str(), 1) != 1) return 1;
      }
      return 0;
    }));
  }
  for (pid_t w : writers) EXPECT_EQ(child_process::Wait(w), 0);
  // One writer's whole file: the note, one value of the shared entry, and
  // every writer's own entry, each once and with its last value.
  const std::string text = dir_.Read("par.ini");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Sorting makes the order known: "par.alpha" comes before the "par.own" lines, and "|" sorts
  // behind lower-case letters, so the note is last. That makes 1 + 6 + 1 = 8 lines.
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kWriters + 2)) << text;
  EXPECT_EQ(lines[kWriters + 1], "| the user's note") << text;
  // Only the start of the line is checked, because it is open which writer finishes last.
  EXPECT_EQ(lines[0].rfind("par.alpha ", 0), 0u) << text;
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(lines[w + 1], "par.own" + std::to_string(w) + " 9") << text;
  // The ini file must be the only entry left in the directory, with no temporary or lock file
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1) << text;
}

TEST_F(KzPrefIni, AFullOrFailingDiskKeepsTheOldFileAndLeavesNothing) {
  const std::string text = "| note\nfull.alpha old\n";
  const std::string path = dir_.Write("full.ini", text);
  kzPrefDB* db = kzPrefDBGet("full");
  kzPrefAdd(db, "alpha", &kzStringVT, "", kzValueStr("a"));
  kzPrefSet(db, "alpha", kzValueStr(std::string(100000, 'v').c_str()));
  // The value of 100000 characters cannot fit under a limit of 4096 bytes, so the write breaks off
  // partway. The result must be 0 and the old file must still be whole.
  EXPECT_EQ(child_process::WithFileSizeLimit(4096, [&] { return kzPrefWriteIni(db, path.c_str(), 1); }), 0);
  EXPECT_EQ(dir_.Read("full.ini"), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  // Nor is a rewrite done before it is on the disk.
  kzPrefSet(db, "alpha", kzValueStr("new"));
  // The replaced sync call fails as a broken disk would. The writer has to treat this as a failed
  // write and leave the old file in place; the real call is put back right after.
  os::SetSync([](int) {
    errno = EIO;
    return -1;
  });
  EXPECT_EQ(kzPrefWriteIni(db, path.c_str(), 1), 0);
  os::SetSync(nullptr);
  EXPECT_EQ(dir_.Read("full.ini"), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  kzPrefDBRelease(db);
}

// Streams of one file that fail: opening it for reading is refused, or its
// reads fail after the first `readable` bytes.
struct FailingFile {
  // Open is handed over as a plain function pointer with no room for user data, so path and limit
  // are static and only one FailingFile can be in use at a time.
  static inline std::string path;
  static inline long readable = -1;  // -1: the open itself is refused

  struct Cookie {
    std::string data;
    size_t pos = 0;
  };
  static ssize_t Read(void* c, char* buf, size_t size) {
    auto* k = static_cast<Cookie*>(c);
    // The limit is checked before the end of the data, so the stream fails with EIO instead of
    // reporting a normal end of file.
    if (k->pos >= static_cast<size_t>(readable)) {
      errno = EIO;
      return -1;
    }
    size_t n = std::min(size, static_cast<size_t>(readable) - k->pos);
    n = std::min(n, k->data.size() - k->pos);
    std::memcpy(buf, k->data.data() + k->pos, n);
    k->pos += n;
    return static_cast<ssize_t>(n);
  }
  static int Close(void* c) {
    delete static_cast<Cookie*>(c);
    return 0;
  }
  static std::FILE* Open(const char* sys, const char* mode) {
    // Only reads of the chosen path are disturbed. Writes, and other files, go to the real fopen.
    if (path != sys || mode[0] != 'r') return std::fopen(sys, mode);
    if (readable < 0) {
      errno = EACCES;
      return nullptr;
    }
    std::ifstream in(sys, std::ios::binary);
    auto* cookie = new Cookie{std::string(std::istreambuf_iterator<char>(in), {})};
    // The stream owns the cookie from here on, and Close deletes it when the stream is closed. The
    // null entries mean that this stream offers no writing and no seeking.
    return fopencookie(cookie, "r", cookie_io_functions_t{Read, nullptr, nullptr, Close});
  }
  FailingFile(const std::string& p, long bytes) {
    path = p;
    readable = bytes;
    os::SetStreamOpen(Open);
  }
  // A null pointer brings back the normal way of opening. In the test below this happens at the
  // end of each loop round.
  ~FailingFile() { os::SetStreamOpen(nullptr); }
};

TEST_F(KzPrefIni, WriterLeavesAFileItCannotReadUntouched) {
  const std::string text = "| keep these lines\nw2.alpha old\nforeign.key value\n";
  const std::string path = dir_.Write("w2.ini", text);
  kzPrefDB* db = kzPrefDBGet("w2");
  kzPrefAdd(db, "alpha", &kzStringVT, "", kzValueStr("a"));
  kzPrefSet(db, "alpha", kzValueStr("new"));
  // 20 bytes cover the first line, which is 19 characters with its line break, and the first
  // letter of the next. A writer that took this for the whole file would lose the rest.
  for (long readable : {-1L, 0L, 20L}) {  // refused, failing at once, failing after a line
    FailingFile failing(path, readable);
    EXPECT_EQ(kzPrefWriteIni(db, path.c_str(), 1), 0) << readable;
    EXPECT_EQ(dir_.Read("w2.ini"), text) << readable;
    EXPECT_FALSE(fs::exists(dir_.Path("w2.tmp"))) << readable;
  }
  // A directory in the file's place is no file to rewrite either.
  fs::create_directory(dir_.Path("dir.ini"));
  EXPECT_EQ(kzPrefWriteIni(db, dir_.Path("dir.ini").c_str(), 1), 0);
  EXPECT_TRUE(fs::is_directory(dir_.Path("dir.ini")));
  // Readable again, the file is rewritten.
  EXPECT_EQ(kzPrefWriteIni(db, path.c_str(), 1), 1);
  EXPECT_EQ(dir_.Read("w2.ini"), "| keep these lines\nw2.alpha new\nforeign.key value\n");
  kzPrefDBRelease(db);
}

// Options are taken wherever they stand. "+" turns a boolean on and "-" turns it off without using
// up a value; other types take the next argument. Unknown databases and keys stay in the list, as
// does the last "-cmd.level", which has no value behind it.
TEST(KzPrefArgs, CommandLineOptions) {
  kzPrefDB* cmd = kzPrefDBGet("cmd");
  kzPrefAdd(cmd, "flag", &kzOnOffVT, "", kzValueInt(0));
  kzPrefAdd(cmd, "quiet", &kzYesNoVT, "", kzValueInt(1));
  kzPrefAdd(cmd, "level", &kzIntVT, "", kzValueInt(0));
  kzPrefAdd(cmd, "mark", &kzVoidVT, "", kzValueInt(0));
  kzPrefDB* own = kzPrefDBGet("tool");
  kzPrefAdd(own, "depth", &kzIntVT, "", kzValueInt(0));

  std::vector<std::string> args = {"/bin/tool.exe", "+cmd.flag", "-cmd.level", "5", "file.txt",
                                   "+nodb.x",       "-cmd.missing", "v",    "-depth",  "7",
                                   "-cmd.quiet",    "-cmd.mark", "m", "-cmd.level"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not be changed while argv is in use. argc
  // does not count the closing null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  // The directory and ".exe" fall away, so the program's own database is "tool", and "-depth"
  // finds its option there.
  kzPrefSetProgram(args[0].c_str());  // as kzPrefInit does when no program is known
  kzPrefInit(nullptr, &argc, argv.data());
  EXPECT_EQ(Int(cmd, "flag"), 1);
  EXPECT_EQ(Int(cmd, "quiet"), 0);
  EXPECT_EQ(Int(cmd, "level"), 5);
  EXPECT_EQ(Int(own, "depth"), 7);  // the program's own database needs no prefix
  EXPECT_TRUE(kzPrefIsSet(cmd, "mark"));
  EXPECT_EQ(kzPrefGet(cmd, "mark"), nullptr);
  std::vector<std::string> left(argv.begin(), argv.begin() + argc);
  EXPECT_EQ(left, (std::vector<std::string>{"/bin/tool.exe", "file.txt", "+nodb.x", "-cmd.missing",
                                            "v", "-cmd.level"}));
  // Nothing lost: each used argument (with its value) went right behind the
  // remaining ones, so the last one used comes first.
  std::vector<std::string> used(argv.begin() + argc, argv.begin() + args.size());
  EXPECT_EQ(used, (std::vector<std::string>{"-cmd.mark", "m", "-cmd.quiet", "-depth", "7",
                                            "-cmd.level", "5", "+cmd.flag"}));

  std::vector<std::string> bad = {"tool", "-cmd.level", "lots"};
  std::vector<char*> badv;
  for (std::string& a : bad) badv.push_back(a.data());
  int badc = 3;
  // The newest error is the conversion error 1400 itself; there is no 1501 around it, as there is
  // for an entry in a file.
  EXPECT_EQ(PrefRaised([&] { kzPrefInit(nullptr, &badc, badv.data()); }), 1400);

  kzPrefSetDefaultDB(nullptr);  // no default: "-depth" is left
  EXPECT_EQ(kzPrefArgOption(nullptr, "-depth", "3"), 3);
  kzPrefSetDefaultDB("cmd");
  // 2 means that the option and its value were used; 3 means that the argument was not taken. A
  // database name of 81 characters gives 3 as well and raises nothing.
  EXPECT_EQ(kzPrefArgOption(nullptr, "-level", "3"), 2);
  EXPECT_EQ(Int(cmd, "level"), 3);
  EXPECT_EQ(kzPrefArgOption(nullptr, ("-" + std::string(81, 'd') + ".x").c_str(), "1"), 3);
  kzPrefDBRelease(cmd);
  kzPrefDBRelease(own);
}

// Names may be shortened as long as they stay unique: "-out" means "output" and "-verb" means
// "verbose". The result is the number of arguments removed, 2 for "-out o.txt" and 3 for "-verb -d
// x", and the scan ends at the first argument that fits no name.
TEST(KzPrefArgs, AbbreviatedScanAndTake) {
  std::vector<std::string> args = {"prog", "-out", "o.txt", "-v", "-de", "rest", "-x"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  const char* valueNames[] = {"output", "define"};
  const char* flagNames[] = {"verbose", "version"};
  char* values[2] = {nullptr, nullptr};
  int flags[2] = {0, 0};
  // "-v" is ambiguous among the flags: the scan ends there.
  EXPECT_EQ(kzArgScanAbbrev(&argc, argv.data(), valueNames, 2, values, flagNames, 2, flags), 2);
  EXPECT_STREQ(values[0], "o.txt");
  EXPECT_EQ(argc, 5);
  EXPECT_STREQ(argv[1], "-v");

  std::vector<std::string> more = {"prog", "-verb", "-d", "x", "tail"};
  std::vector<char*> morev;
  for (std::string& a : more) morev.push_back(a.data());
  int morec = 5;
  EXPECT_EQ(kzArgScanAbbrev(&morec, morev.data(), valueNames, 2, values, flagNames, 2, flags), 3);
  EXPECT_EQ(flags[0], 1);
  EXPECT_STREQ(values[1], "x");
  EXPECT_EQ(morec, 2);
  EXPECT_STREQ(morev[1], "tail");

  std::vector<std::string> take = {"prog", "a", "-Name", "value", "b"};
  std::vector<char*> takev;
  for (std::string& a : take) takev.push_back(a.data());
  takev.push_back(nullptr);
  int takec = 5;
  // With 0 as the last argument the name and the value behind it are removed and the value is
  // returned; with 1 the matching argument itself is. Case is ignored, and the closing null
  // pointer moves down with the rest.
  EXPECT_STREQ(kzArgTake(&takec, takev.data(), "-name", 0), "value");
  EXPECT_EQ(takec, 3);
  EXPECT_STREQ(takev[2], "b");
  EXPECT_EQ(takev[3], nullptr);
  EXPECT_STREQ(kzArgTake(&takec, takev.data(), "A", 1), "a");
  EXPECT_EQ(takec, 2);
  EXPECT_EQ(kzArgTake(&takec, takev.data(), "missing", 1), nullptr);
  // "b" is removed even though no value follows it, so argc falls to 1 while the result is null.
  EXPECT_EQ(kzArgTake(&takec, takev.data(), "b", 0), nullptr);  // no value after it
  EXPECT_EQ(takec, 1);
}

TEST(KzPrefArgs, UsageListing) {
  kzPrefDB* db = kzPrefDBGet("show");
  kzPrefAdd(db, "verbose", &kzOnOffVT, "Say more", kzValueInt(1));
  kzPrefAdd(db, "Path", &kzStringVT,
            "Where the files are looked for when a name has no directory and FDIR is unset.",
            kzValueStr(std::string(80, 'p').c_str()));
  kzPrefAdd(db, "secret", &kzIntVT, "~~not listed", kzValueInt(0));
  // With another default database the options are listed with "-show." in front. Once "show" is
  // the default, further down, the same option is listed as "-verbose".
  kzPrefSetDefaultDB("other");

  char* quiet[] = {const_cast<char*>("prog"), const_cast<char*>("-x"), nullptr};
  int quietc = 2;
  testing::internal::CaptureStdout();
  // "-x" asks for no help, so nothing is printed and the result is 0.
  EXPECT_EQ(kzPrefUsage(&quietc, quiet), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("-?"), nullptr};
  int argc = 2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(kzPrefUsage(&argc, argv), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string pad(20, ' ');
  // The second column starts at 27 and the third at 48. The boolean shows "(Off)", which is what
  // "-" does to it, and the default of 80 letters is cut to 26 and three dots. Help text is
  // indented by 20 and broken at a blank.
  const std::string expected =
      "-show.verbose              (Off)                [On]\n" + pad + "Say more\n" +
      "-show.Path                 <kzStringVT>         [" + std::string(26, 'p') + "...]\n" + pad +
      "Where the files are looked for when a name has no\n" + pad +
      "directory and FDIR is unset.\n";
  EXPECT_EQ(out.substr(0, 17), "Options for prog\n");
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_EQ(out.find("secret"), std::string::npos);

  kzPrefSetDefaultDB("show");
  testing::internal::CaptureStdout();
  // argc and argv are passed again unchanged: the first call left "-?" in the list.
  kzPrefUsage(&argc, argv);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("\n-verbose                   (Off)                [On]\n"),
            std::string::npos);
  kzPrefDBRelease(db);
}

}  // namespace
