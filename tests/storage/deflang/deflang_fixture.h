// Test fixture of the definition-language parser: a context on the built-in
// grammar, parses of texts (through a file or a list of lines), and the
// diagnostics the report hook received.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/kzdlist.h"
#include "runtime/kzformat.h"
#include "runtime/kzstr.h"
#include "storage/deflang/bnf.h"
#include "storage/deflang/bnf_tree.h"

namespace deflang_test {

// Gives each parser test a fresh directory, a new object table on the built-in grammar and empty
// lists of reports. SetUp installs hooks that append to the lists behind Diagnostics() and
// Texts(), and TearDown puts the previous hooks back. Parse writes its text to a file in the
// directory and parses that file, after which Root, Child and Reported inspect the outcome. Lines
// and FreeLines are a pair for tests that work on line lists.
struct Diagnostic {
  std::string severity;
  int line;
  std::string text;
};

inline std::vector<Diagnostic>& Diagnostics() {
  // The hooks are plain functions without a test object to write to, so the list is a static
  // shared by the whole program; SetUp empties it.
  static std::vector<Diagnostic> all;
  return all;
}

inline void RecordReport(bnfObjTable*, const char* severity, int line, const char* format,
                         const char* a1, const char* a2) {
  char text[4096];
  kzSnprintf(text, sizeof text, format, a1, a2);
  Diagnostics().push_back({severity, line, text});
}

inline std::vector<std::string>& Texts() {
  static std::vector<std::string> all;
  return all;
}

inline void RecordText(const char* text) { Texts().push_back(text); }

// A list of lines (owned copies), released with FreeLines.
inline kzDlistList* Lines(const std::vector<std::string>& lines) {
  kzDlistList* list = kzDlistNew();
  for (const std::string& l : lines) kzDlistAppend(list, kzStringDup(l.c_str()));
  return list;
}

// Fits qStringFree to the callback shape of kzDlistApplyAndFree; it releases the copies made by
// kzStringDup.
inline void FreeLine(void* line, void*) { qStringFree(line); }
inline void FreeLines(kzDlistList* list) { kzDlistApplyAndFree(list, FreeLine, nullptr); }

class Deflang : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "deflangXXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    // mkdtemp replaces the X characters in place, so templ holds the real path only after the
    // call.
    dir_ = templ;
    Diagnostics().clear();
    Texts().clear();
    // The hooks go in before the table is created, so reports made during its creation are
    // recorded too.
    oldReport_ = bnfSetReportHook(RecordReport);
    oldText_ = bnfSetTextHook(RecordText);
    t_ = bnfNewObjTable(&bnfGrammar);
    ASSERT_NE(t_, nullptr);
  }

  void TearDown() override {
    bnfFreeObjTable(t_);
    bnfSetReportHook(oldReport_);
    bnfSetTextHook(oldText_);
    // With an error code, remove_all reports a failed clean-up there instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a parser opens it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Parses the text as a file; the error count.
  int Parse(const std::string& text) { return ParseIn(t_, text); }
  // Each call reuses input.def, so a later parse overwrites the earlier text, even for another
  // table.
  int ParseIn(bnfObjTable* t, const std::string& text) {
    return bnfParseNamedFile(t, Write("input.def", text).c_str());
  }

  // The texts of the diagnostics of a severity.
  std::vector<std::string> Reported(const std::string& severity = "Error") const {
    std::vector<std::string> out;
    for (const Diagnostic& d : Diagnostics())
      if (d.severity == severity) out.push_back(d.text);
    return out;
  }

  bnfObject* Root() { return bnfRoot(t_, nullptr); }
  bnfObject* Child(bnfObject* o, int keyword) { return bnfFindChild(t_, o, keyword, nullptr); }
  int KeywordOf(bnfObject* o) {
    // Stays -1, which is no keyword id, if the getter stores nothing.
    int k = -1;
    bnfGetKeyword(t_, o, &k);
    return k;
  }

  std::string dir_;
  bnfObjTable* t_ = nullptr;
  bnfReportFn oldReport_ = nullptr;
  bnfTextFn oldText_ = nullptr;
};

}  // namespace deflang_test
