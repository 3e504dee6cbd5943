// Reference texts of files named the host's way: building with its limits,
// splitting back, class-file references, library subdirectories, absolute
// paths, record names, and the text of a parsed reference.
#include "storage/objects/ref_texts.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "runtime/flat_strings.h"
#include "storage/core/properties.h"
#include "storage/objects/refs.h"
#include "storage/storage_fixture.h"

namespace {

// Adds a second database, Fenmark, with its own schema to the basic fixture. Its classes form a
// chain from database to project to library, with sch_ and sym_ side by side below the library.
// The tests build, split and complete references along this chain.
class OzmRefTextTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    SchemaTable* fen = ozmiNewSchema(master_, "FenSchema", &st);
    ozmiNewDatabase(master_, "Fenmark", &st)->schema = fen;
    // The database class comes from the basic fixture and is listed in the new schema as well,
    // since the references here begin with a database term.
    ozmiAddToClassList(fen, database_);
    project_ = NewClass("ozmClassPROJECT", fen);
    library_ = NewClass("ozmClassLIBRARY", fen);
    sch_ = NewClass("ozmClassSCH", fen);
    sym_ = NewClass("ozmClassSYM", fen);
    // These subdirectory names are what ozmLibSubdirFileRef uses to find the class.
    ozmi::SetText(&sch_->defSubdir, "sch");
    ozmi::SetText(&sym_->defSubdir, "sym");
    ozmiAddClassList(&project_->parents, database_, &st);
    ozmiAddClassList(&library_->parents, project_, &st);
    ozmiAddClassList(&project_->children, library_, &st);
    // Parents and children are separate lists, so each link between a library and its file classes
    // has to be entered on both sides.
    for (ClassTable* c : {sch_, sym_}) {
      ozmiAddClassList(&c->parents, library_, &st);
      ozmiAddClassList(&library_->children, c, &st);
    }
  }
  // Copies the text and releases it at once, so that expectations can be written in one line
  // without leaking. Null turns into "<null>", which tables use for a refused reference.
  static std::string Take(char* text) {
    std::string s = text != nullptr ? text : "<null>";
    qStringFree(text);
    return s;
  }

  ClassTable* project_ = nullptr;
  ClassTable* library_ = nullptr;
  ClassTable* sch_ = nullptr;
  ClassTable* sym_ = nullptr;
};

// The expected texts start at the database. They carry neither a leading separator nor a master
// term.
const std::string kDb = "ozmClassDATABASE:Fenmark";

TEST_F(OzmRefTextTest, BuildsReferencesWithinTheirLimits) {
  const std::string longName(220, 'n');
  sym_->flags |= ozmiFlagPROTECTED;
  // A null part ends the reference before its term, while an empty one keeps a nameless term: a
  // null project leaves only the database, an empty one gives "ozmClassPROJECT:". Version -1 is
  // written as (*), and 0 is left out. A null name drops the modifier and version too.
  const struct {
    const char *project, *library;
    ClassTable** cls;
    const char *name, *modifier;
    // The class is given by the address of a fixture member, so that a null here can mark the row
    // without a class.
    int version;
    std::string text;
  } cases[] = {
      {"p", "lib", &sch_, "top", "1", 2,
       kDb + "\\ozmClassPROJECT:p\\ozmClassLIBRARY:lib\\ozmClassSCH:top@1(2)"},
      {"", "lib", &sch_, "top", nullptr, -1,
       kDb + "\\ozmClassPROJECT:\\ozmClassLIBRARY:lib\\ozmClassSCH:top(*)"},
      {"p", nullptr, &sch_, "top", "1", 0, kDb + "\\ozmClassPROJECT:p"},
      {nullptr, "lib", &sch_, "top", "1", 0, kDb},
      {"p", "lib", &sch_, nullptr, "1", 3, kDb + "\\ozmClassPROJECT:p\\ozmClassLIBRARY:lib\\ozmClassSCH:"},
      {"p", "lib", &sch_, "top", nullptr, 16000,
       kDb + "\\ozmClassPROJECT:p\\ozmClassLIBRARY:lib\\ozmClassSCH:top(16000)"},
      {"p", "lib", &sch_, "top", nullptr, 16001, "<null>"},
      {"p", "lib", &sym_, "top", nullptr, 0, "<null>"},  // protected class
      {"p", "lib", nullptr, "top", nullptr, 0, "<null>"},
      {"p", "lib", &sch_, longName.c_str(), nullptr, 0, "<null>"},  // 256 or more
  };
  for (const auto& c : cases)
    EXPECT_EQ(Take(ozmBuildRef(c.project, c.library, c.cls ? *c.cls : nullptr, c.name,
                               c.modifier, c.version)),
              c.text);
  // The count of the reference format leaves at most 254 characters here.
  const size_t room = 254 - (kDb + "\\ozmClassPROJECT:p\\ozmClassLIBRARY:l\\ozmClassSCH:").size();
  // The fixed part has 73 characters, which leaves room for a name of 181. That gives exactly 254,
  // and one character more is refused.
  EXPECT_EQ(Take(ozmBuildRef("p", "l", sch_, std::string(room, 'x').c_str(), nullptr, 0)).size(), 254u);
  EXPECT_EQ(Take(ozmBuildRef("p", "l", sch_, std::string(room + 1, 'x').c_str(), nullptr, 0)), "<null>");
}

TEST_F(OzmRefTextTest, SplitsWhatItBuiltAndRefusesOthers) {
  char project[OZM_SPLIT_TEXT_SIZE], library[OZM_SPLIT_TEXT_SIZE], name[OZM_SPLIT_TEXT_SIZE],
      modifier[OZM_SPLIT_TEXT_SIZE];
  ClassTable* cls = nullptr;
  int version = 0;
  // Version -1 is written as (*) and has to come back as -1, which checks both directions.
  const std::string full = Take(ozmBuildRef("p", "lib", sch_, "top", "1", -1));
  ASSERT_EQ(ozmSplitFileRef(full.c_str(), project, library, &cls, name, modifier, &version), 0);
  EXPECT_STREQ(project, "p");
  EXPECT_STREQ(library, "lib");
  EXPECT_EQ(cls, sch_);
  EXPECT_STREQ(name, "top");
  EXPECT_STREQ(modifier, "1");
  EXPECT_EQ(version, -1);

  // The old text shows that a reference ending at the project clears the parts it does not have.
  // cls still holds sch_ from the first call and must become null.
  std::strcpy(library, "stale");
  ASSERT_EQ(ozmSplitFileRef((kDb + "\\ozmClassPROJECT:p").c_str(), project, library, &cls, name,
                            modifier, &version), 0);
  EXPECT_STREQ(project, "p");
  EXPECT_STREQ(library, "");
  EXPECT_EQ(cls, nullptr);

  // Each kind of refusal has its own status: nothing given, an unclosed bracket, and terms of
  // another database's schema. A class term that occurs twice gives the general failure.
  const struct {
    std::string text;
    int status;
  } refused[] = {
      {"", ozmStNULL_REF},
      {kDb + "\\ozmClassPROJECT:p(", ozmStPARENTHESES},
      {"ozmClassDATABASE:Lib\\DIRECTORY:d", ozmStBAD_REF},
      {kDb + "\\ozmClassPROJECT:p\\ozmClassPROJECT:q", ozmStFAILURE},
      {kDb + "\\ozmClassPROJECT:p\\ozmClassLIBRARY:l\\ozmClassSCH:x\\ozmClassSCH:y", ozmStFAILURE},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(ozmSplitFileRef(c.text.c_str(), project, library, &cls, name, modifier, &version),
              c.status)
        << c.text;
  }
  // Completion puts the nameless project term back in.
  ASSERT_EQ(ozmSplitFileRef((kDb + "\\ozmClassLIBRARY:lib").c_str(), project, library, &cls,
                            name, modifier, &version), 0);
  EXPECT_STREQ(project, "");
  EXPECT_STREQ(library, "lib");
  // Each output may be null, so a caller can use the split merely to check a reference.
  EXPECT_EQ(ozmSplitFileRef(full.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(OzmRefTextTest, ClassFileReferencesTakeLibraryNameAndVersion) {
  char buffer[OZM_CLASS_REF_SIZE];
  const char text[] = "mylib:top.sch(3)";
  EXPECT_EQ(ozmClassFileRef("ozmClassSCH", text, buffer), buffer);
  // The part before the colon becomes the library, the part after the last dot becomes the
  // modifier behind @, and the version is kept. The project is left nameless.
  EXPECT_EQ(std::string(buffer),
            kDb + "\\ozmClassPROJECT:\\ozmClassLIBRARY:mylib\\ozmClassSCH:top@sch(3)");
  EXPECT_STREQ(text, "mylib:top.sch(3)");  // never cut in place
  // Without a colon the library term stays, but empty. Only the last dot splits, so the name keeps
  // "a.b".
  ozmClassFileRef("ozmClassSCH", "a.b.c", buffer);
  EXPECT_EQ(std::string(buffer), kDb + "\\ozmClassPROJECT:\\ozmClassLIBRARY:\\ozmClassSCH:a.b@c");
  // A library name of 40 characters is cut to 32, not refused.
  const std::string longLib(40, 'L');
  ozmClassFileRef("ozmClassSCH", (longLib + ":x.y").c_str(), buffer);
  EXPECT_NE(std::string(buffer).find("LIBRARY:" + std::string(32, 'L') + "\\"), std::string::npos);
  // An unknown class or a null text leaves the buffer as it was and still returns it, so the
  // return value does not report the failure.
  std::strcpy(buffer, "kept");
  EXPECT_EQ(ozmClassFileRef("NOSUCH", "x.y", buffer), buffer);
  EXPECT_STREQ(buffer, "kept");
  EXPECT_EQ(ozmClassFileRef("ozmClassSCH", nullptr, buffer), buffer);
  EXPECT_STREQ(buffer, "kept");
  // This failure behaves differently: the buffer is emptied instead of kept.
  ozmClassFileRef("ozmClassSCH", std::string(300, 'x').c_str(), buffer);
  EXPECT_STREQ(buffer, "");  // no reference fits
  EXPECT_EQ(ozmClassFileRef("ozmClassSCH", "x.y", nullptr), nullptr);
}

TEST_F(OzmRefTextTest, LibrarySubdirectoriesNameTheirClass) {
  // "SYM" finds the class whose subdirectory is "sym", so case does not matter. The class's name,
  // not the subdirectory, goes into the reference.
  EXPECT_EQ(Take(ozmLibSubdirFileRef("lib", "SYM", "and2", "1")),
            kDb + "\\ozmClassPROJECT:\\ozmClassLIBRARY:lib\\ozmClassSYM:and2@1");
  EXPECT_EQ(Take(ozmLibSubdirFileRef(nullptr, "sch", "top", nullptr)),
            kDb + "\\ozmClassPROJECT:\\ozmClassLIBRARY:\\ozmClassSCH:top");
  EXPECT_EQ(Take(ozmLibSubdirFileRef("lib", "none", "x", nullptr)), "<null>");
}

TEST_F(OzmRefTextTest, AbsolutePaths) {
  // A drive letter counts only with a separator after the colon: "c:/x" is absolute, "C:x" is not.
  // A URL with a scheme also counts as absolute.
  const struct {
    const char* path;
    int abs;
  } cases[] = {{"C:\\lib\\x", 1}, {"\\lib", 1}, {"/lib", 1}, {"c:/x", 1},
               {"http://h/x", 1}, {"x.sch", 0}, {"C:x", 0},   {"", 0}, {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(ozmIsAbsPath(c.path), c.abs) << (c.path ? c.path : "null");
  const char* abs = "\\abs\\x";
  // Two plain pointers are compared here, so an absolute path must come back as the very same
  // pointer and not as a copy.
  EXPECT_EQ(ozmMakeAbsPath("\\base", abs), abs);
  EXPECT_EQ(ozmMakeAbsPath(nullptr, "rel"), std::string("rel"));
  const std::string base = Engine(Temp());
  EXPECT_EQ(std::string(ozmMakeAbsPath(base.c_str(), "sub\\x.sch")), base + "\\sub\\x.sch");
  EXPECT_EQ(ozmMakeAbsPath(base.c_str(), std::string(300, 'r').c_str()), nullptr);
}

std::string g_named;
// Stands in for a printf-like writer. It reads exactly one text argument, so it must be called
// with one, and records it with the format in g_named. It returns the int behind user, which lets
// the test see that ozmRecordName passes the writer's result on.
int Named(void* user, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* name = va_arg(args, const char*);
  va_end(args);
  g_named = std::string(format) + "=" + (name ? name : "<null>");
  return *static_cast<int*>(user);
}

TEST_F(OzmRefTextTest, RecordNamesAndExactProperties) {
  int answer = 5;
  EXPECT_EQ(ozmRecordName(sch_, Named, &answer), 5);
  EXPECT_EQ(g_named, "%s=ozmClassSCH");
  EXPECT_EQ(ozmRecordName(lib_, Named, &answer), 5);
  EXPECT_EQ(g_named, "%s=Lib");
  int notARecord = 0;
  EXPECT_EQ(ozmRecordName(&notARecord, Named, &answer), ozmStBAD_HANDLE);
  ozmiPropSet(&lib_->props, "Key", "1", 0);
  // Only the case differs, and that is enough for no match.
  EXPECT_EQ(ozmiFindPropExact(lib_->props, "KEY"), nullptr);
  ASSERT_NE(ozmiFindPropExact(lib_->props, "Key"), nullptr);
  // A property works as a record too and gives its key as the name.
  EXPECT_EQ(ozmRecordName(ozmiFindPropExact(lib_->props, "Key"), Named, &answer), 5);
  EXPECT_EQ(g_named, "%s=Key");
}

TEST_F(OzmRefTextTest, ParsedReferencesWriteBackTheirText) {
  int st = 0;
  // The short reference names neither database, project nor library. Parsing fills these in, and
  // they show up in the text below.
  Resref* ref = ozmiParseRef("ozmClassSCH:top@1(*)", &st);
  ASSERT_NE(ref, nullptr) << st;
  const std::string text = Take(ozmiResrefText(ref));
  // The text is a copy of its own by now, so the reference can be released before it is compared.
  ozmiFreeResref(ref);
  EXPECT_EQ(text, "ozmClassMASTERDB:ozmMasterHXLN\\ozmClassDATABASE:Fenmark\\ozmClassPROJECT:"
                  "\\ozmClassLIBRARY:\\ozmClassSCH:top@1(*)");
  // Parsing the completed text and writing it again must change nothing, so the written form is
  // stable.
  Resref* again = ozmiParseRef(text.c_str(), &st);
  ASSERT_NE(again, nullptr) << st;
  EXPECT_EQ(Take(ozmiResrefText(again)), text);
  ozmiFreeResref(again);
  EXPECT_EQ(ozmiResrefText(nullptr), nullptr);
}

}  // namespace
