// What nets and components need of the bus, ripper and global-signal code:
// finding a bus member, re-mapping a ripper, and the global signal names.
#pragma once

#include <string>

#include "runtime/export.h"

class component;
class net;
class ripper;
struct connection;

namespace Qrl::Model {

// Installed by the ripper and global-signal code. Without it the bus code's
// built-in ripper mapping applies and no component carries a global signal
// name, so label inheritance does nothing.
class LINTARA_API INetSignalServices {
 public:
  virtual ~INetSignalServices();
  // ripper::Connect (net signal, bus signal).
  virtual void ConnectRipper(ripper& r, int netSignal, int busSignal) = 0;
  // ripper::DisconnectInvalid: true when a pair was erased.
  virtual bool DisconnectInvalid(ripper& r) = 0;
  // GetComponentGSN: the global signal name of a component (empty when none).
  virtual std::string GetComponentGSN(const component& c, bool* found, bool noLabel) = 0;
  // InheritGlobalNetEditSchematic: 1 when handled.
  virtual unsigned InheritGlobalNetEditSchematic(net* n, connection* k, const std::string& gsn, bool fromAttribute,
                                                 bool force) = 0;
  // net::UpdateNetLabelWithGSN.
  virtual void UpdateNetLabelWithGSN(net& n, bool force) = 0;
};

LINTARA_API void SetNetSignalServices(INetSignalServices* services);
LINTARA_API INetSignalServices* GetNetSignalServices();

}  // namespace Qrl::Model
