// The constraint-reuse library: what the design store asks of it. Our
// stand-in keeps no constraints: setting a new block up does nothing and no
// flat net has constraints other than the defaults. Tests (or a host with a
// real library) install a backend of their own.
#pragma once

#include <string>

#include "platform/db/pellan_snapshot.h"
#include "runtime/export.h"

class LINTARA_API STamsin {
 public:
  // What answers the two calls.
  class LINTARA_API Backend {
   public:
    virtual ~Backend();
    virtual Pellan::Result InitKvrConfig(const Pellan::MutableContainerT<Pellan::ISnapshot>& snapshot,
                                         const std::string& blockName);
    virtual bool HasNonDefaultConstraints(const Pellan::ListT<Pellan::Index>& flatNets,
                                          const Pellan::ContainerT<Pellan::ISnapshot const>& snapshot,
                                          const std::string& blockName);
  };

  // Prepares the constraints of a database block just created (the callers
  // ignore the answer).
  static Pellan::Result InitKvrConfig(const Pellan::MutableContainerT<Pellan::ISnapshot>& snapshot,
                                      const std::string& blockName);
  // Whether the flat nets of the block carry constraints other than the
  // defaults.
  static bool HasNonDefaultConstraints(const Pellan::ListT<Pellan::Index>& flatNets,
                                       const Pellan::ContainerT<Pellan::ISnapshot const>& snapshot,
                                       const std::string& blockName);

  // Installs a backend (not owned; null restores the stand-in's own) and
  // answers the one it replaces (null for the stand-in's own).
  static Backend* SetBackend(Backend* backend);
};
