// Fuzzes the tree writers: whenever the bytes parse without an error, the text
// each writer makes of the tree (plain, wrapped, list of lines) parses back
// to the same tree.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/kzdlist.h"
#include "runtime/kzstr.h"
#include "storage/deflang/bnf.h"
#include "storage/deflang/bnf_tree.h"

namespace {

// A folder of this process, removed when the process ends.
struct Folder {
  std::filesystem::path dir;
  Folder()
      : dir(std::filesystem::temp_directory_path() / ("deflangfuzz" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& Path() {
  static const Folder folder;
  static const std::string path = (folder.dir / "tree.def").string();
  return path;
}

void FreeLine(void* line, void*) { qStringFree(line); }

void Check(bool ok) {
  if (!ok) std::abort();
}

// Parses the written file (lines long enough for anything written) and
// compares its root with the original's.
void ReadsBack(bnfObjTable* t, int line_size) {
  bnfObjTable* back = bnfNewObjTable(&bnfGrammar);
  bnfSetLineSize(back, line_size);
  Check(bnfParseNamedFile(back, Path().c_str()) == 0);
  Check(bnfTreeEqual(t, bnfRoot(t, nullptr), back, bnfRoot(back, nullptr)));
  bnfFreeObjTable(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  bnfObjTable* t = bnfNewObjTable(&bnfGrammar);
  t->stream = fmemopen(text.data(), text.size(), "rb");
  const int errors = t->stream ? bnfParseFile(t) : 1;
  if (t->stream) std::fclose(t->stream);
  t->stream = nullptr;
  bnfObject* root = bnfRoot(t, nullptr);
  if (errors == 0 && root) {
    const int line_size = static_cast<int>(size) * 4 + 8192;  // indentation and all
    kzDlistList* lines = kzDlistNew();
    Check(bnfTreeToLines(t, root, 0, lines) == 0);
    bnfObjTable* back = bnfNewObjTable(&bnfGrammar);
    bnfSetLineSize(back, line_size);
    Check(bnfParseLines(back, lines) == 0);
    Check(bnfTreeEqual(t, root, back, bnfRoot(back, nullptr)));
    bnfFreeObjTable(back);
    kzDlistApplyAndFree(lines, FreeLine, nullptr);

    // Files are read with CR LF folded, so texts holding a CR are not compared.
    if (text.find('\r') == std::string::npos) {
      Check(bnfWriteTree(t, Path().c_str()) == 0);
      ReadsBack(t, line_size);
      Check(bnfWriteTreeWrapped(t, Path().c_str(), static_cast<int>(data[0])) == 0);
      ReadsBack(t, line_size);
    }
    bnfTraceV = 0;
    bnfSetLineSize(nullptr, 8192);
  }
  bnfFreeObjTable(t);
  return 0;
}
