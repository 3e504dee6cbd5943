// The constraint-reuse stand-in: the default backend and the replaceable one.
#include "platform/constraints/tamsin.h"

namespace {

// Forwards the two constraint calls to the current backend: the installed one, or else a built-in
// one that reports success and no special constraints. The choice is made at each call, so
// SetBackend takes effect from the next call on.
STamsin::Backend& Default() {
  static auto* backend = new STamsin::Backend();  // never destroyed
  return *backend;
}

// Null selects the default. The backend is never deleted here, so it must outlive its
// installation.
STamsin::Backend* installed = nullptr;

STamsin::Backend& Current() { return installed != nullptr ? *installed : Default(); }

}  // namespace

STamsin::Backend::~Backend() = default;

Pellan::Result STamsin::Backend::InitKvrConfig(const Pellan::MutableContainerT<Pellan::ISnapshot>&,
                                               const std::string&) {
  return Pellan::Result::Success();
}

bool STamsin::Backend::HasNonDefaultConstraints(const Pellan::ListT<Pellan::Index>&,
                                                const Pellan::ContainerT<Pellan::ISnapshot const>&,
                                                const std::string&) {
  return false;
}

Pellan::Result STamsin::InitKvrConfig(const Pellan::MutableContainerT<Pellan::ISnapshot>& snapshot,
                                      const std::string& blockName) {
  return Current().InitKvrConfig(snapshot, blockName);
}

bool STamsin::HasNonDefaultConstraints(const Pellan::ListT<Pellan::Index>& flatNets,
                                       const Pellan::ContainerT<Pellan::ISnapshot const>& snapshot,
                                       const std::string& blockName) {
  return Current().HasNonDefaultConstraints(flatNets, snapshot, blockName);
}

// The returned pointer can be passed back to undo the change: the first installation returns null,
// and passing null restores the default.
STamsin::Backend* STamsin::SetBackend(Backend* backend) {
  Backend* previous = installed;
  installed = backend;
  return previous;
}
