// Occurrence attributes: ".oat" files read into their records, instance texts
// split into paths, records applied to a read sheet and collected back, owner
// files counted and extended, and the host's occurrence project.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "model/core/block_refs.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/component_dates.h"
#include "model/nets/pin.h"
#include "model/nets/net.h"
#include "model/texts/attribute.h"
#include "os/os.h"
#include "runtime/kzhash.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/current_block.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/new_attribute.h"
#include "sheetfiles/occurrence/oat_file.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheetfiles/occurrence/oat_records_internal.h"
#include "sheetfiles/occurrence/owner_files.h"
#include "sheetfiles/occurrence/project.h"
#include "sheetfiles/sheet_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace sheet_test;
namespace occ = Qrl::SheetFiles::Occurrence;

// A folder removed at the end of the test.
using test_support::TempDir;

// A path of the engine's grammar as the system spells it.
std::string System(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

// Missing parent folders are made first, so a test can name a file several levels down. Binary
// mode keeps line ends as given, which the exact comparisons of file contents rely on.
void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(System(path)).parent_path());
  std::ofstream(System(path), std::ios::binary) << contents;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(System(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives null when the key is absent. Tests that read a field directly from the result therefore
// depend on the item being there.
const WhichHatHashItems* Item(kzHashTable* table, const char* key) {
  return static_cast<const WhichHatHashItems*>(kzHashLookup(table, key));
}

// Each cell carries a net number in its pointer field, not an address. Inserting at the front
// turns the list round, so the cell at the head comes last in the result.
std::vector<int32_t> Contexts(const WhichHatHashItems* item) {
  std::vector<int32_t> out;
  for (const cell* c = item->contexts; c != nullptr; c = c->next)
    out.insert(out.begin(), static_cast<int32_t>(reinterpret_cast<intptr_t>(c->value)));
  return out;
}

// Fixture that switches occurrence handling on and loads the gate symbol for each test. The path
// finder and the directory source are process-wide hooks which tests point at their own lambdas,
// so TearDown clears both before the base class is torn down.
class Occurrences : public Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    model_test::Utils().SetMode("HATS", 1);
    UseGate();
  }
  void TearDown() override {
    occ::SetOatPathFinder(nullptr);
    occ::SetLibraryDirectories(nullptr);
    Sheets::TearDown();
  }

  // The set read from the text for the block, and what reading printed.
  WhichHats* Load(block* b, const std::string& contents, const char* top, std::string* printed = nullptr) {
    // The memory stream reads straight from this copy, so the copy has to outlive it. The stream
    // is registered for the block before loading and taken back before it is closed, so that the
    // block is not left with a closed stream.
    std::string copy = contents;
    FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    qjHatSetOatStream(b, f);
    testing::internal::CaptureStdout();
    WhichHats* set = qjHatNoLevelBlockLoadHats("test.oat", b, top);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = out;
    qjHatSetOatStream(b, nullptr);
    std::fclose(f);
    return set;
  }

  // Makes the path of the block's own top design current (mode 1 reads it).
  void SelectTopLevel(block* b) {
    // Reading a value with mode 1 depends on the current block, path and top name, so tests call
    // this before they look at occurrence values. The top name is an owned string: the old one is
    // freed before a fresh copy replaces it.
    q_set_block(b);
    jov_oat_set_path("$1I1");
    qStringFree(qjHatState().currentTopName);
    qjHatState().currentTopName = kzStringDup(b->GetName());
  }

  // The path must already exist in the set. Despite its name, the allocating call hands back the
  // record made while loading, which is how the tests find loaded items through it.
  WhichSheets* SheetOf(WhichHats* set, const char* path, int sheet) {
    return qjHatAllocWhichSheets(qjHatFindPath(set, path), sheet);
  }
};

// ---- The reader ----

TEST_F(Occurrences, VersionLinesAreCheckedByTheirFirstLetter) {
  struct Case {
    const char* file;
    bool read;            // a set comes back
    const char* printed;  // part of the message ("" none)
  };
  // The first letter counts in either case and the rest of the word is ignored, so "v" and
  // "VERSION" both pass. The number then has to be in range: 2 and 3 are read here, while 0, 4 and
  // a word are refused with the offending text quoted.
  const Case cases[] = {
      {"v 2\nC $1I3\nA REFDES=U1\n", true, ""},
      {"VERSION 3\nC $1I3\nA REFDES=U1\n", true, ""},
      {"   \nC $1I3\nA REFDES=U1\n", true, ""},  // a blank first line is not checked
      {"V 0\nC $1I3\nA REFDES=U1\n", false, "version `0'"},
      {"V 4\nC $1I3\nA REFDES=U1\n", false, "version `4'"},
      {"V three\nC $1I3\nA REFDES=U1\n", false, "version `three'"},
      {"X 1\nC $1I3\nA REFDES=U1\n", false, "does not begin with a version line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    block* b = Read(KIND_SCHEMATIC, "V 53\nE\n");
    std::string printed;
    WhichHats* set = Load(b, c.file, "top", &printed);
    EXPECT_EQ(set != nullptr, c.read);
    if (*c.printed == '\0') {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
    // Each case loads under the same name, "top", so the set of one case is released before the
    // next is read.
    qjHatFreeWhichHatsNamed(nullptr);
  }
}

TEST_F(Occurrences, RecordsLandInTheTablesTheirContextsName) {
  block* b = Read(KIND_SCHEMATIC, "V 53\nE\n");
  // The block holds no objects, yet the items are kept: reading files the records by context
  // alone, and matching them with objects is left to applying.
  WhichHats* set = Load(b,
                        "V 3\n"
                        "C $1I3\nA REFDES=U7\nA REFDES=U8\n"         // the first value stays
                        "N $1N1\nA PROBE=on\n"
                        "N DATA\nA NOTE=first\nA NOTE=also\n"        // no |S: path level, values in the keys
                        "N DATA\n|S $1N4\nA NOTE=second\n"
                        "P $1I3\\$1P1\nA #=12\nR 06-01-26_10:30\n"
                        "C $1I3\n|R 06-02-26_11:00\n"
                        "C $1I5\\$2I3\nA REFDES=U9\n"              // no such path yet: dropped
                        "|Q ignored\n.BA\n",
                        "top");
  ASSERT_NE(set, nullptr);
  WhichSymbols* symbols = qjHatSymbols(set);
  ASSERT_NE(symbols, nullptr);
  EXPECT_STREQ(symbols->name, "test");
  EXPECT_STREQ(symbols->alias, "lib1");
  WhichPaths* top = qjHatFindPath(set, "");
  ASSERT_NE(top, nullptr);
  WhichSheets* sheet = qjHatAllocWhichSheets(top, 1);
  // A component's key is the letter, the instance and the attribute name, without the value. The
  // second REFDES line therefore meets the key of the first, and U7 stays. With no |S line the
  // context is 0.
  const WhichHatHashItems* refdes = Item(sheet->attributes, "C $1I3 REFDES");
  ASSERT_NE(refdes, nullptr);
  EXPECT_STREQ(refdes->value, "U7");
  EXPECT_EQ(Contexts(refdes), std::vector<int32_t>{0});
  EXPECT_STREQ(Item(sheet->attributes, "N $1N1 PROBE on")->value, "on");
  // A net's key also ends in the value, so two NOTE lines for DATA make two items. DATA is a plain
  // name that tells no sheet, and without an |S line the items wait in the table of the path.
  EXPECT_NE(Item(top->pathTable, "N DATA NOTE first"), nullptr);
  EXPECT_NE(Item(top->pathTable, "N DATA NOTE also"), nullptr);
  // Bound to net 4 by the |S line: the sheet's table, keyed by the name.
  const WhichHatHashItems* bound = Item(sheet->attributes, "N DATA NOTE second");
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(Contexts(bound), std::vector<int32_t>{4});
  EXPECT_STREQ(Item(sheet->attributes, "P $1I3\\$1P1 #")->value, "12");
  // A plain R line is stored whole, with its letter, whereas the |R line below keeps just the time
  // stamp.
  EXPECT_STREQ(Item(sheet->dates, "P $1I3\\$1P1 DATE")->value, "R 06-01-26_10:30");
  EXPECT_STREQ(Item(sheet->dates, "C $1I3 DATE")->value, "06-02-26_11:00");
  EXPECT_EQ(qjHatFindPath(set, "$1I5"), nullptr);
}

TEST_F(Occurrences, SymbolLinesAddThePathsOfTheSymbolLoaded) {
  block* b = Read(KIND_SCHEMATIC, "V 53\nE\n");
  std::string printed;
  // SN chooses the symbol and SO lists the paths where it occurs, which makes those paths known to
  // later records. The C line for $1I5\$2I3 can land because $1I5 was declared just before it;
  // without that SO line it would be dropped.
  WhichHats* set = Load(b,
                        "V 1\nSN gate.1 extra\nSO $1I9 $1I5\n"
                        "C $1I5\\$2I3\nA REFDES=U9\n"
                        "SN nolib:missing.1\nSO $1I2\n",  // a failed load keeps the earlier symbol
                        "top", &printed);
  ASSERT_NE(set, nullptr);
  // The fixtures' source answers the gate block (named "test") for every name.
  ASSERT_NE(qjHatFindPath(set, "$1I5"), nullptr);
  EXPECT_NE(qjHatFindPath(set, "$1I9"), nullptr);
  // The second SN does not load, so the SO line after it still adds $1I2 to the gate's paths.
  EXPECT_NE(qjHatFindPath(set, "$1I2"), nullptr);
  std::vector<std::string> paths;
  for (WhichPaths* p = qjHatSymbols(set)->paths; p != nullptr; p = p->next) paths.push_back(p->path);
  EXPECT_EQ(paths, (std::vector<std::string>{"$1I2", "$1I5", "$1I9"}));  // ascending
  // The instance $1I5\$2I3 splits into path $1I5 and the reference $2I3, whose leading number
  // selects sheet 2. The key holds the last reference alone.
  WhichSheets* second = SheetOf(set, "$1I5", 2);
  EXPECT_STREQ(Item(second->attributes, "C $2I3 REFDES")->value, "U9");
}

TEST_F(Occurrences, NothingIsMadeWhileHatsIsOff) {
  block* b = Read(KIND_SCHEMATIC, "V 53\nE\n");
  // The switch goes off after the block is read, so the calls below meet a valid block and a
  // well-formed file and still make nothing. SetUp turns it on again for the next test.
  model_test::Utils().SetMode("HATS", 0);
  EXPECT_EQ(Load(b, "V 3\nC $1I3\nA REFDES=U1\n", "top"), nullptr);
  EXPECT_EQ(qjHatAllocWhichHats("top", nullptr), nullptr);
  EXPECT_EQ(qjHatAllocHashItem(), nullptr);
  EXPECT_EQ(qjHatState().sets, nullptr);
  EXPECT_EQ(qjHatApplyTheHats(b, 0), 0);
}

TEST(OccurrenceTexts, InstanceTextsSplitIntoThePathOfTheirSheet) {
  struct Case {
    const char* text;
    bool pin;
    const char* path;
    int sheet;
  };
  // For anything but a pin the last reference gives the sheet and what precedes it is the path:
  // $1I5\$2I7\$3N4 becomes $1I5\$2I7 and sheet 3. A pin is dropped first and its component then
  // gives the sheet: $1I5\$2I7\$2P1 becomes $1I5 and sheet 2. A sheet of -1 means that no
  // reference was found to tell it.
  const Case cases[] = {
      {"$1I3", false, "", 1},
      {"$1I5\\$2I7\\$3N4", false, "$1I5\\$2I7", 3},
      {"$1I5\\$2I7\\", false, "$1I5", 2},  // a trailing "\" is dropped
      {"$1I5\\NET", false, "$1I5", -1},    // a name, not a reference
      {"$1I5\\$2I7\\$2P1", true, "$1I5", 2},
      {"$1I3\\$1P2", true, "", 1},
      {"$1I5\\$2S1\\$2I7\\$2p1", true, "$1I5", 2},  // other letters are passed over
      {"NAME\\$1I3", true, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const occ::Split split = c.pin ? occ::PinInstance(c.text) : occ::NonPinInstance(c.text);
    EXPECT_EQ(split.path, c.path);
    EXPECT_EQ(split.sheet, c.sheet);
  }
  int sheet = 0;
  char letter = 0;
  uint32_t number = 0;
  EXPECT_EQ(qjHatInameGetValues("$12N345", &sheet, &letter, &number), 1);
  EXPECT_EQ(std::make_tuple(sheet, letter, number), std::make_tuple(12, 'N', 345u));
  // 4294967299 is 3 above the 32-bit range and would wrap to 3, the number of another instance.
  // Clamping yields the largest value, 4294967295, instead.
  EXPECT_EQ(qjHatInameGetValues("$99999999999999999999I4294967299", &sheet, &letter, &number), 1);  // clamped
  EXPECT_EQ(number, 4294967295u);
  EXPECT_EQ(qjHatInameGetValues("U3", &sheet, &letter, &number), 0);
}

TEST(OccurrenceTexts, KeysHashOverSignedBytes) {
  // Each further character is shifted seven bits more, so "ab" hashes to 97 + 98 * 128 = 12641.
  EXPECT_EQ(qjHatKeyHash("ab"), uint32_t('a') + (uint32_t('b') << 7));
  // 0xE9 counts as -23 whatever the platform's char.
  EXPECT_EQ(qjHatKeyHash("\xe9"), static_cast<uint32_t>(-23));
  EXPECT_EQ(qjHatKeyHash("a\xe9"), uint32_t('a') + (static_cast<uint32_t>(-23) << 7));
}

// ---- Applying and collecting ----

const char kOatSheet[] =
    "V 53\n"
    "I 3 lib1:gate 1 100 200 0 1 '\nA 100 260 10 0 1 3 REFDES=U1\n"
    "I 4 lib1:gate 1 300 200 0 1 '\n"
    "N 5\nJ 0 0 1\nJ 40 0 1\nS 1 2\nL 10 2 10 0 1 0 1 0 DATA\n"
    "E\n";

// Finds the first attribute in list order that belongs to this owner and has this name. Null means
// that there is none, which the tests also use to see whether a text was made.
text* Named(block* b, const object* owner, const char* name) {
  for (text* t : All<text>(b, OBJ_ATTRIBUTE)) {
    if (t->GetOwner() == owner && std::string(q_attr_name(t)) == name) return t;
  }
  return nullptr;
}

TEST_F(Occurrences, AppliedValuesShowInModeOneWhileTheSheetKeepsItsOwn) {
  block* b = Read(KIND_SCHEMATIC, kOatSheet);
  // The records cover each outcome of applying: instance 3 has a REFDES to take the value,
  // instance 4 has none, DATA is reached by net name, and instances 99 and 98 are not on the
  // sheet.
  WhichHats* set = Load(b,
                        "V 3\nC $1I3\nA REFDES=U7\nC $1I4\nA REFDES=U8\n"
                        "N DATA\nA NOTE=x\nC $1I99\nA REFDES=gone\nC $1I3\n|R 06-02-26_11:00\nC $1I98\n|R 1-1-26_1:00\n",
                        b->GetName());
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(qjHatApplyTheHats(b, 0), 1);
  SelectTopLevel(b);
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  ASSERT_EQ(parts.size(), 2u);
  text* own = Named(b, parts[0], "REFDES");
  ASSERT_NE(own, nullptr);
  // The second argument chooses the value: 0 reads the sheet's own, 1 the one for the current
  // path. One text thus holds U1 and U7 side by side.
  EXPECT_STREQ(q_attr_value(own, 0), "U1");
  EXPECT_STREQ(q_attr_value(own, 1), "U7");
  text* made = Named(b, parts[1], "REFDES");  // the second had none: a new text
  ASSERT_NE(made, nullptr);
  // A text made just to carry an occurrence value has an empty value of its own, so reading it
  // with 0 shows nothing.
  EXPECT_STREQ(q_attr_value(made, 0), "");
  EXPECT_STREQ(q_attr_value(made, 1), "U8");
  EXPECT_EQ(made->GetVisibility(), 3);
  const net* n = All<net>(b, OBJ_NET).at(0);
  text* note = Named(b, n, "NOTE");  // by net name, on the labelled segment
  ASSERT_NE(note, nullptr);
  EXPECT_STREQ(q_attr_value(note, 1), "x");
  EXPECT_EQ(note->GetSegment(), n->GetSegments());
  // The date of instance 3 became its date item; the other was dropped.
  ASSERT_NE(parts[0]->GetOccurrenceDateItems(), nullptr);
  EXPECT_STREQ(parts[0]->GetOccurrenceDateItems()->value, "06-02-26_11:00");

  WhichPaths* top = qjHatFindPath(set, "");
  WhichSheets* sheet = qjHatAllocWhichSheets(top, 1);
  EXPECT_EQ(Item(sheet->attributes, "C $1I99 REFDES"), nullptr);  // its object is gone: removed
  // Once the name DATA is found on this sheet, its item leaves the path's table and enters the
  // sheet's table under the same key. The context is then known, so the item no longer has to wait
  // at path level.
  EXPECT_EQ(Item(top->pathTable, "N DATA NOTE x"), nullptr);       // applied by name: moved
  EXPECT_NE(Item(sheet->attributes, "N DATA NOTE x"), nullptr);
  EXPECT_EQ(sheet->applied, 1);

  // The file keeps the sheet's own values.
  FILE* f = std::tmpfile();
  // The sheet is written while occurrence values are applied and a path is current, the state in
  // which U7 or U8 could leak into the file.
  ASSERT_EQ(qjWriteBlockRecords(b, f), 0);
  std::rewind(f);
  std::string file;
  for (int c; (c = std::fgetc(f)) != EOF;) file += static_cast<char>(c);
  std::fclose(f);
  EXPECT_NE(file.find("REFDES=U1\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("U7"), std::string::npos) << file;
  EXPECT_EQ(file.find("U8"), std::string::npos) << file;

  // Applied once: reapplying changes nothing until the records are undone.
  EXPECT_EQ(qjHatApplyTheHats(b, 1), 0);
  EXPECT_EQ(qjHatUnApplyTheHats(b), 1);
  EXPECT_EQ(qjHatApplyTheHats(b, 1), 1);
}

TEST_F(Occurrences, EditedValuesAreCollectedIntoTheirSheetRecords) {
  block* b = Read(KIND_SCHEMATIC, kOatSheet);
  WhichHats* set = Load(b, "V 3\nC $1I3\nA REFDES=U7\n", b->GetName());
  ASSERT_NE(set, nullptr);
  qjHatApplyTheHats(b, 0);
  SelectTopLevel(b);
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  text* own = Named(b, parts[0], "REFDES");
  // Changing and adding both work on the current path, and so need SelectTopLevel first. The new
  // values live on the texts until collecting carries them into the sheet's records, where U70
  // replaces the U7 that was loaded.
  ASSERT_EQ(jov_oat_m_attr("REFDES=U70", own), 1);
  EXPECT_STREQ(q_attr_value(own, 1), "U70");
  ASSERT_EQ(jov_oat_a_attribute("PART=7400", parts[1], nullptr), 1);
  ASSERT_EQ(qjHatCollectAttrs(b), 1);
  WhichSheets* sheet = qjHatAllocWhichSheets(qjHatFindPath(set, ""), 1);
  EXPECT_STREQ(Item(sheet->attributes, "C $1I3 REFDES")->value, "U70");
  // Instance 4 had no record in the loaded file. Collecting makes one, with the same key form that
  // the reader uses.
  EXPECT_STREQ(Item(sheet->attributes, "C $1I4 PART")->value, "7400");
  // A date item set on a component is collected into the date table.
  qjSetCompDate(parts[1], "7-7-26_7:07");
  ASSERT_EQ(qjHatCollectHops(b), 1);
  EXPECT_NE(Item(sheet->dates, "C $1I4 DATE"), nullptr);
}

TEST_F(Occurrences, ArraysAcceptTheirElementsInstanceNumbers) {
  block* b = Read(KIND_SCHEMATIC, "V 53\nI 10 lib1:gate 1 0 0 0 1 '\nA 0 0 10 0 1 0 $ARRAY=2:3\nE\n");
  auto* c = All<component>(b, OBJ_COMPONENT).at(0);
  EXPECT_EQ(qjHatBlockHasArrays(b), 1);
  // 2:3 means 2 * 3 = 6 elements, so instance 10 answers for numbers 10 to 15. The neighbours 9
  // and 16 check both ends of the range.
  for (uint32_t n : {9u, 16u}) EXPECT_EQ(q_oat_find_array(c, n), 0) << n;
  for (uint32_t n = 10; n <= 15; ++n) EXPECT_EQ(q_oat_find_array(c, n), 1) << n;
  // A successful search leaves the element's position in the component's reserved words. The loop
  // ended on 15, so 13 is looked up again before they are read: its offset is 3 = 1 * 2 + 1, which
  // counted from one gives 2 and 2.
  ASSERT_EQ(q_oat_find_array(c, 13), 1);
  EXPECT_EQ(c->GetReservedWord(0), 2);
  EXPECT_EQ(c->GetReservedWord(1), 2);
  EXPECT_EQ(jov_oat_find_array(b, 14), c);
  EXPECT_EQ(jov_oat_find_array(b, 30), nullptr);
}

// Items take the first existing text in list order that their rules accept,
// however the text is reached: through an arrayed component that holds the
// item's instance number ahead of the referenced one, through the net's id
// when its name has changed, or a text an earlier path of the same
// application made.
TEST_F(Occurrences, ItemsTakeTheFirstTextTheRulesAcceptInListOrder) {
  // Component 10 is an array of six and so also holds number 12, the number of the component after
  // it. The net has id 5 and is now labelled DATA, while its record below still calls it OLD.
  block* b = Read(KIND_SCHEMATIC,
                  "V 53\n"
                  "I 10 lib1:gate 1 0 0 0 1 '\nA 0 0 10 0 1 0 $ARRAY=2:3\nA 0 10 10 0 1 3 REFDES=U1\n"
                  "I 12 lib1:gate 1 100 0 0 1 '\nA 100 10 10 0 1 3 REFDES=U2\n"
                  "N 5\nJ 0 50 1\nJ 40 50 1\nS 1 2\nL 10 52 10 0 1 0 1 0 DATA\nA 10 54 10 0 1 0 NOTE=own\n"
                  "E\n");
  // The first C record and the |S record address existing texts in roundabout ways. The two PART
  // records name the same component under the paths $1I1 and $1I2, so applying the second meets
  // the text that the first has just made.
  WhichHats* set = Load(b,
                        "V 3\nC $1I12\nA REFDES=X\nN OLD\n|S $1N5\nA NOTE=y\n"
                        "SN gate.1\nSO $1I1 $1I2\nC $1I1\\$1I12\nA PART=P1\nC $1I2\\$1I12\nA PART=P2\n",
                        b->GetName());
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(qjHatApplyTheHats(b, 0), 1);
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  ASSERT_EQ(parts.size(), 2u);
  text* arrayed = Named(b, parts[0], "REFDES");
  text* referenced = Named(b, parts[1], "REFDES");
  ASSERT_NE(arrayed, nullptr);
  ASSERT_NE(referenced, nullptr);
  // $1I12 matches the array first in list order, and its REFDES text accepts the item. The
  // component that really has number 12 gets no value, which the check on its items confirms.
  ASSERT_NE(arrayed->GetOccurrenceItems(), nullptr);
  EXPECT_STREQ(arrayed->GetOccurrenceItems()->text, "REFDES=X");
  EXPECT_EQ(referenced->GetOccurrenceItems(), nullptr);

  const net* n = All<net>(b, OBJ_NET).at(0);
  int notes = 0;
  for (text* t : All<text>(b, OBJ_ATTRIBUTE)) notes += t->GetOwner() == n && t->GetString() == "NOTE" ? 1 : 0;
  EXPECT_EQ(notes, 1);  // found by its net's id, not made anew
  ASSERT_NE(Named(b, n, "NOTE")->GetOccurrenceItems(), nullptr);
  EXPECT_STREQ(Named(b, n, "NOTE")->GetOccurrenceItems()->text, "NOTE=y");

  // One text for both paths, with a value for each.
  int made = 0, values = 0;
  for (text* t : All<text>(b, OBJ_ATTRIBUTE)) {
    if (t->GetOwner() != parts[1] || t->GetString() != "PART") continue;
    ++made;
    for (const HatString* h = t->GetOccurrenceItems(); h != nullptr; h = h->next) ++values;
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(values, 2);
}

// ---- Owner files ----

TEST_F(Occurrences, OwnerFilesAreCountedFromTheFirstAndExtendedInEvery) {
  TempDir first, second;
  // Static, so that the lambda can use it without a capture and the hook stays valid after the
  // test body, until TearDown clears it.
  static std::vector<std::string> dirs;
  dirs = {first.Path(), second.Path()};
  occ::SetLibraryDirectories([] { return dirs; });
  const std::string a = occ::OwnerFilePath(first.Path(), "design");
  const std::string b = occ::OwnerFilePath(second.Path(), "design");
  WriteFile(a, "ID 12 I 1 x y z\nID 30\nON TOP 20 6-1-2026 10:30 someone 1\n.BA\nID 5\n.ba more\n");
  WriteFile(b, "ID 99\n.BA\n");
  int id = 0, own = 0;
  // The first file offers number 30, and TOP already owns up to 20, so 30 is returned. The 99 in
  // the second directory's file plays no part. "top" finds the "ON TOP" line, so letter case does
  // not matter.
  EXPECT_EQ(qjHatCountBlocks("top", "", "design", &id, &own), 30);  // only the first file
  EXPECT_EQ(std::make_pair(id, own), std::make_pair(30, 20));

  os::SetEnv("USERNAME", "ann");
  os::SetEnv("COMPUTERNAME", "bench");
  // Passing 30 records TOP as owner up to that number. A later count then finds nothing beyond
  // what TOP owns and returns -1.
  ASSERT_EQ(qjHatRewriteOTO("TOP", "", "design", 30), 1);
  const std::string extended = ReadWhole(a);
  const std::string line = occ::OwnerLine("TOP", 30);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The date and time in the middle vary and are left out, and the last 12 characters are
  // compared on their own.
  EXPECT_EQ(line.rfind("ON TOP 30 ", 0), 0u);
  EXPECT_EQ(line.substr(line.size() - 12), " ann\\bench 1");
  // The owner line goes in ahead of each end mark, not just the first. ".ba more" counts as an end
  // mark too, in either case and with trailing words, and is written back as a bare ".BA".
  EXPECT_EQ(extended, "ID 12 I 1 x y z\nID 30\nON TOP 20 6-1-2026 10:30 someone 1\n" + line + "\n.BA\nID 5\n" + line +
                          "\n.BA\n");
  EXPECT_EQ(ReadWhole(b), "ID 99\n" + line + "\n.BA\n");  // every directory's file
  EXPECT_EQ(qjHatCountBlocks("top", "", "design", &id, &own), -1);  // taken over now
  os::UnsetEnv("COMPUTERNAME");
  EXPECT_EQ(occ::OwnerLine("T", 1).substr(occ::OwnerLine("T", 1).size() - 6), " ann 1");
  os::UnsetEnv("USERNAME");

  WriteFile(b, "ID 7\n");  // without ".BA": copied back unchanged
  qjHatRewriteOTO("TOP", "", "design", 7);
  EXPECT_EQ(ReadWhole(b), "ID 7\n");
  EXPECT_EQ(std::filesystem::directory_iterator(std::filesystem::path(System(b)).parent_path())->path(),
            std::filesystem::path(System(b)));  // no temporary file left

  // With the bypass on, the files are not consulted: the count is -1 and both output numbers are
  // overwritten with -1, whatever the caller had put there.
  model_test::Utils().SetMode("OATSTOOLS_FILE_BYPASS", 1);
  id = own = 0;
  EXPECT_EQ(qjHatCountBlocks("top", "", "design", &id, &own), -1);
  EXPECT_EQ(std::make_pair(id, own), std::make_pair(-1, -1));
}

// ---- The occurrence project ----

TEST_F(Occurrences, AProjectWithoutAFileRemovesItsBackupWhenItEnds) {
  TempDir dir;
  static std::string root;
  root = dir.Path();
  // The finder answers with backslashes, the engine's own path form, while the checks use the
  // system's form. The root is static for the same reason as the directory list above: the hook
  // outlives the body of the test.
  occ::SetOatPathFinder([](const block* b) { return root + "\\sch\\" + b->GetName() + ".oat"; });
  EXPECT_EQ(jov_oat_set_project(), 0);  // no current block
  block* b = Read(KIND_SCHEMATIC, kOatSheet);
  q_set_block(b);
  ASSERT_EQ(jov_oat_set_project(), 1);
  EXPECT_STREQ(qjHatState().currentTopName, "test");
  const std::string backup = root + "/sch/bac/test.oat";
  // The backup sits in the folder "bac" beside the .oat file, which does not exist here. Ending
  // the project removes the backup in that case, since the project began without a file.
  WriteFile(backup, "V 3\n");
  text* allocated = q_alloc_oattribute();
  EXPECT_NE(allocated, nullptr);
  // The text belongs to the caller and is freed here, before the project ends. Such texts are
  // handed out while the project is on; afterwards the same call gives null.
  q_free_text(allocated);
  jov_oat_end_project();
  EXPECT_FALSE(std::filesystem::exists(backup));
  EXPECT_EQ(q_alloc_oattribute(), nullptr);  // the project switch is off
  EXPECT_EQ(qjHatModeOn(), 0);

  // With a file, setting the project loads and applies it.
  WriteFile(root + "/sch/test.oat", "V 3\nC $1I3\nA REFDES=U42\n");
  ASSERT_EQ(jov_oat_set_project(), 1);
  // Setting the project has loaded and applied the file, but a value read with mode 1 still needs
  // a current path.
  jov_oat_set_path("$1I3");
  text* own = Named(b, All<component>(b, OBJ_COMPONENT).at(0), "REFDES");
  EXPECT_STREQ(q_attr_value(own, 1), "U42");
  WriteFile(backup, "V 3\n");
  jov_oat_end_project();
  EXPECT_TRUE(std::filesystem::exists(backup));  // the file existed: the backup stays
}

TEST_F(Occurrences, LegalOccurrenceAttributesFollowTheNameRules) {
  block* b = Read(KIND_SCHEMATIC, kOatSheet);
  q_set_block(b);
  // Applying these records gives component 3 a SIGNAL and a PROBE text, so the additions below
  // repeat names that it already has. SIGNAL may be repeated on a component, PROBE may not.
  WhichHats* set = Load(b, "V 3\nC $1I3\nA SIGNAL=a\nA PROBE=p\n", b->GetName());
  ASSERT_NE(set, nullptr);
  qjHatApplyTheHats(b, 0);
  SelectTopLevel(b);
  component* c = All<component>(b, OBJ_COMPONENT).at(0);
  pin* first = nullptr;
  for (object* o : c->GetSymbol()->GetObjects()) {
    if (o->GetType() == OBJ_PIN && first == nullptr) first = static_cast<pin*>(o);
  }
  EXPECT_EQ(jov_oat_a_attribute("SIGNAL=b", c, nullptr), 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(jov_oat_a_attribute("PROBE=q", c, nullptr), 0);
  EXPECT_EQ(jov_oat_a_attribute("ANY=1", All<text>(b, OBJ_LABEL).at(0), nullptr), 0);  // not a net or part
  EXPECT_EQ(jov_oat_m_attr("REFDES=U2", nullptr), 0);
  // "DATA" has no "name=value" form and its target is a label, so there is no attribute to change
  // and the call returns 0.
  EXPECT_EQ(jov_oat_m_attr("DATA", All<text>(b, OBJ_LABEL).at(0)), 0);
}

TEST_F(Occurrences, AnAttributeNameTheOwnerHasIsLegalOnlyWhereItsNameAllowsIt) {
  block* b = Read(KIND_SCHEMATIC, kOatSheet);
  q_set_block(b);
  component* c = All<component>(b, OBJ_COMPONENT).at(0);
  pin* first = nullptr;
  for (object* o : c->GetSymbol()->GetObjects()) {
    if (o->GetType() == OBJ_PIN && first == nullptr) first = static_cast<pin*>(o);
  }
  ASSERT_NE(first, nullptr);
  net* n = All<net>(b, OBJ_NET).at(0);
  segment* s = n->GetSegments();
  // Both owners, and below them the pin for SIGNAL, are given these names up front. Each question
  // in the table is then about a repeated name, apart from NEW, which the component lacks and may
  // take.
  for (const char* name : {"SIGNAL=x", "EQUATE=x", "PARAM=x", "PROBE=x", "OTHER=x"}) {
    ASSERT_NE(qjJovAAttribute(b, name, c, nullptr, 0), nullptr);
    ASSERT_NE(qjJovAAttribute(b, name, n, s, 0), nullptr);
  }
  ASSERT_NE(qjJovAAttribute(b, "SIGNAL=x", c, first, 0), nullptr);
  struct Case {
    const char* text;
    object* o;
    void* sub;
    int legal;
  };
  const Case cases[] = {
      {"SIGNAL=a", c, nullptr, 1},  {"SIGNAL=a", c, first, 0},  // refused with a pin
      {"EQUATE=a", c, nullptr, 1},  {"SIGNAL=a", n, s, 0},       // a net has one signal
      {"PROBE=a", n, s, 1},         {"PROBE=a", c, nullptr, 0},  // probes are for nets
      {"PARAM=a", c, nullptr, 1},   {"PARAM=a", n, s, 1},
      {"OTHER=a", c, nullptr, 0},   {"NEW=a", c, nullptr, 1},    // a name the owner lacks
  };
  for (const Case& k : cases) EXPECT_EQ(qjQLegalAttr(k.text, k.o, k.sub), k.legal) << k.text;
  // In a symbol every name is legal.
  block* symbol = Read(KIND_SYMBOL, "V 53\nE\n");
  q_set_block(symbol);
  for (const Case& k : cases) EXPECT_EQ(qjQLegalAttr(k.text, k.o, k.sub), 1) << k.text;
  q_set_block(b);
}

// Every item of a set: path, sheet, table, key, value and contexts, sorted.
std::string Items(WhichHats* set) {
  std::vector<std::string> lines;
  struct Walk {
    std::vector<std::string>* lines;
    std::string where;
  };
  // The callback has no captures and gets its state through the pointer argument: the output list
  // and the prefix naming path, sheet and table.
  auto visit = [](void* value, void* key, void* a, void*) {
    auto* w = static_cast<Walk*>(a);
    auto* item = static_cast<WhichHatHashItems*>(value);
    std::string line = w->where + static_cast<const char*>(key) + "=" + item->value;
    for (int32_t c : Contexts(item)) line += " " + std::to_string(c);
    w->lines->push_back(line);
    return 1;
  };
  for (WhichSymbols* s = qjHatSymbols(set); s != nullptr; s = static_cast<WhichSymbols*>(s->next)) {
    for (WhichPaths* p = s->paths; p != nullptr; p = p->next) {
      for (WhichSheets* sh = p->sheets; sh != nullptr; sh = sh->next) {
        Walk a{&lines, std::string(p->path) + " " + std::to_string(sh->sheet) + " attr "};
        kzHashForEach(sh->attributes, visit, &a, nullptr);
        Walk d{&lines, std::string(p->path) + " " + std::to_string(sh->sheet) + " date "};
        kzHashForEach(sh->dates, visit, &d, nullptr);
      }
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST_F(Occurrences, WrittenOatLinesReadBackIntoTheSameItems) {
  block* b = Read(KIND_SCHEMATIC, "V 53\nE\n");
  // Kept apart because the writers below put out item lines only. The version, symbol and path
  // lines are copied by hand to the output, or $1I9 would be unknown on reading back and its items
  // dropped.
  const std::string head = "V 3\nSN gate.1\nSO $1I9\n";
  WhichHats* set = Load(b,
                        head +
                            "C $1I3\nA REFDES=U7\n"
                            "N $1N1\nA PROBE=on\n"
                            "N DATA\n|S $1N4\nA NOTE=second\nN DATA\n|S $1N6\nA NOTE=second\n"  // two contexts
                            "P $1I3\\$1P1\nA #=12\n"
                            "C $1I3\n|R 06-02-26_11:00\n"
                            "C $1I9\\$2I3\nA REFDES=U9\nC $1I9\\$2I3\n|R 07-01-26_09:15\n",
                        "top");
  ASSERT_NE(set, nullptr);
  const std::string before = Items(set);
  // Guards the final comparison, which would also hold if both sets lacked these items. The two
  // NOTE records share one key, so they form a single item with the contexts 4 and 6.
  ASSERT_NE(before.find("NOTE second=second 4 6"), std::string::npos) << before;
  ASSERT_NE(before.find("$1I9 2 attr C $2I3 REFDES=U9"), std::string::npos) << before;

  FILE* f = std::tmpfile();
  std::fputs(head.c_str(), f);
  q_set_cur_pos(0);
  struct Out {
    FILE* f;
    WhichPaths* path;
    int sheet;
    int failed;
  };
  for (WhichSymbols* s = qjHatSymbols(set); s != nullptr; s = static_cast<WhichSymbols*>(s->next)) {
    for (WhichPaths* p = s->paths; p != nullptr; p = p->next) {
      for (WhichSheets* sh = p->sheets; sh != nullptr; sh = sh->next) {
        Out o{f, p, sh->sheet, 0};
        kzHashForEach(sh->attributes, [](void* v, void* k, void* a, void*) {
          auto* o = static_cast<Out*>(a);
          // Results are gathered with a bitwise or, so one failing item is still seen after later
          // ones succeed.
          o->failed |= qjHatWriteOatLine(static_cast<WhichHatHashItems*>(v), static_cast<char*>(k), o->f, o->path, o->sheet);
          return 1;
        }, &o, nullptr);
        kzHashForEach(sh->dates, [](void* v, void* k, void* a, void*) {
          auto* o = static_cast<Out*>(a);
          o->failed |= qjHatWriteHopLine(static_cast<WhichHatHashItems*>(v), static_cast<char*>(k), o->f, o->path, o->sheet);
          return 1;
        }, &o, nullptr);
        EXPECT_EQ(o.failed, 0);
      }
    }
  }
  std::rewind(f);
  std::string written;
  for (int c; (c = std::fgetc(f)) != EOF;) written += static_cast<char>(c);
  std::fclose(f);
  EXPECT_NE(written.find("C $1I9\\$2I3\nA REFDES=U9\n"), std::string::npos) << written;
  // The item with two contexts is written as separate records, each with its own |S line, so that
  // reading can gather the contexts again.
  EXPECT_NE(written.find("N DATA\n|S $1N6\nA NOTE=second\n"), std::string::npos) << written;
  EXPECT_EQ(qjHatWriteOatLine(nullptr, "C $1I3 REFDES", stdout, nullptr, 1), -1);
  EXPECT_EQ(qjHatWriteHopLine(Item(qjHatAllocWhichSheets(qjHatFindPath(set, ""), 1)->dates, "C $1I3 DATE"), "C", stdout,
                              nullptr, 1),
            -1);  // a key that does not read

  // The second load uses the name "top" again, so the first set is released beforehand. The
  // variable set must not be used from here on; the text in before is an independent copy.
  qjHatFreeWhichHatsNamed(nullptr);
  WhichHats* again = Load(b, written, "top");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Items(again), before) << written;
}

TEST_F(Occurrences, FlatSplitsFillTheCallersBuffer) {
  struct Case {
    bool pin;
    const char* text;
    const char* path;
    int sheet;
  };
  const Case cases[] = {
      {false, "$1I5\\$2I7\\$3N4", "$1I5\\$2I7", 3},
      {false, "DATA", "", -1},
      {true, "$1I5\\$2I7\\$2P3", "$1I5", 2},
      {true, "$1I5\\x", "", 1},
  };
  for (const Case& c : cases) {
    // A path is cut from the text and cannot be longer, so the text's length plus the terminator
    // is enough room. The filler would show up in the comparison if the terminator were not
    // written.
    std::vector<char> result(std::strlen(c.text) + 1, '#');
    int sheet = 0, success = 0;
    char* out = c.pin ? qjHatPinInstance(c.text, &sheet, result.data(), nullptr, nullptr, &success)
                      : qjHatNonPinInstance(c.text, &sheet, result.data(), nullptr, nullptr, &success);
    EXPECT_EQ(out, result.data()) << c.text;
    EXPECT_STREQ(result.data(), c.path) << c.text;
    EXPECT_EQ(sheet, c.sheet) << c.text;
    // Success tells that the split was carried out, not that a sheet was found: "DATA" gives sheet
    // -1 and still counts as a success.
    EXPECT_EQ(success, 1) << c.text;
  }
  model_test::Utils().SetMode("HATS", 0);
  char result[16] = "kept";
  int success = 1;
  // With the mode off the call returns null instead of the buffer, clears the success flag and
  // leaves the buffer as it was, so callers must not take its contents for a path.
  EXPECT_EQ(qjHatNonPinInstance("$1I5\\$2N1", nullptr, result, nullptr, nullptr, &success), nullptr);
  EXPECT_EQ(success, 0);
  EXPECT_STREQ(result, "kept");
}

}  // namespace
