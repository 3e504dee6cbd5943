// Migration of blocks in the 2005 form (bus segments inside ordinary nets,
// ripper symbols placed as components) into bus and ripper objects. The sheet
// reader runs it on every block it reads; block::Migrate2005To2007 is the
// entry point. Here: the host's report interface and the flat helpers.
#pragma once

#include <string>

#include "platform/registry/interface_manager.h"
#include "runtime/export.h"

class block;
class bus;
class net;
struct connection;

namespace Qrl {

// Registry name of the host's report of migration warnings.
inline constexpr const char kIDCErrorReport[] = "IDCErrorReport";

// Where the host collects the messages of a design conversion. The migration
// calls ReportWarning only (with "Warning: " and the message text).
class LINTARA_API IDCErrorReport : public IInterface {
 public:
  virtual void BeginReport(const std::string& title) = 0;
  virtual void EndReport() = 0;
  virtual void ReportError(const std::string& message) = 0;
  virtual void ReportWarning(const std::string& message) = 0;
};

}  // namespace Qrl

LINTARA_C_BEGIN

// The bus member a BIT attribute value names: digits only give the index
// itself, any other value the index of the member of that name; -1 when the
// bus has no such member (or for null arguments).
LINTARA_API int qjBitSignalIndex(const char* bit, bus* b);
// The first pin connection of a component of the block with a net entry for
// a net of the block or for the given net; null when none.
LINTARA_API connection* qjFindNetConnection(block* b, net* n);

LINTARA_C_END
