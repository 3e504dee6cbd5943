// Fuzzes the view-list reader on arbitrary text: whatever the bytes, the
// read ends, and every view it gives is written back in the writer's layout
// and reads again with the same views and entries.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/views/views_internal.h"

namespace {

size_t Entries(const ozmiViewListForm& form) {
  size_t n = 0;
  for (const ozmiViewListEntry& e : form.entries) n += !e.broken;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ozmiViewListForm> forms;
  if (!ozmiParseViewListText(text, forms)) return 0;
  std::string written = "(viewList\n";
  std::vector<const ozmiViewListForm*> named;
  for (const ozmiViewListForm& f : forms) {
    if (!f.named) continue;
    written += ozmiViewFormText(f);
    named.push_back(&f);
  }
  written += ")\n";
  std::vector<ozmiViewListForm> again;
  if (!ozmiParseViewListText(written, again) || again.size() != named.size()) __builtin_trap();
  for (size_t i = 0; i < again.size(); ++i)
    if (again[i].name != named[i]->name || Entries(again[i]) != Entries(*named[i])) __builtin_trap();
  return 0;
}
