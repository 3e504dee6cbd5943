// Test fixture of the sheet files: the built-in settings, blocks read from
// texts or from the fixture files under tests/data/sheetfiles, the reader's
// messages captured, and a symbol source answering one fixed symbol.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/model_fixture.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "runtime/kzstr.h"
#include "sheetfiles/io/read_state_internal.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/data_source.h"

namespace sheet_test {

// The head of a small schematic sheet file.
inline constexpr char kSheetHead[] = "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 0\n";

inline std::string DataPath(const std::string& name) { return std::string(LINTARA_TEST_DATA) + "/sheetfiles/" + name; }

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The objects of a type in list order.
template <class T = object>
std::vector<T*> All(const block* b, int type) {
  std::vector<T*> out;
  for (object* o : b->GetObjects()) {
    if (o->GetType() == type) out.push_back(static_cast<T*>(o));
  }
  return out;
}

inline std::vector<joint*> Joints(const net* n) {
  std::vector<joint*> out;
  for (joint* j = n->GetJoints(); j != nullptr; j = j->next) out.push_back(j);
  return out;
}

inline std::vector<segment*> Segments(const net* n) {
  std::vector<segment*> out;
  for (segment* s = n->GetSegments(); s != nullptr; s = s->next) out.push_back(s);
  return out;
}

// A fresh block of the kind named library:name.sheet (held by the caller).
inline block* NewBlock(int kind, const char* name = "test", int sheet = 1) {
  block* b = q_alloc_block(kind);
  b->SetNameOwned(kzStringDup(name));
  b->SetLibraryOwned(kzStringDup("lib1"));
  b->SetSheetName(Qrl::SheetName(sheet));
  b->SetFlags(0);
  return b;
}

// Reads the text into the block through a memory stream; the reader's result.
inline int ReadInto(block* b, const std::string& contents) {
  std::string copy = contents;
  FILE* f = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
  const int result = qjBlockReadStream(b, f);
  std::fclose(f);
  return result;
}

// Answers the same symbol for every name (a new reference each time) and
// records what was asked.
class FixedSource : public Qrl::Core::IDataSource {
 public:
  explicit FixedSource(block* symbol) : symbol_(symbol) {}
  block* GetSymbolBlock(const char* library, const char* name, const char* version) const override {
    asked.push_back(std::string(library) + ":" + name + "." + version);
    return q_copy_block(symbol_);
  }
  mutable std::vector<std::string> asked;

 private:
  block* symbol_;
};

class Sheets : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    // Both are on by default: a test turns them on where it looks at them.
    model_test::Utils().SetMode("DB_ERR_VERBOSE", 0);
    model_test::Utils().SetMode("CHECK_COMP_DATES", 0);
    q_rcancelled = 0;
    q_canc = 0;
    q_quiet = 1;
  }

  void TearDown() override {
    Qrl::Core::q_set_data_source(nullptr);
    for (block* b : owned_) q_free_block(b);
    Model::TearDown();
  }

  // A block of the kind read from the text; kept until the test ends.
  // The flags are cleared first, as the block loader does.
  block* Read(int kind, const std::string& contents, int* result = nullptr) {
    q_rcancelled = 0;
    q_canc = 0;
    block* b = Keep(NewBlock(kind));
    const int r = ReadInto(b, contents);
    if (result != nullptr) *result = r;
    return b;
  }

  block* ReadFile(int kind, const std::string& name, int* result = nullptr) {
    return Read(kind, Slurp(DataPath(name)), result);
  }

  block* Keep(block* b) {
    q_copy_block(b);
    owned_.push_back(b);
    return b;
  }

  // The messages of reading the text, one per line, with DB_ERR_VERBOSE on.
  std::string Messages(int kind, const std::string& contents, block** out = nullptr, int* result = nullptr) {
    model_test::Utils().SetMode("DB_ERR_VERBOSE", 1);
    testing::internal::CaptureStdout();
    block* b = Read(kind, contents, result);
    std::string text = testing::internal::GetCapturedStdout();
    model_test::Utils().SetMode("DB_ERR_VERBOSE", 0);
    if (out != nullptr) *out = b;
    return text;
  }

  // The gate symbol of the fixtures, answered for every instance.
  block* UseGate() {
    gate_ = ReadFile(KIND_SYMBOL, "gate.sym");
    source_ = std::make_unique<FixedSource>(gate_);
    Qrl::Core::q_set_data_source(source_.get());
    return gate_;
  }

  block* gate_ = nullptr;
  std::unique_ptr<FixedSource> source_;
  std::vector<block*> owned_;
};

}  // namespace sheet_test
