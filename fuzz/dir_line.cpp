// Fuzzes the DIR-line parser: any text ends with a known status, and a line
// that parses is written back and reads again with the same fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/library/project_dirline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::strlen(text.c_str()));
  ozmiDirFields f;
  const int status = ozmiParseDirFields(text.c_str(), f);
  switch (status) {
    case 0: case 29: case 30: case 32: case 37: case 105: break;
    default: std::abort();
  }
  char path[256], name[33], workspace[33];
  int type = 0;
  if (ozmParseDirLine(text.c_str(), path, name, &type, workspace) != status) std::abort();
  if (status != 0 || f.path.empty() || f.path.back() == '\\') return 0;
  const std::string mode = ozmiDirModeText(f.searchType);
  const std::string line = ozmiFormatDirLine(f.path, f.name, mode, f.workspace);
  ozmiDirFields again;
  if (ozmiParseDirFields(line.c_str(), again) != 0) std::abort();
  int expected = 8;
  if (ozmParseDirMode(mode.c_str(), &expected) != 0) std::abort();
  if (again.path != f.path || again.name != f.name || again.workspace != f.workspace ||
      again.searchType != expected)
    std::abort();
  return 0;
}
