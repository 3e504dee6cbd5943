/*
 * Tests how block names are built, split and validated, and what is reported about a block's lock
 * and the writability of its files. The fixture installs a fake storage layer before each test and
 * removes it afterwards; a test steers the answers by setting its fields. Messages go to standard
 * output and are captured and compared word for word. The writability tests work on real files in
 * a temporary directory. The last test covers saving and restoring the occurrence items of a
 * reference designator.
 */
#include "model/names/block_names_internal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "model/core/block.h"
#include "model/core/block_files.h"
#include "model/core/globals.h"
#include "model/core/library_services.h"
#include "model/core/object_alloc.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/texts/occurrence.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "support/engine_path.h"

namespace fs = std::filesystem;

namespace {

// Storage answers of a small project: libraries LIB and WORK, one file
// object whose path, directory and lock the test chooses.
struct FakeStorage : Qrl::Model::ILibraryServices {
  // Any other library counts as missing, which the rows with NOPE and NOLIB rely on.
  bool LibraryExists(const char* library) override {
    return std::string(library) == "LIB" || std::string(library) == "WORK";
  }
  // The object argument is ignored, so every file object gets the path the test has set.
  std::string FileSpec(ozmiObject*) override { return filePath; }
  std::string FileDirectory(ozmiObject*) override { return dir; }
  std::string PrimaryDirectory() override { return primary; }
  bool GetObjectInfo(ozmiObject*, Qrl::Model::StorageObjectInfo& info) override {
    info.physicalType = physicalType;
    info.physicalPath = filePath;
    return true;
  }
  int ReopenObject(ozmiObject*, int mode) override {
    reopened = mode;
    return 0;
  }
  // Returns false and leaves info alone until the test sets the lock.
  bool GetLockInfo(ozmiObject*, Qrl::Model::StorageLockInfo& info) override {
    if (!locked) return false;
    // 86400 * 365 seconds are 365 days, which is 1 January 1971 in UTC. In a time zone west of it
    // the local date is still 31 December 1970, so the pattern in the lock test accepts both
    // years.
    info = {"ann", 86400 * 365, 42, "box"};
    return true;
  }
  std::string filePath, dir, primary = "\\proj\\lib";
  int physicalType = 0;
  // Starts at -1, so that a recorded mode 0 proves the call was made.
  int reopened = -1;
  bool locked = false;
};

// Only its address is used; the fake never reads through it.
int g_fileObject;  // an address standing for a storage object
ozmiObject* FileObject() { return reinterpret_cast<ozmiObject*>(&g_fileObject); }

class BlockNames : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    q_lintara_init(false);  // the block-kind names
    Qrl::Model::SetLibraryServices(&storage_);
  }
  void TearDown() override {
    // The services pointer is global and storage_ ends with the fixture, so it must be withdrawn
    // first.
    Qrl::Model::SetLibraryServices(nullptr);
    Model::TearDown();
  }

  // A block that is not listed; its file object is taken back before it ends.
  struct Block {
    explicit Block(int kind, const char* name, const char* library, Qrl::SheetName sheet = Qrl::SheetName(1))
        : b(kind) {
      // The block gets its own allocated copies, so callers can pass literals. A null library
      // stays null, which is how a test asks for a block without one.
      b.SetNameOwned(kzStringDup(name));
      b.SetLibraryOwned(library != nullptr ? kzStringDup(library) : nullptr);
      b.SetSheetName(sheet);
    }
    ~Block() { b.SetFileObject(nullptr); }
    block b;
  };

  // Messages printed while the function runs.
  template <class F>
  static std::string Printed(F f) {
    // Failed expectations are also printed to standard output, so one inside f ends up in the
    // returned text and makes the comparison outside fail too. Captures cannot be nested.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }

  FakeStorage storage_;
};

TEST_F(BlockNames, BuildingNames) {
  Block sheet(KIND_SCHEMATIC, "CPU", "LIB", Qrl::SheetName(2));
  EXPECT_STREQ(q_libcomp_name(&sheet.b), "LIB:CPU");
  EXPECT_STREQ(q_libcompext_name(&sheet.b), "LIB:CPU.2");
  // Form 1 is name and sheet, 3 puts the library in front, and 0 is library and name without the
  // sheet. For a block with a library, 7 gives the same as 3.
  EXPECT_STREQ(qjBlockFullName(&sheet.b, 1), "CPU.2");
  EXPECT_STREQ(qjBlockFullName(&sheet.b, 3), "LIB:CPU.2");
  EXPECT_STREQ(qjBlockFullName(&sheet.b, 7), "LIB:CPU.2");
  EXPECT_STREQ(qjBlockFullName(&sheet.b, 0), "LIB:CPU");
  EXPECT_STREQ(q_file_extension(&sheet.b), "2");
  EXPECT_STREQ(qjBlockDirName(&sheet.b), "LIB");

  // Without a library and a file: the primary library directory.
  Block local(KIND_SCHEMATIC, "IO", nullptr, Qrl::SheetName(12));
  EXPECT_STREQ(q_libcomp_name(&local.b), "IO");
  // Put together from the primary directory, the name and the sheet: "\proj\lib" + "\" + "IO" +
  // "." + "12".
  EXPECT_STREQ(q_file_name(&local.b), "\\proj\\lib\\IO.12");
  EXPECT_STREQ(qjBlockFullName(&local.b, 5), "\\proj\\lib\\IO.12");
  EXPECT_STREQ(q_lib_block_name(&local.b), "\\proj\\lib\\IO.12");
  EXPECT_STREQ(qjBlockDirName(&local.b), "\\proj\\lib");
  // The directory name falls back to the primary directory, but the file path answers null as long
  // as there is no file.
  EXPECT_EQ(qjBlockFilePath(&local.b), nullptr);
  EXPECT_EQ(qjBlockHasNoLibrary(&local.b), 1);
  EXPECT_EQ(qjBlockHasNoLibrary(&sheet.b), 0);

  // With a file: its path and directory from the storage layer.
  storage_.filePath = "\\proj\\lib\\sch\\io.12";
  storage_.dir = "\\proj\\lib\\sch";
  // From here the storage layer's answer replaces the composed path; the lower-case "io.12" shows
  // which of the two was used.
  local.b.SetFileObject(FileObject());
  EXPECT_STREQ(q_file_name(&local.b), "\\proj\\lib\\sch\\io.12");
  EXPECT_STREQ(qjBlockDirName(&local.b), "\\proj\\lib\\sch");
  EXPECT_STREQ(qjBlockFilePath(&local.b), "\\proj\\lib\\sch");

  // A pin block takes its extension from its kind and not from its sheet, which is 1 here.
  Block pins(KIND_PIN, "NAND", "LIB");
  EXPECT_STREQ(q_file_extension(&pins.b), "PIN");
  Block named(KIND_SCHEMATIC, "CPU", nullptr, Qrl::SheetName("main"));
  EXPECT_STREQ(qjBlockFullName(&named.b, 1), "CPU.main");

  // A null block gives null in every form tested, whereas the extension below is an empty string.
  for (int form : {0, 1, 3, 5, 7}) EXPECT_EQ(qjBlockFullName(nullptr, form), nullptr);
  EXPECT_EQ(q_file_name(nullptr), nullptr);
  EXPECT_STREQ(q_file_extension(nullptr), "");
}

TEST_F(BlockNames, LongNamesAreNotCut) {
  // 400 characters are more than the 256-byte name buffers used elsewhere in these tests.
  const std::string longName(400, 'N');
  Block b(KIND_SCHEMATIC, longName.c_str(), nullptr, Qrl::SheetName(3));
  EXPECT_EQ(std::string(qjBlockFullName(&b.b, 1)), longName + ".3");
  EXPECT_EQ(std::string(qjBuildBlockName("L", longName.c_str(), "3")), "L:" + longName + ".3");
}

TEST_F(BlockNames, ComposedNames) {
  // A null or empty library or sheet drops its separator as well. The library's colon depends only
  // on the library, so it remains even when the name is null.
  EXPECT_STREQ(qjBuildBlockName(nullptr, "A", "1"), "A.1");
  EXPECT_STREQ(qjBuildBlockName("", "A", ""), "A");
  EXPECT_STREQ(qjBuildBlockName("L", nullptr, nullptr), "L:");
  EXPECT_STREQ(q_blk_node_name("NAME", "PIN"), "NAME.PIN");
  EXPECT_STREQ(q_blk_full_name("NAME", 101), "NAME.101");
  const std::string tooLong(300, 'x');
  // Unlike the full block names above, a node name that is too long comes back empty instead of at
  // full length.
  EXPECT_STREQ(q_blk_node_name(tooLong.c_str(), "1"), "");
}

TEST_F(BlockNames, LibraryOfTypedNames) {
  struct Case {
    const char* input;
    const char* fallback;
    const char* library;
    const char* rest;  // null: the function answers null
  };
  // Blanks around the input and parentheses around the library are removed. The fallback is used
  // when nothing stands before ":" and when the input is a path without a library. A plain name
  // does not use it, and "!:" asks for no library explicitly.
  const Case cases[] = {
      {"(LIB):NAME.1", nullptr, "LIB", "NAME.1"},
      {" LIB:NAME ", nullptr, "LIB", "NAME"},
      {":NAME", "WORK", "WORK", "NAME"},
      {"NAME", "WORK", "", "NAME"},
      {"!:NAME", "WORK", "", "NAME"},
      {"\\dir\\file", "WORK", "WORK", "\\dir\\file"},
      {".\\file", nullptr, "", ".\\file"},
      {"a\\b:file", "WORK", "", "file"},  // a path before ":" names no library
      {"A:B:C", nullptr, "A:B", "C"},     // the last ":" counts
      {"   ", "WORK", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The function takes a non-const pointer, so it gets a copy and not the literal.
    char input[64];
    std::strcpy(input, c.input);
    // Filled with junk so that the rows expecting an empty library prove it was written.
    char library[33] = "junk";
    char* rest = q_input_get_library(input, c.fallback, library);
    EXPECT_STREQ(library, c.library);
    if (c.rest == nullptr) {
      EXPECT_EQ(rest, nullptr);
    } else {
      EXPECT_STREQ(rest, c.rest);
    }
  }
  char longInput[80];
  // 50 letters go into a 33-byte buffer, which leaves 32 characters and the terminator.
  std::snprintf(longInput, sizeof longInput, "%s:N", std::string(50, 'L').c_str());
  char library[33];
  q_input_get_library(longInput, nullptr, library);
  EXPECT_EQ(std::string(library), std::string(32, 'L'));  // cut to 32

  // This variant leaves the remaining name in the caller's buffer, trimmed: " LIB:NAND " becomes
  // "NAND".
  char sel[] = " LIB:NAND ";
  EXPECT_STREQ(q_input_get_sel_library(sel, library), "LIB");
  EXPECT_STREQ(sel, "NAND");
  char leading[] = ":NAND";
  // An empty library and no library are told apart by the result: ":NAND" answers "", while
  // "!:NAND" and a bare name answer null.
  EXPECT_STREQ(q_input_get_sel_library(leading, library), "");
  char bang[] = "!:NAND";
  EXPECT_EQ(q_input_get_sel_library(bang, library), nullptr);
  EXPECT_STREQ(library, "");
  char none[] = "NAND";
  EXPECT_EQ(q_input_get_sel_library(none, library), nullptr);
  EXPECT_STREQ(none, "NAND");
}

TEST_F(BlockNames, SheetNumbers) {
  EXPECT_EQ(Printed([] { EXPECT_EQ(q_valid_sheet_num("999"), 1); }), "");
  EXPECT_EQ(Printed([] { EXPECT_EQ(q_valid_sheet_num("1000"), 0); }), "[E]Sheet number 1000 is 1000 or more.\n");
  // Far beyond 32 bits: the number must be refused as too large and must not wrap round to a small
  // one that would pass.
  EXPECT_EQ(Printed([] { EXPECT_EQ(q_valid_sheet_num("99999999999999"), 0); }),
            "[E]Sheet number 99999999999999 is 1000 or more.\n");
  // A blank only produces a warning, and the answer is still 1.
  EXPECT_EQ(Printed([] { EXPECT_EQ(q_valid_sheet_num("1 2"), 1); }),
            "[W]Sheet number `1 2' is not a valid file extension.\n");

  EXPECT_EQ(q_valid_symbol_name("NAND.1"), 1);
  EXPECT_EQ(q_valid_symbol_name("NAND.999"), 1);
  // The same limit applies to a symbol's sheet, but this check refuses without a message.
  EXPECT_EQ(Printed([] { EXPECT_EQ(q_valid_symbol_name("NAND.1000"), 0); }), "");
  // Kind letters do not pass here; q_lib_sym_parse is the one that turns them into numbers.
  EXPECT_EQ(q_valid_symbol_name("NAND.P"), 0);
  EXPECT_EQ(q_valid_symbol_name("CON.1"), 0);
  EXPECT_EQ(q_valid_symbol_name(".1"), 0);
  EXPECT_EQ(q_valid_symbol_name("NA ND.1"), 0);
}

TEST_F(BlockNames, FileNameChecks) {
  struct Case {
    const char* input;
    int kind;
    int ok;
    const char* printed;
  };
  // The checks differ in strictness: braces pass as name characters but not in a file name, and a
  // device name is refused in either case and with an extension too. For a pin block the extension
  // must be PIN in any letter case, and a wrong one is refused silently.
  const Case cases[] = {
      {"LIB:NAND.1", KIND_SCHEMATIC, 1, ""},
      {"NAND", KIND_SCHEMATIC, 1, ""},
      {"a$&#@!%'`()+-_^~z.7", KIND_SCHEMATIC, 1, ""},
      {"A{B}", KIND_SCHEMATIC, 0, "[E]`A{B}' is not a valid file name.\n"},  // a name character, not a file one
      {"NOPE:NAND.1", KIND_SCHEMATIC, 0, "[E]`NOPE:NAND.1' was not found: its library is not in the project or holds no such file.\n"},
      {"CON", KIND_SCHEMATIC, 0, "[E]`CON' is a reserved device name.\n"},
      {"con.1", KIND_SCHEMATIC, 0, "[E]`con.1' is a reserved device name.\n"},
      {"NA ND", KIND_SCHEMATIC, 0, "[E]Name `NA ND' is empty or holds a character that is not allowed.\n"},
      {"A*B.1", KIND_SCHEMATIC, 0, "[E]Name `A*B.1' is empty or holds a character that is not allowed.\n"},
      {".1", KIND_SCHEMATIC, 0, "[E]Name `.1' is empty or holds a character that is not allowed.\n"},
      {"NAME.PIN", KIND_PIN, 1, ""},
      {"NAME.pin", KIND_PIN, 1, ""},
      {"NAME.TXT", KIND_PIN, 0, ""},
      {"NAME.1000", KIND_SCHEMATIC, 0, "[E]Sheet number 1000 is 1000 or more.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The three output buffers are optional; with null the name is only checked.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(qjValidFileName(c.input, c.kind, nullptr, nullptr, nullptr), c.ok); }),
              c.printed);
  }
  char library[33], name[256], extension[256];
  ASSERT_EQ(qjValidFileName("WORK:Nand.12", KIND_SCHEMATIC, library, name, extension), 1);
  EXPECT_STREQ(library, "WORK");
  EXPECT_STREQ(name, "Nand");  // as typed
  EXPECT_STREQ(extension, "12");

  // An input longer than the work buffer is cut, never overrun.
  const std::string huge(2000, 'A');
  // The answer does not matter here, only that the call returns with its buffers intact; Printed
  // keeps any message out of the test log.
  Printed([&] { qjValidFileName(huge.c_str(), KIND_SCHEMATIC, library, name, extension); });

  LoadedBlockList loaded;  // symbols other tests left loaded, put back below
  // Swapping with an empty list gives a state without loaded symbols, on which the answer for an
  // empty name depends: accepted with none loaded, refused as soon as there is one.
  loaded.swap(q_dtypes[KIND_SYMBOL].blocks);
  EXPECT_EQ(q_valid_block_name(""), 1);  // no symbol loaded
  EXPECT_EQ(q_valid_block_name("CPU"), 1);
  block* symbol = q_alloc_block(KIND_SYMBOL);
  q_dtypes[KIND_SYMBOL].blocks.push_back(symbol);
  EXPECT_EQ(Printed([] { EXPECT_EQ(q_valid_block_name(""), 0); }),
            "[E]Name `' is empty or holds a character that is not allowed.\n");
  // Emptied before the delete, so the global list never holds a dead pointer.
  q_dtypes[KIND_SYMBOL].blocks.clear();
  delete symbol;
  loaded.swap(q_dtypes[KIND_SYMBOL].blocks);
}

TEST_F(BlockNames, ParsingBlockNames) {
  struct Case {
    const char* input;
    bool symbol;
    const char* suffix;
    int ok;
    const char* library;
    const char* name;
    const char* sheet;
    const char* printed;
  };
  // A kind letter becomes a sheet number: C gives 1, D gives 2, A gives 3 and P gives 101. Letters
  // count only when a symbol is parsed; for a schematic the same "P" is an error. The default
  // suffix fills in for a missing one, so "NAND2" with ".D" becomes sheet 2, but a schematic gets
  // 1. A refused input leaves all three outputs empty.
  const Case cases[] = {
      {"LIB:NAND2.P", true, nullptr, 1, "LIB", "NAND2", "101", ""},
      {"LIB:NAND2.C", true, nullptr, 1, "LIB", "NAND2", "1", ""},
      {"LIB:nand2.a", true, nullptr, 1, "LIB", "nand2", "3", ""},  // the sheet text is upper-cased
      {"LIB:NAND2.X", true, nullptr, 0, "", "", "", "[E]`X' is not a sheet number or a symbol kind (C, D, A or P).\n"},
      {"LIB:NAND2.P", false, nullptr, 0, "", "", "",
       "[E]`P' is not a sheet number or a symbol kind (C, D, A or P).\n"},
      {"NOLIB:NAND2.1", true, nullptr, 0, "", "", "", "[E]Library NOLIB is not in the project.\n"},
      {"LIB:NAND2.1000", false, nullptr, 0, "", "", "", "[E]Sheet number 1000 is 1000 or more.\n"},
      {"LIB:NAND2.999", false, nullptr, 1, "LIB", "NAND2", "999", ""},
      {"NAND2", true, ".D", 1, "", "NAND2", "2", ""},   // the default suffix
      {"NAND2", false, ".D", 1, "", "NAND2", "1", ""},  // only for symbols
      {"LIB:", false, nullptr, 0, "", "", "", ""},      // no name at all
      {"LIB:NA ND.1", false, nullptr, 0, "", "", "",
       "[E]Name `NA ND' is empty or holds a character that is not allowed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    char library[33] = "", name[256] = "", sheet[256] = "";
    const std::string printed = Printed([&] {
      const int ok = c.symbol ? q_lib_sym_parse(c.input, library, name, sheet, c.suffix)
                              : q_lib_sch_parse(c.input, library, name, sheet);
      EXPECT_EQ(ok, c.ok);
    });
    EXPECT_EQ(printed, c.printed);
    EXPECT_STREQ(library, c.library);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(sheet, c.sheet);
  }

  // The current library, name and sheet fill what the input leaves out.
  char library[33] = "WORK", name[256] = "CPU", sheet[256] = "7";
  EXPECT_EQ(q_lib_sch_parse(".3", library, name, sheet), 1);
  EXPECT_STREQ(library, "WORK");
  EXPECT_STREQ(name, "CPU");
  EXPECT_STREQ(sheet, "3");
  EXPECT_EQ(q_lib_sch_parse("CPU", library, name, sheet), 1);
  EXPECT_STREQ(sheet, "3");  // the same name keeps its sheet
  EXPECT_EQ(q_lib_sch_parse("ALU", library, name, sheet), 1);
  EXPECT_STREQ(sheet, "1");

  EXPECT_EQ(qjSymbolNameIsValid("LIB:NAND2.P"), 1);
  EXPECT_EQ(qjBlockNameIsValid(0, "LIB:NAND2.1"), 1);
  // Only checks that some message was printed; the exact text is covered by the rows above.
  EXPECT_EQ(Printed([] { EXPECT_EQ(qjBlockNameIsValid(0, "LIB:NAND2.P"), 0); }).empty(), false);
}

TEST_F(BlockNames, LockInformation) {
  Block b(KIND_SCHEMATIC, "CPU", "LIB");
  EXPECT_EQ(qjBlockLockFile(&b.b), 0);
  b.b.setReadOnly(true);
  EXPECT_EQ(qjBlockLockFile(&b.b), 1);
  // Two things are needed before there is anything to report, a file object and a lock on it. They
  // are added one at a time to show that neither is enough alone.
  EXPECT_EQ(qjBlockGetLockInfo(&b.b), nullptr);  // no file
  b.b.SetFileObject(FileObject());
  EXPECT_EQ(qjBlockGetLockInfo(&b.b), nullptr);  // no lock
  storage_.locked = true;
  // The result is an array of four strings closed by a null entry, and the caller hands it back
  // through qjBlockFreeLockInfo.
  char** info = qjBlockGetLockInfo(&b.b);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info[0], "ann");
  EXPECT_TRUE(std::regex_match(info[1], std::regex("[A-Z][a-z]{2} [0-9]+ 197[01] [0-9]+:[0-9]{2}:[0-9]{2}")))
      << info[1];
  EXPECT_STREQ(info[2], "42");
  EXPECT_STREQ(info[3], "box");
  EXPECT_EQ(info[4], nullptr);
  qjBlockFreeLockInfo(info);

  EXPECT_EQ(qjBlockUnlockFile(&b.b), 0);  // no record
  // Answers 0 but leaves a record on the block as a side effect, with stamp -1 and no text. A
  // second call has to find that record and not put another over it.
  EXPECT_EQ(qjBlockIgnoreModifiedFile(&b.b), 0);
  auto* record = static_cast<qjLockInfo*>(b.b.FileWords().lockInfo);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->stamp, -1);
  EXPECT_EQ(record->text, nullptr);
  EXPECT_EQ(qjBlockIgnoreModifiedFile(&b.b), 0);
  EXPECT_EQ(b.b.FileWords().lockInfo, record);  // made once
  // Now that there is a record, unlocking succeeds: the object is reopened with mode 0 and the
  // record is taken off the block. The local pointer must not be read after this.
  EXPECT_EQ(qjBlockUnlockFile(&b.b), 1);
  EXPECT_EQ(storage_.reopened, 0);
  EXPECT_EQ(b.b.FileWords().lockInfo, nullptr);

  EXPECT_EQ(qjBlockGetOatLockInfo(&b.b), nullptr);
  EXPECT_EQ(qjBlockFileIsLockable(&b.b), 0);
  EXPECT_EQ(qjBlockLockOatFile(&b.b), 0);
  // No top block is found for this one. The lock questions then answer 0, yet the last check still
  // reports the file as writable.
  EXPECT_EQ(GetTopBlockForOats(&b.b), nullptr);
  EXPECT_EQ(qjBlockOatIsWritable(&b.b), 1);
}

// Adds a temporary directory to the fixture, because these functions find their answer by trying
// the real file system.
class Writable : public BlockNames {
 protected:
  void SetUp() override {
    BlockNames::SetUp();
    // A writable array, since mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/lintara_writable_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // With an error code the removal does not throw, so the base TearDown still runs if it fails.
    std::error_code ec;
    fs::remove_all(root_, ec);
    BlockNames::TearDown();
  }
  // The engine form ("\" separators) of a path below the root.
  std::string Engine(const std::string& rel) const { return test_support::EnginePath(root_ + "/" + rel); }
  std::string root_;
};

TEST_F(Writable, TheNearestClassDirectoryIsReplaced) {
  // "sym" occurs twice in the path on purpose. Only the one nearest the file may be exchanged,
  // giving sym/lib/sch/nand.1; exchanging the first would lead to sch/lib/sym, which does not
  // exist.
  fs::create_directories(root_ + "/sym/lib/sym");
  fs::create_directories(root_ + "/sym/lib/sch");
  fs::create_directories(root_ + "/sym/lib/wir");
  std::ofstream(root_ + "/sym/lib/sym/nand.1") << "x";
  Block b(KIND_SYMBOL, "nand", "LIB");
  EXPECT_EQ(qjBlockSchIsWritable(&b.b), 0);  // no file
  b.b.SetFileObject(FileObject());
  storage_.filePath = Engine("sym/lib/sym/nand.1");
  EXPECT_EQ(qjBlockSchIsWritable(&b.b), 1);  // <root>\sym\lib\sch\nand.1 can be created
  EXPECT_FALSE(fs::exists(root_ + "/sym/lib/sch/nand.1"));  // and is not left behind
  EXPECT_EQ(qjBlockWirIsWritable(&b.b), 1);
  EXPECT_EQ(qjBlockSymIsWritable(&b.b), 1);  // the file itself
  // The test creates a file but no directory, so a missing class directory means not writable.
  fs::remove_all(root_ + "/sym/lib/wir");
  EXPECT_EQ(qjBlockWirIsWritable(&b.b), 0);  // the wirelist directory is missing

  // No directory SYM exists on disk, which does no harm: the segment is recognised and replaced by
  // "sch" before the disk is asked.
  storage_.filePath = Engine("sym/lib/SYM/nand.1");  // letter case of the segment ignored
  EXPECT_EQ(qjBlockSchIsWritable(&b.b), 1);

  storage_.physicalType = Qrl::Model::kPhysicalMegafileMember;
  EXPECT_EQ(qjBlockSymIsWritable(&b.b), 0);
}

TEST_F(Writable, PathTest) {
  std::ofstream(root_ + "/file") << "x";
  EXPECT_EQ(qjPathIsWritable(Engine("file").c_str()), 1);
  // A file that does not exist counts as writable if it can be created, and the trial file must be
  // gone afterwards.
  EXPECT_EQ(qjPathIsWritable(Engine("new").c_str()), 1);
  EXPECT_FALSE(fs::exists(root_ + "/new"));
  EXPECT_EQ(qjPathIsWritable(Engine("missing/new").c_str()), 0);
  EXPECT_EQ(qjPathIsWritable(""), 0);
  // Root may write regardless of the permission bits, so the check means something only for other
  // users.
  if (::geteuid() != 0) {
    fs::permissions(root_ + "/file", fs::perms::owner_read);
    EXPECT_EQ(qjPathIsWritable(Engine("file").c_str()), 0);
  }
}

TEST_F(BlockNames, SavedReferenceDesignators) {
  component c;
  text* refdes = q_alloc_attribute_def();
  refdes->SetValue("REFDES=U?");
  c.AddText(refdes);
  // Builds one list node in front of next. The memory comes from the kz allocators because the
  // list is released with their counterparts, and calloc zeroes the fields not set here.
  auto item = [](const char* s, HatString* next) {
    auto* h = static_cast<HatString*>(kzMemCalloc(1, sizeof(HatString), "qjHatStrings"));
    h->text = kzStringDup(s);
    h->element = 1;
    h->next = next;
    return h;
  };
  EXPECT_EQ(qjHatSaveREFDES(&c), nullptr);  // no items
  // The list reads U1, U2. Saving copies it front to back while putting each item first, hence U2,
  // U1 below.
  refdes->SetOccurrenceItems(item("U1", item("U2", nullptr)));
  HatString* saved = qjHatSaveREFDES(&c);  // saved even while HATS is off
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->text, "U2");  // reverse order
  EXPECT_STREQ(saved->next->text, "U1");
  EXPECT_EQ(saved->next->next, nullptr);

  auto freeItems = [](HatString* h) {
    while (h != nullptr) {
      // Read before the node is released, since the node cannot be used afterwards.
      HatString* next = h->next;
      qStringFree(h->text);
      kzMemFree(h);
      h = next;
    }
  };
  // The saved list is still needed, so this also shows that it shares no items with the original.
  freeItems(refdes->GetOccurrenceItems());
  refdes->SetOccurrenceItems(item("U9", nullptr));
  // The saved items go in front of the one already there and keep their saved order, so U9 ends up
  // last.
  EXPECT_EQ(qjHatRestoreREFDES(saved, &c), 1);
  std::vector<std::string> texts;
  for (HatString* h = refdes->GetOccurrenceItems(); h != nullptr; h = h->next) texts.push_back(h->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"U2", "U1", "U9"}));
  freeItems(refdes->GetOccurrenceItems());
  // The text must not keep a pointer to items that were just freed, because it is still used by
  // ClearTexts.
  refdes->SetOccurrenceItems(nullptr);

  component bare;
  // A component without a reference designator has nothing to save, and restoring a null list
  // reports 0.
  EXPECT_EQ(qjHatSaveREFDES(&bare), nullptr);
  EXPECT_EQ(qjHatRestoreREFDES(nullptr, &bare), 0);
  c.ClearTexts();
}

}  // namespace
