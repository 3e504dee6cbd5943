// The library directory list, library subdirectories, description files and
// the word scanners.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/locmap/location_map.h"
#include "runtime/kzhash.h"
#include "storage/library/libdirs_files.h"
#include "storage/library/libdirs_internal.h"

namespace fs = std::filesystem;

namespace {

// Feeds directory specs such as "[pw] path (Name)" to the library list and checks what it then
// answers: order, name chains, the primary, writability and the last status. The list, the status
// and the location map outlive a single call, so the fixture clears the status before each of its
// tests and empties the list and the map afterwards. Dir() spells a temporary folder with
// backslashes for the specs, while checks on disk use temp_ with forward slashes. The name rules
// and word scanners need no folder and are tested without the fixture.
class LibDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "qlmXXXXXX";
    // mkdtemp writes the generated name over the X's in place, so the string must be writable and
    // is copied to temp_ only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    qlmiSetStatus(0);
  }
  void TearDown() override {
    qlm_free_all_dir();
    Qrl::LocationMap::Reset();
    fs::remove_all(temp_);
  }
  // A directory under the temporary one (made), in the engine's spelling.
  std::string Dir(const std::string& name, bool make = true) {
    // With make false only the spelling is produced, for paths that must be missing or that name a
    // file.
    if (make) fs::create_directories(temp_ + "/" + name);
    std::string path = temp_ + "/" + name;
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  lib_dir* Read(const std::string& spec) { return qlm_read(spec.c_str()); }
  std::string temp_;
};

TEST_F(LibDirs, ReadStatuses) {
  // This accepted primary must be read first: it is what makes the "[p]" case below a second
  // primary.
  ASSERT_NE(Read("[pw] " + Dir("a") + " (LibA)"), nullptr);
  struct Case {
    std::string spec;
    int status;
  } cases[] = {
      {"[pm] " + Dir("b"), QLM_ST_SYNTAX},           // refused by the DIR mode rules
      {"pw " + Dir("b"), QLM_ST_SYNTAX},             // no brackets
      {"[w] " + Dir("b") + " (9lib)", QLM_ST_BAD_NAME},
      {"[w] " + Dir("b") + " (a__b)", QLM_ST_BAD_NAME},
      {"[w] " + Dir("missing", false), QLM_ST_NO_DIR},
      {"[p] " + Dir("b"), QLM_ST_SECOND_PRIMARY},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a code left by the previous one cannot pass for this one's.
    qlmiSetStatus(0);
    EXPECT_EQ(Read(c.spec), nullptr) << c.spec;
    EXPECT_EQ(qlm_get_status(), c.status) << c.spec;
  }
  // Nothing was half-inserted.
  EXPECT_EQ(qlm_id_next_dir(qlm_id_next_dir(nullptr)), nullptr);
}

TEST_F(LibDirs, ListOrderChainsAndLibraries) {
  lib_dir* a = Read("[pw] " + Dir("a") + " (Parts)");
  lib_dir* b = Read("[r] " + Dir("b") + " (Other)");
  // The quotes carry a path with a blank in it, and the name differs from "Parts" only in case.
  lib_dir* c = Read("[w] \"" + Dir("c d") + "\" (PARTS)");
  lib_dir* d = Read("[rm] " + Dir("e"));
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(qlm_id_next_dir(nullptr), a);
  EXPECT_EQ(qlm_id_next_dir(a), b);
  EXPECT_EQ(qlm_id_next_dir(c), d);
  // Same name in another case: one chain, one library.
  EXPECT_EQ(qlm_id_next_libdir(nullptr, "parts"), a);
  EXPECT_EQ(qlm_id_next_libdir(a, "parts"), c);
  EXPECT_EQ(qlm_id_next_libdir(c, "parts"), nullptr);
  // The nameless record d is in the list, yet an empty name does not lead to it.
  EXPECT_EQ(qlm_id_next_libdir(a, ""), nullptr);
  // Each library comes once, in the spelling read first: "PARTS" of record c adds nothing after
  // "Other", nor does the nameless d.
  EXPECT_STREQ(qlm_next_library(nullptr), "Parts");
  EXPECT_STREQ(qlm_next_library("Parts"), "Other");
  EXPECT_EQ(qlm_next_library("Other"), nullptr);
  EXPECT_EQ(qlm_library_exists("OTHER"), 1);
  EXPECT_EQ(qlm_library_exists(""), 0);
  EXPECT_EQ(qlm_get_primary_dir(), a);
  EXPECT_EQ(qlm_id_writable(a), 1);
  EXPECT_EQ(qlm_id_readonly(b), 1);
  EXPECT_EQ(qlm_id_megafile(d), 1);
  EXPECT_EQ(qlm_id_get_number(a), -1);

  // Writable libraries: along the chain; all read-only leaves the status.
  EXPECT_EQ(qlm_library_first_writable("PARTS"), a);
  // Cleared first, since a null answer alone does not tell a library with only read-only
  // directories (status stays 0) from an unknown one (QLM_ST_NO_LIBRARY).
  qlmiSetStatus(0);
  EXPECT_EQ(qlm_library_first_writable("Other"), nullptr);
  EXPECT_EQ(qlm_get_status(), 0);
  EXPECT_EQ(qlm_library_first_writable("none"), nullptr);
  EXPECT_EQ(qlm_get_status(), QLM_ST_NO_LIBRARY);

  char* text = qlm_id_write(a);
  EXPECT_EQ(std::string(text), "[pw] " + Dir("a") + " (Parts)");
  qlm_mfree(text);
  text = qlm_id_write(d);
  EXPECT_EQ(std::string(text), "[rm] " + Dir("e"));
  qlm_mfree(text);

  // A listed record is not destroyed; taking out the first makes the next
  // first and its chain follower the library's first record.
  EXPECT_EQ(qlm_destroy_dir_id(a), -1);
  EXPECT_EQ(qlm_get_status(), QLM_ST_NULL);
  EXPECT_EQ(qlm_id_remove_dir(a), 0);
  EXPECT_EQ(qlm_id_next_dir(nullptr), b);
  EXPECT_EQ(qlm_id_next_libdir(nullptr, "parts"), c);
  // The primary goes with its record; the remaining writable directory c does not take its place.
  EXPECT_EQ(qlm_get_primary_dir(), nullptr);
  EXPECT_EQ(qlm_destroy_dir_id(a), 0);
  // A released record reads as null rather than being touched.
  qlmiSetStatus(0);
  EXPECT_EQ(qlm_id_get_path(a), nullptr);
  EXPECT_EQ(qlm_get_status(), QLM_ST_NULL);
}

TEST_F(LibDirs, RecordsOutsideTheList) {
  ASSERT_NE(Read("[w] " + Dir("a") + " (Lib)"), nullptr);
  // "Lib" is already listed, and names match without regard to case, so no placeholder is given.
  EXPECT_EQ(qlm_add_lib_placeholder("LIB"), nullptr);
  EXPECT_EQ(qlm_get_status(), QLM_ST_NULL);
  lib_dir* ph = qlm_add_lib_placeholder("Gone");
  ASSERT_NE(ph, nullptr);
  // The number -2 marks a placeholder; ordinary records answer -1.
  EXPECT_EQ(qlm_id_get_number(ph), -2);
  EXPECT_EQ(qlm_id_readonly(ph), 1);
  char* built = qlm_id_build_path(ph, "SCH");
  EXPECT_EQ(built, nullptr);
  EXPECT_EQ(qlm_get_status(), QLM_ST_NO_PATH);
  EXPECT_EQ(qlm_destroy_dir_id(ph), 0);

  lib_dir* own = qlm_create_dir_id(Dir("b").c_str());
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(qlm_id_get_name(own), "");
  EXPECT_EQ(qlm_id_writable(own), 1);
  EXPECT_EQ(qlm_id_set_name(own, "Named"), 0);
  // A name can be set only while the record has none; the second attempt is refused and "Named"
  // stays, as the query below shows.
  EXPECT_EQ(qlm_id_set_name(own, "Again"), -5);
  int number = 0;
  char* name = nullptr;
  char path[512] = "";
  // The path is copied into the buffer this points to, whereas the name comes back as a pointer; a
  // null argument skips that answer.
  char* pathOut = path;
  EXPECT_EQ(qlm_id_dirinfo(own, &number, &name, &pathOut, nullptr), 0);
  EXPECT_EQ(number, -1);
  EXPECT_STREQ(name, "Named");
  EXPECT_EQ(std::string(path), Dir("b"));
  EXPECT_EQ(qlm_destroy_dir_id(own), 0);
  EXPECT_EQ(qlm_create_dir_id(Dir("nope", false).c_str()), nullptr);
  EXPECT_EQ(qlm_get_status(), QLM_ST_NO_DIR);
  EXPECT_EQ(qlm_id_get_name(nullptr), nullptr);
  // A null record answers -1, which is nonzero, so callers must compare with 1 rather than test
  // for truth.
  EXPECT_EQ(qlm_id_writable(nullptr), -1);
}

TEST_F(LibDirs, CreatingDirectoriesAndSubdirectories) {
  const std::string missing = Dir("new", false);
  // Without the create flag the path is taken as it is, unchecked.
  EXPECT_NE(qlm_read_and_create(("[w] " + missing).c_str(), 0), nullptr);
  EXPECT_FALSE(fs::exists(temp_ + "/new"));
  qlm_free_all_dir();
  lib_dir* made = qlm_read_and_create(("[w] " + missing + " (New)").c_str(), 1);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(fs::is_directory(temp_ + "/new"));
  EXPECT_EQ(qlm_id_create_subdir(made, "SCH"), 0);
  EXPECT_EQ(qlm_id_create_subdir(made, "SCH"), QLM_ST_EXISTS);
  EXPECT_EQ(qlm_get_status(), QLM_ST_EXISTS);
  // A blank separates folder levels, so this asks for X\Y, and only the last level is made.
  EXPECT_EQ(qlm_id_create_subdir(made, "X Y"), QLM_ST_CREATE);  // X is missing
  // Several blanks count as one separator, and the built path ends in a backslash; SAV need not
  // exist for it.
  char* built = qlm_id_build_path(made, "SCH  SAV");
  EXPECT_EQ(std::string(built), missing + "\\SCH\\SAV\\");
  qlm_mfree(built);
  // With SCH there already the rest are made; the answer is SYM\BAC's.
  EXPECT_EQ(qjMakeLibSubdirs(made), 1);
  for (const char* sub : {"SCH", "SYM", "WIR", "SCH/SAV", "SCH/BAC", "SYM/SAV", "SYM/BAC"})
    EXPECT_TRUE(fs::is_directory(temp_ + "/new/" + sub)) << sub;
  // A creation refused: the read fails with -10.
  std::ofstream(temp_ + "/file") << "x";
  // A regular file stands where the parent folder should be, so "sub" cannot be made under it.
  EXPECT_EQ(qlm_read_and_create(("[w] " + Dir("file", false) + "\\sub").c_str(), 1), nullptr);
  EXPECT_EQ(qlm_get_status(), QLM_ST_CREATE);
}

TEST_F(LibDirs, OpenFromSpec) {
  EXPECT_EQ(qjOpenLibFromSpec(("DIR [w] " + Dir("lib", false)).c_str()), 1);
  EXPECT_TRUE(fs::is_directory(temp_ + "/lib/SYM/BAC"));
  EXPECT_EQ(qjOpenLibFromSpec(("DIR [r] " + Dir("ro")).c_str()), 1);
  EXPECT_FALSE(fs::exists(temp_ + "/ro/SCH"));  // read-only: no subdirectories
  EXPECT_EQ(qjOpenLibFromSpec(("DIR [w] " + Dir("x") + " (1x)").c_str()), 0);
}

TEST_F(LibDirs, AlternateOrderSwapsWholeLists) {
  lib_dir* normal = Read("[w] " + Dir("a"));
  // The answer tells whether the order changed: 1 for the switch, 0 when it was already in force.
  EXPECT_EQ(qlm_enable_vfile_search_order(), 1);
  EXPECT_EQ(qlm_enable_vfile_search_order(), 0);
  EXPECT_EQ(qlm_id_next_dir(nullptr), nullptr);
  lib_dir* alt = Read("[w] " + Dir("b"));
  qlm_free_all_dir();  // releases only the current (alternate) set
  EXPECT_EQ(qlm_disable_vfile_search_order(), 1);
  EXPECT_EQ(qlm_disable_vfile_search_order(), 0);
  // Back in the normal order the same record is listed again, so TearDown, which frees only the
  // current set, releases it.
  EXPECT_EQ(qlm_id_next_dir(nullptr), normal);
  EXPECT_EQ(qlm_destroy_dir_id(normal), -1);
  (void)alt;
}

TEST_F(LibDirs, LogicalPathsGoThroughTheLocationMap) {
  // $PARTS now stands for the folder "real", so $PARTS\sub resolves to real\sub, which has to
  // exist before the read succeeds.
  Qrl::LocationMap::Register("PARTS", Dir("real"));
  lib_dir* d = Read("[w] $PARTS\\sub (P)");
  EXPECT_EQ(d, nullptr);  // sub is missing
  fs::create_directories(temp_ + "/real/sub");
  d = Read("[w] $PARTS\\sub (P)");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(qlm_id_get_rpath(d)), Dir("real") + "\\sub");
}

// A name starts with a letter; an underscore may end it but not begin it or stand twice in a row.
TEST(LibNames, Rules) {
  struct Case {
    const char* name;
    int valid;
  } cases[] = {{"a", 1}, {"Lib_2", 1}, {"a_b_c", 1}, {"", 0},      {"2lib", 0},
               {"_a", 0}, {"a__b", 0}, {"a-b", 0},   {"a_", 1},  {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(qlm_chk_library_name(c.name), c.valid) << c.name;
}

TEST(WordScanners, WildAndWords) {
  // Case is ignored: a takes A, ? takes B, c takes C and * takes the remaining "def".
  EXPECT_EQ(qjWildMatch("a?c*", "ABCdef"), 1);
  EXPECT_EQ(qjWildMatch("a?c*", "abd"), 0);
  EXPECT_EQ(qjWildMatch("*", ""), 1);
  EXPECT_EQ(qjWildMatch("*.1", "and2.1"), 1);
  // Trying every split of the text among the stars would take far too long here, as the missing
  // final b makes each one fail.
  EXPECT_EQ(qjWildMatch("*a*a*a*a*b", std::string(5000, 'a').c_str()), 0);  // no blow-up

  // Room for four characters and the terminator: "longer" is cut to "long", but the scan still
  // passes the whole word, so "er" is dropped and not returned as the next word.
  char word[5];
  const char* rest = qjNextWord("  \tlonger word", word, sizeof word);
  EXPECT_STREQ(word, "long");
  EXPECT_STREQ(rest, " word");
  EXPECT_EQ(qjNextWord(" \v ", word, sizeof word), nullptr);
  EXPECT_STREQ(qjSkipWord("  one two"), " two");
  EXPECT_EQ(qjSkipWord("  one"), nullptr);
  int n = -1;
  EXPECT_STREQ(qjNextNumber(" 42 rest", &n), " rest");
  EXPECT_EQ(n, 42);
  EXPECT_EQ(qjNextNumber("abc", &n), nullptr);
  // A failed scan leaves the caller's number as it was.
  EXPECT_EQ(n, 42);
  EXPECT_EQ(qjNextNumber("  ", &n), nullptr);
}

TEST_F(LibDirs, DescriptionFile) {
  std::ofstream(temp_ + "/data.des")
      << "AND2 two-input and gate\r\n\nOR2  or gate\nAND2 again\nnote\nlone\nX or gate\n";
  kzHashTable* table = qjReadDescriptions(Dir("data.des", false).c_str());
  ASSERT_NE(table, nullptr);
  auto look = [table](const char* key) {
    const char* v = static_cast<const char*>(kzHashLookup(table, key));
    return std::string(v != nullptr ? v : "<none>");
  };
  // The first AND2 line wins; the later "again" does not replace it, and the carriage return is
  // not part of the text.
  EXPECT_EQ(look("and2"), "two-input and gate");
  EXPECT_EQ(look("AND2"), "two-input and gate");
  // The table also leads from a description back to its name, which is given in lower case.
  EXPECT_EQ(look("Two-Input AND Gate"), "and2");
  EXPECT_EQ(look("or2"), "or gate");
  EXPECT_EQ(look("x"), "<none>");  // its description is a key already
  EXPECT_EQ(look("note"), "");
  EXPECT_EQ(look("lone"), "");     // two names alone both stay
  qjFreeDescriptions(table);
  EXPECT_EQ(qjReadDescriptions(Dir("none.des", false).c_str()), nullptr);
}

}  // namespace
