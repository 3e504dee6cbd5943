// The current resolutions of memory, settings, database writing and reading,
// length conversion between them, the display unit and database marks.
#pragma once

#include "platform/db/pellan_objects.h"
#include "platform/metrics/resolution.h"
#include "platform/metrics/unit.h"
#include "runtime/export.h"

class block;

namespace Qrl {
class iAppConfiguration;
class iAppConfigurationUtils;
}  // namespace Qrl

namespace Qrl::Metrics {

// Process-wide resolutions: Env (in memory, code 1 at start), Cfg (settings,
// 2), DbWrite (database writing, 2), Com (1, fixed) and the stack of DbRead
// resolutions (database data being read, empty at start).
class LINTARA_API Resolutions {
 public:
  // ---- Conversions (with the codes current at the call) ----
  static long Env2Db(long value);   // Env -> DbWrite
  static long Env2Cfg(long value);  // Env -> Cfg
  static long Cfg2Env(long value);  // Cfg -> Env
  static long Env2Com(long value);
  static long Com2Env(long value);
  static long Cfg2Com(long value);
  static long Com2Cfg(long value);
  static long Db2Env(long value);  // top of the DbRead stack -> Env
  // Env -> the display unit of the settings.
  static double Env2CurrUnit(long value);

  // ---- Current resolutions ----
  static void SetEnv(const Resolution& r);
  static Resolution GetEnv();
  static void SetCfg(const Resolution& r);
  static Resolution GetCfg();
  static void SetDbWrite(const Resolution& r);
  static Resolution GetDbWrite();
  static Resolution GetCom();

  // ---- DbRead stack: push and pop pair around each database read ----
  static void PushDbRead(const Resolution& r);
  // Removes the top; nothing on an empty stack.
  static void PopDbRead();
  // The top; code 1 (unmarked data) on an empty stack.
  static Resolution PickDbRead();
};

// The display unit, kept in the setting UnitTraits::GetUnitCfgKey().
class LINTARA_API Config {
 public:
  static Unit GetUnit(iAppConfigurationUtils& utils);
  static Unit GetUnit(iAppConfiguration& store);
  // Both go through SetProperty: listeners are told before the unit is stored.
  static void SetUnit(iAppConfigurationUtils& utils, Unit unit);
  static void SetUnit(iAppConfiguration& store, Unit unit);
};

// The resolution mark of database groups and components: an attribute named
// by the mangled Resolution::GetResolutionSpecAttribute (property type 4).
class LINTARA_API Database {
 public:
  // The marked resolution; code 1 when there is no mark (or it cannot be read).
  static Resolution DetectResolution(const ::Pellan::IGroup& group);
  static Resolution DetectResolution(const ::Pellan::IComp& comp);
  // Writes the mark; failures are ignored.
  static void MarkResolution(::Pellan::IGroup& group, const Resolution& r);
  static void MarkResolution(::Pellan::IComp& comp, const Resolution& r);
  // Registers every object of the block's list (up to the end or a null
  // entry) with the block's RegisterUpdate, then asks its update queue to
  // update the block: a database-backed block is written back whole, at the
  // current resolution. Wires are registered too (they reach no visit).
  // Defined with the object model it walks (model/core/conversion_updates.cpp).
  static void RegisterConversionUpdates(block* b);
};

}  // namespace Qrl::Metrics
