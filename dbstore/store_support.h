// Small routines the store jobs share: the exception a store lets through,
// locks and pin connections that throw, the bracket-style cache scope of a
// store, a millisecond clock for lock waits and predicates over objects.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class object;

namespace DesignConversion {

// A symbol a conversion needs is missing; a store passes it on to its caller.
class LINTARA_API CSymbolNotFoundException : public std::exception {
 public:
  explicit CSymbolNotFoundException(std::string message) : message_(std::move(message)) {}
  CSymbolNotFoundException(const CSymbolNotFoundException&) = default;
  ~CSymbolNotFoundException() override;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace DesignConversion

namespace Qrl::Pellan {

class CachedBlock;

// A writable handle of a configuration; the failure thrown.
LINTARA_API ::Pellan::MutableContainerT<::Pellan::IConfig> LockConfig(
    const ::Pellan::ContainerT<::Pellan::IConfig const>& config);

// Connects a pin to a net at a position (-2: the net's choice); throws.
LINTARA_API void ConnectPinAt(const ::Pellan::MutableContainerT<::Pellan::IPin>& pin,
                              const ::Pellan::MutableContainerT<::Pellan::INet>& net, int32_t position);
LINTARA_API void ConnectPin(const ::Pellan::MutableContainerT<::Pellan::IPin>& pin,
                            const ::Pellan::MutableContainerT<::Pellan::INet>& net);

// Keeps the project's bracket style cached while a store runs. Scopes nest:
// the cache goes off when the outermost scope ends, also by an exception.
class LINTARA_API BracketStyleCacheScope {
 public:
  BracketStyleCacheScope();
  ~BracketStyleCacheScope();
  BracketStyleCacheScope(const BracketStyleCacheScope&) = delete;
  BracketStyleCacheScope& operator=(const BracketStyleCacheScope&) = delete;
};

// Milliseconds of a monotonic clock (64 bits), for elapsed times: a change
// of the time of day neither ends nor stretches a wait.
LINTARA_API int64_t CurrentTimeMs();

// ---- Predicates over in-memory objects ----
// Carries an attribute named "Array Component"; and its value as a number
// (0 when missing or not a number).
LINTARA_API bool HasArrayComponentAttribute(const object* o);
LINTARA_API int GetArrayComponentCount(const object* o);
LINTARA_API bool IsRipperObject(const object* o);
// A label or an attribute.
LINTARA_API bool IsTextObject(const object* o);
// A line, box, text, circle or arc.
LINTARA_API bool IsGraphicObject(const object* o);
// The net reaches a pin of a global-signal symbol, as the block's cache
// knows it.
LINTARA_API bool IsGlobalSignalNet(const ::Pellan::Index& net, CachedBlock& cached);
// Attribute levels 1-3: a covers b when a <= b <= 3.
LINTARA_API bool LevelCovers(int a, int b);

}  // namespace Qrl::Pellan
