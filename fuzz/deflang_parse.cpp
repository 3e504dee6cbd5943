// Fuzzes the definition-language parser on arbitrary bytes. The first byte
// picks the input path (bit 0: a list of lines, else a file stream) and
// whether a valid master-definition prefix comes first (bit 1), so that the
// bytes also land deep inside a form. Whatever the bytes, the parse ends, and
// the tree it leaves can be walked, edited, written and freed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/kzdlist.h"
#include "runtime/kzstr.h"
#include "storage/deflang/bnf.h"
#include "storage/deflang/bnf_tree.h"

namespace {

const char kPrefix[] =
    "(masterDatabase Quorlan \"5.2.0\" \"fuzz\" 520\n"
    " (classTable\n"
    "  (classDef SCH 10 (classLabel \"Schematic\")\n";

void FreeLine(void* line, void*) { qStringFree(line); }

// Reads every value and link of every object.
void Walk(bnfObjTable* t) {
  int32_t i;
  double d;
  const char* s;
  int k;
  size_t seen = 0;
  for (int keyword = 0; keyword < BNFK_COUNT; ++keyword) {
    for (bnfObject* o = bnfFindNext(t, keyword, nullptr, nullptr); o;
         o = bnfFindNext(t, keyword, o, nullptr)) {
      ++seen;
      bnfGetNumber(t, o, &d);
      if (bnfGetText(t, o, &s) == 0)
        for (volatile const char* p = s; *p; ++p) {
        }
      bnfFirstText(t, o, &s);
      bnfNextInteger(t, o, &i);
      bnfFirstLiteral(t, o, &k, nullptr);
      bnfNextSame(t, o, nullptr);
      bnfGrandParent(t, o);
      bnfFindNamedChild(t, o, BNFK_object, "a", nullptr, nullptr);
    }
  }
  if (seen != static_cast<size_t>(bnfCountObjects(t))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool lines = data[0] & 1;
  std::string text = (data[0] & 2) ? kPrefix : "";
  text.append(reinterpret_cast<const char*>(data) + 1, size - 1);

  bnfObjTable* t = bnfNewObjTable(&bnfGrammar);
  if (lines) {
    kzDlistList* list = kzDlistNew();
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\n') {
        kzDlistAppend(list, kzStringDup(text.substr(start, i - start).c_str()));
        start = i + 1;
      }
    }
    bnfParseLines(t, list);
    kzDlistApplyAndFree(list, FreeLine, nullptr);
  } else if (!text.empty()) {
    t->stream = fmemopen(text.data(), text.size(), "rb");
    if (t->stream) {
      bnfParseFile(t);
      std::fclose(t->stream);
      t->stream = nullptr;
    }
  }

  Walk(t);
  // Edits on whatever was built: append a fragment of the input, delete the
  // root's first child.
  if (bnfObject* root = bnfRoot(t, nullptr)) {
    bnfAppendText(t, root, text.substr(0, 64).c_str(), nullptr);
    bnfDeleteObject(t, root->Clink);
    kzDlistList* out = kzDlistNew();
    bnfTreeToLines(t, root, 0, out);
    kzDlistApplyAndFree(out, FreeLine, nullptr);
  }
  bnfFreeObjTable(t);
  return 0;
}
