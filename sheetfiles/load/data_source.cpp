// The current symbol source and the built-in one.
#include "sheetfiles/load/data_source.h"

#include "model/core/block.h"
#include "sheetfiles/io/read_seam_internal.h"

namespace Qrl::Core {

namespace {

const IDataSource& BuiltIn() {
  static const IDataSource* source = new BuiltInDataSource();  // never destroyed
  return *source;
}

// Null stands for the built-in source, which is made when first asked for.
const IDataSource* g_source = nullptr;

int LeadingNumber(const char* text) {
  if (text == nullptr) return 0;
  int n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // The bound keeps n below 1000000000, so it cannot overflow; further digits are read but
    // ignored: "1234567890" gives 123456789, and "12a" gives 12.
    if (n < 100000000) n = n * 10 + (*text - '0');
  }
  return n;
}

}  // namespace

IDataSource::~IDataSource() = default;

block* BuiltInDataSource::GetSymbolBlock(const char* library, const char* name, const char* version) const {
  int status = 0;
  // The load status is dropped here, so callers have only the returned pointer to go by.
  return Qrl::SheetFiles::GetReadServices().LoadBlock(KIND_SYMBOL, library, name, LeadingNumber(version), 1, &status);
}

void q_set_data_source(const IDataSource* source) { g_source = source; }

const IDataSource* q_get_data_source() { return g_source != nullptr ? g_source : &BuiltIn(); }

}  // namespace Qrl::Core
