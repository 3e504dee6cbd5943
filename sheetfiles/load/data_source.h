// The source of the symbol blocks that component instances read from a sheet
// file refer to. The built-in source loads each symbol as the block loader
// does; a host or a test installs its own.
#pragma once

#include "runtime/export.h"

class block;

namespace Qrl::Core {

class LINTARA_API IDataSource {
 public:
  IDataSource() = default;
  // Sources carry no state of this base: copying copies nothing.
  IDataSource(const IDataSource&) {}
  IDataSource& operator=(const IDataSource&) { return *this; }
  virtual ~IDataSource();

  // The symbol block of (library, name, version text) with one reference for
  // the caller, or null.
  virtual block* GetSymbolBlock(const char* library, const char* name, const char* version) const = 0;
};

// Loads the symbol of kind 1 with load mode 1; the sheet number is the
// leading decimal number of the version text (0 without one).
class LINTARA_API BuiltInDataSource : public IDataSource {
 public:
  block* GetSymbolBlock(const char* library, const char* name, const char* version) const override;
};

// Makes the source current (null: the built-in one again); the caller keeps
// ownership and keeps it alive while it is current.
LINTARA_API void q_set_data_source(const IDataSource* source);
LINTARA_API const IDataSource* q_get_data_source();

}  // namespace Qrl::Core
