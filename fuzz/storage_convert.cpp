// Fuzzes the conversion of a text master definition file into a binary one:
// any text either fails to convert or gives a binary file that reads back
// into a master with the same classes, schemas and databases. Everything is
// released after each input with no record left behind.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/masters/convert.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"

namespace {

void FreeAll() {
  while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
  ozmiResetGlobals();
}

// The names of the master's classes, schemas and databases, in order.
std::string Names(const MasterTable* m) {
  std::string out = m->name != nullptr ? m->name : "";
  for (const ClassTable* c = m->firstClass; c != nullptr; c = c->next)
    out += std::string(" c:") + (c->name ? c->name : "");
  for (const SchemaTable* s = m->firstSchema; s != nullptr; s = s->next)
    out += std::string(" s:") + (s->name ? s->name : "");
  for (const DatabaseTable* d = m->firstDatabase; d != nullptr; d = d->next)
    out += std::string(" d:") + (d->name ? d->name : "");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char text[] = "/tmp/ozmcvtXXXXXX";
  const int fd = mkstemp(text);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  const std::string binary = std::string(text) + ".bdb";
  ozmTraceMask = 0;
  int status = -1;
  const int answer = written ? ozmConvertDefinitionFile(1, "1", text, binary.c_str(), &status) : 12;
  if (answer != status && written) std::abort();
  if (answer == 0) {
    std::string before;
    for (const MasterTable* m = ozmiGlobals.firstMaster; m != nullptr; m = m->next)
      if (m->files != nullptr) before = Names(m);
    FreeAll();
    MasterTable* back = ozmiReadBinaryMaster(binary.c_str(), 1, "1", 0, &status);
    if (back == nullptr || status != 0 || Names(back) != before) std::abort();
  } else if (answer != ozmStFAILURE) {
    std::abort();
  }
  unlink(text);
  unlink(binary.c_str());
  FreeAll();
  if (ozmiLiveRecords() != 0) std::abort();
  return 0;
}
