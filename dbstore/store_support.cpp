// Store support routines; none keeps state except the nesting depth of the
// bracket-style cache scopes.
#include "dbstore/store_support.h"

#include <cstdlib>

#include "dbstore/block_cache.h"
#include "model/buses/bus_signals.h"
#include "model/core/net_comp_or_pin.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "os/os.h"

namespace DesignConversion {

CSymbolNotFoundException::~CSymbolNotFoundException() = default;

}  // namespace DesignConversion

namespace Qrl::Pellan {

::Pellan::MutableContainerT<::Pellan::IConfig> LockConfig(const ::Pellan::ContainerT<::Pellan::IConfig const>& config) {
  ::Pellan::MutableContainerT<::Pellan::IConfig> locked;
  ::Pellan::ThrowIfFailed(::Pellan::LockerT<::Pellan::IConfig>::Lock(config, locked));
  // A failed lock has already thrown by here, so a caller needs no check of its own.
  return locked;
}

void ConnectPinAt(const ::Pellan::MutableContainerT<::Pellan::IPin>& pin,
                  const ::Pellan::MutableContainerT<::Pellan::INet>& net, int32_t position) {
  ::Pellan::ThrowIfFailed(pin->Connect(::Pellan::ContainerT<::Pellan::INet const>(net), position));
}

void ConnectPin(const ::Pellan::MutableContainerT<::Pellan::IPin>& pin,
                const ::Pellan::MutableContainerT<::Pellan::INet>& net) {
  ConnectPinAt(pin, net, -2);
}

namespace {
// One plain counter shared by every scope, with no synchronization, so scopes must not open or
// close on several threads at once.
int bracketScopeDepth = 0;
}

BracketStyleCacheScope::BracketStyleCacheScope() {
  // Two nested scopes take the depth 0, 1, 2, 1, 0: only the first step up switches the cache on
  // and only the last step down switches it off.
  if (bracketScopeDepth++ == 0) EnableBracketStyleCache(true);
}

BracketStyleCacheScope::~BracketStyleCacheScope() {
  if (--bracketScopeDepth == 0) EnableBracketStyleCache(false);
}

int64_t CurrentTimeMs() { return os::MonotonicMillis(); }

namespace {

const text* ArrayComponentAttribute(const object* o) {
  // The cast yields null for a null object as well as for one of another class, so both callers
  // below accept either.
  const auto* owner = dynamic_cast<const net_comp_or_pin*>(o);
  return owner != nullptr ? owner->FindAttribute("Array Component") : nullptr;
}

}  // namespace

bool HasArrayComponentAttribute(const object* o) { return ArrayComponentAttribute(o) != nullptr; }

int GetArrayComponentCount(const object* o) {
  const text* t = ArrayComponentAttribute(o);
  // atoi reads leading digits only: "4x" gives 4, "x4" gives 0. A 0 therefore does not show that
  // the attribute is missing; HasArrayComponentAttribute does.
  return t != nullptr ? std::atoi(t->GetAttValue().c_str()) : 0;
}

bool IsGlobalSignalNet(const ::Pellan::Index& net, CachedBlock& cached) { return cached.HasGlobalSignalPin(net); }

bool IsRipperObject(const object* o) {
  if (o == nullptr || o->GetType() != OBJ_COMPONENT) return false;
  const auto* c = dynamic_cast<const component*>(o);
  return c != nullptr && c->IsRipper();
}

bool IsTextObject(const object* o) {
  return o != nullptr && (o->GetType() == OBJ_LABEL || o->GetType() == OBJ_ATTRIBUTE);
}

// Relies on the order of the OBJ_ constants: a type numbered between OBJ_LINE and OBJ_ARC counts
// as graphic.
bool IsGraphicObject(const object* o) { return o != nullptr && o->GetType() >= OBJ_LINE && o->GetType() <= OBJ_ARC; }

// (1, 3) and (2, 2) hold; (3, 1), (0, 2) and (2, 4) do not.
bool LevelCovers(int a, int b) { return a >= 1 && a <= 3 && a <= b && b <= 3; }

}  // namespace Qrl::Pellan
