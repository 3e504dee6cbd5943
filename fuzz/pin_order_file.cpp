// Fuzzes the pin-order file reader: the input is the file of a symbol. Every
// name comes out non-empty, upper-cased and free of separators, and joining
// the names into the text form and splitting it again gives them back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/cell.h"
#include "runtime/flat_strings.h"
#include "sheet_setup.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/checker/pin_order.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "pin_order_file: check of line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

// Answers the input as the pin-order file of every symbol.
class InputFile : public Qrl::Checker::ICheckerFiles {
 public:
  bool ReadPinOrderFile(block*, std::string& contents) override {
    contents = input;
    return true;
  }
  std::string input;
};

std::vector<std::string> Names(const cell* list) {
  std::vector<std::string> out;
  for (; list != nullptr; list = list->next) out.emplace_back(static_cast<const char*>(list->value));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputFile* files = [] {
    fuzz_sheet::LoadSettings(true);
    auto* kept = new InputFile();  // lives for the run
    Qrl::Checker::SetCheckerFiles(kept);
    return kept;
  }();
  files->input.assign(reinterpret_cast<const char*>(data), size);
  block* symbol = fuzz_sheet::ReadText(KIND_SYMBOL, "sym", "");
  int found = 0;
  cell* list = qjReadPOFile(symbol, &found);
  Check(found == 1);
  const std::vector<std::string> names = Names(list);
  Check(names == Qrl::Checker::PinOrderNames(files->input));
  size_t total = 0;
  for (const std::string& name : names) {
    Check(!name.empty());
    total += name.size();
    for (char c : name) Check(c != ' ' && c != '\t' && c != '\n' && c != '\r' && !(c >= 'a' && c <= 'z'));
  }
  Check(total <= size);
  char* text = qjMakePOFromList(list);
  Check((text == nullptr) == names.empty());
  cell* again = make_pin_str(text);
  Check(Names(again) == names);
  q_StrCellFree(again);
  qStringFree(text);
  q_StrCellFree(list);
  q_free_block(symbol);
  return 0;
}
