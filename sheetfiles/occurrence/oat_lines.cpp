// Writing occurrence items as ".oat" lines, and the flat forms of the
// instance-text splits, for callers that hold C buffers.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/core/cell.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/occurrence/oat_file.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheetfiles/occurrence/oat_records_internal.h"

namespace {

using Qrl::SheetFiles::Occurrence::Split;

// A table key: letter, instance part, name (and for a net the value).
struct Key {
  char letter = 0;
  std::string instance;
  std::string name;
};

// Takes a table key apart. "N CLK SIGNAL FAST" gives letter N, instance CLK and name SIGNAL; the
// trailing value is dropped because the writers take it from the item. An empty instance or name
// fails.
bool ReadKey(const char* text, Key& key) {
  if (text == nullptr || text[0] == '\0' || text[1] != ' ') return false;
  key.letter = text[0];
  const std::string_view rest(text + 2);
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos || blank == 0) return false;
  key.instance = std::string(rest.substr(0, blank));
  const std::string_view after = rest.substr(blank + 1);
  key.name = std::string(after.substr(0, after.find(' ')));
  return !key.name.empty();
}

// The number is stored in the cell's pointer field itself, so the pointer must not be followed.
int32_t ContextOf(const cell* c) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(c->value)); }

// The contexts of an item in the order they were added (cells are pushed).
std::vector<int32_t> Contexts(const WhichHatHashItems* item) {
  std::vector<int32_t> out;
  for (const cell* c = item->contexts; c != nullptr; c = c->next) out.insert(out.begin(), ContextOf(c));
  return out;
}

class LineWriter {
 public:
  // A null path record and the top design's path "" both leave path_ empty, and Under then adds no
  // prefix.
  LineWriter(FILE* out, const WhichPaths* path, int sheet) : out_(out), sheet_(sheet) {
    if (path != nullptr && path->path != nullptr) path_ = path->path;
  }

  // Joins again what the reader split: path "$1I2" and instance "$3I4" give "C $1I2\$3I4".
  bool Context(const Key& key) { return Line(std::string(1, key.letter) + " " + Under(key.instance)); }

  // The "|S" line binding a net to one object of the sheet, when the net is
  // named and not referenced.
  bool SheetLine(const Key& key, int32_t context) {
    // With no sheet there is nothing to bind, which counts as success.
    if (sheet_ == -1) return true;
    const std::string last = Qrl::SheetFiles::Occurrence::SplitLast(key.instance).second;
    // A net text starting with "$" already carries its sheet and number.
    if (!last.empty() && last[0] == '$') return true;
    // Sheet 3 and context 45 give "|S $3N45", the form the reader takes apart again.
    return Line("|S $" + std::to_string(sheet_) + "N" + std::to_string(context));
  }

  bool Line(const std::string& text) {
    const std::string line = text + "\n";
    return qjWriteCont(out_, line.c_str()) >= 0;
  }

 private:
  std::string Under(const std::string& instance) const { return path_.empty() ? instance : path_ + "\\" + instance; }

  FILE* out_;
  std::string path_;
  int sheet_;
};

// No buffer size is passed, so result must have room for the path and its terminator. The path is
// not longer than text, so the length of text plus one is enough. With HATS off, sheet and result
// stay untouched. A null result also returns null, so success is what tells the cases apart.
char* FlatSplit(Split (*split)(std::string_view), const char* text, int* sheet, char* result, int* success) {
  if (qjHatModeOn() == 0) {
    if (success != nullptr) *success = 0;
    return nullptr;
  }
  const Split s = split(text != nullptr ? text : "");
  if (result != nullptr) std::memcpy(result, s.path.c_str(), s.path.size() + 1);
  if (sheet != nullptr) *sheet = s.sheet;
  if (success != nullptr) *success = 1;
  return result;
}

}  // namespace

int qjHatWriteOatLine(const WhichHatHashItems* item, const char* key, FILE* out, const WhichPaths* path, int sheet) {
  Key k;
  if (item == nullptr || out == nullptr || !ReadKey(key, k)) return -1;
  LineWriter w(out, path, sheet);
  const std::string attribute = "A " + k.name + "=" + (item->value != nullptr ? item->value : "");
  if (k.letter != 'N') return w.Context(k) && w.Line(attribute) ? 0 : -1;
  // Each context repeats the whole group of lines, because the reader ties an A line to the |S
  // line before it. A net item without contexts writes nothing and still returns 0. Lines written
  // before a failure stay in the stream.
  for (int32_t context : Contexts(item)) {
    if (!w.Context(k) || !w.SheetLine(k, context) || !w.Line(attribute)) return -1;
  }
  return 0;
}

int qjHatWriteHopLine(const WhichHatHashItems* item, const char* key, FILE* out, const WhichPaths* path, int sheet) {
  Key k;
  if (item == nullptr || out == nullptr || !ReadKey(key, k)) return -1;
  LineWriter w(out, path, sheet);
  if (!w.Context(k)) return -1;
  const std::vector<int32_t> contexts = Contexts(item);
  // A date is written once, under the context that was added first.
  if (k.letter == 'N' && !contexts.empty() && !w.SheetLine(k, contexts.front())) return -1;
  if (k.name != "DATE") return 0;
  return w.Line(std::string("|R ") + (item->value != nullptr ? item->value : "")) ? 0 : -1;
}

// The two unnamed buffers are accepted but not filled.
char* qjHatNonPinInstance(const char* text, int* sheet, char* result, char*, char*, int* success) {
  return FlatSplit(Qrl::SheetFiles::Occurrence::NonPinInstance, text, sheet, result, success);
}

char* qjHatPinInstance(const char* text, int* sheet, char* result, char*, char*, int* success) {
  return FlatSplit(Qrl::SheetFiles::Occurrence::PinInstance, text, sheet, result, success);
}
