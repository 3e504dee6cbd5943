// Global signal names (GSN) carried by supply, ground and off-sheet symbols,
// and how a net's label follows them; the label exchange with port symbols.
#pragma once

#include <string>

#include "runtime/export.h"

class component;
class net;
struct connection;

// One GSN found at a pin joint of a net.
struct GlobalSignalNameData {
  std::string name;
  connection* pinConnection = nullptr;  // the pin's record at that joint
  bool fromAttribute = false;           // false: taken from the component's label
};

// The GSN of a component: an unowned GSN (or "netname") attribute of the
// instance, else of its symbol, else a pin-bound one; else, unless noLabel,
// the label of a type-4 symbol's component (found stays false). The name is
// empty when none is found. found may be null.
LINTARA_API void GetComponentGSN(const component* c, std::string& name, bool* found, bool noLabel);

// Gives the net the GSN of the component at the connection's pin joint (its
// own GSN when gsn is empty). The label changes only when the name came from
// an attribute or force is set. 1 when handled, 0 when the connection does not
// lead to a type-4 symbol or no GSN is found.
LINTARA_API unsigned InheritGlobalNetEditSchematic(net* n, connection* k, std::string gsn, bool fromAttribute,
                                                   bool force);
// The older rule: the label always becomes the GSN; with keepOldLabel a net
// (not a bus) keeps its previous label behind a "|". 1 when handled, else 0.
LINTARA_API unsigned InheritGlobalNetMigration(net* n, connection* k, std::string gsn, bool keepOldLabel);

// The label the net could inherit through pass-through pins: from the net
// behind the connection's pass-through peer, walking on (each net once) to the
// first net with a label. Changes nothing; empty when the connection is no
// pass-through pin, the net already has a label or none is found.
LINTARA_API std::string ComputePassThroughLabel(net* n, connection* k);

namespace Qrl::Model {
// Installs the GSN operations as the model's net signal services, so that the
// component code reaches them; ripper operations go to the services installed
// before, if any. Called at start-up; a repeated call changes nothing.
LINTARA_API void InstallGlobalSignalServices();
}  // namespace Qrl::Model
