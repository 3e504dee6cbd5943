// The process-wide options that decide how the component converter gives a
// composite symbol its child block: linking one, and importing the symbol's
// sheet files when the snapshot has no block of its name (unless paused).
#pragma once

#include <cstdint>

#include "runtime/export.h"

namespace Qrl {

struct CompConverterOptions {
  uint8_t LinkChildBlock = 1;               // a composite symbol gets a child block
  uint8_t LinkChildBlockSkipsLocal = 0;     // ... except a local symbol
  uint8_t ImportChildSheets = 1;            // a missing child block is imported
  uint8_t ImportChildSheetsSkipsLocal = 0;  // ... except for a local symbol
};

// Each returns the record from before the call.
LINTARA_API CompConverterOptions SetCompConverterOptions(const CompConverterOptions& options);
// The low byte of each value, in the record's order.
LINTARA_API CompConverterOptions SetCompConverterFlags(int link, int linkSkipsLocal, int import, int importSkipsLocal);
LINTARA_API CompConverterOptions GetCompConverterOptions();

// While one lives, no child block is imported from sheet files, whatever the
// options say: the design store gives composite symbols the blocks of the
// sheets it was handed, and never reads a sheet its caller left out.
class LINTARA_API ChildSheetImportPause {
 public:
  ChildSheetImportPause();
  ~ChildSheetImportPause();
  ChildSheetImportPause(const ChildSheetImportPause&) = delete;
  ChildSheetImportPause& operator=(const ChildSheetImportPause&) = delete;
};

}  // namespace Qrl
