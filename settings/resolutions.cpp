// Current resolutions and the conversions between them (plain process-wide
// values, no locking), the display unit setting and database marks.
#include "settings/resolutions.h"

#include <string>
#include <vector>

#include "platform/utils/property_mangler.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"

namespace Qrl::Metrics {

namespace {

// The number is the starting resolution code. constinit makes these values ready before any
// run-time initialiser, so a conversion called while the program is still starting up already sees
// them.
constinit Resolution g_env(1);
constinit Resolution g_cfg(2);
constinit Resolution g_dbWrite(2);
constinit const Resolution g_com(1);

// Built on first use; pushes and pops pair around each database read.
std::vector<Resolution>& DbReadStack() {
  static std::vector<Resolution> stack;
  return stack;
}

long Conv(long value, const Resolution& from, const Resolution& to) { return RConvert(value, from).To(to); }

// Detection and marking both take the attribute name from here, so a mark is looked up under the
// name it was written with.
std::string MarkName() {
  return NQrlUtils::CPropertyMangler::Mangle(Resolution::GetResolutionSpecAttribute(), Qrl::DataModel::ptSystem);
}

// An empty text stands for a missing mark and gives the same fallback as an empty DbRead stack.
Resolution FromMark(const std::string& value) {
  return value.empty() ? Resolution(Resolution::kHundredthInch) : Resolution(value.c_str());
}

}  // namespace

long Resolutions::Env2Db(long value) { return Conv(value, g_env, g_dbWrite); }
long Resolutions::Env2Cfg(long value) { return Conv(value, g_env, g_cfg); }
long Resolutions::Cfg2Env(long value) { return Conv(value, g_cfg, g_env); }
long Resolutions::Env2Com(long value) { return Conv(value, g_env, g_com); }
long Resolutions::Com2Env(long value) { return Conv(value, g_com, g_env); }
long Resolutions::Cfg2Com(long value) { return Conv(value, g_cfg, g_com); }
long Resolutions::Com2Cfg(long value) { return Conv(value, g_com, g_cfg); }
// Not the plain inverse of Env2Db, which uses DbWrite. With the starting values and an empty
// stack, Env2Db converts from code 1 to 2, but Db2Env from 1 to 1.
long Resolutions::Db2Env(long value) { return Conv(value, PickDbRead(), g_env); }

// The unit setting is looked up on each call, so a changed unit counts from the next conversion.
double Resolutions::Env2CurrUnit(long value) {
  return Convert(value, g_env).To(Config::GetUnit(iAppConfigurationUtils::Instance()));
}

void Resolutions::SetEnv(const Resolution& r) { g_env = r; }
Resolution Resolutions::GetEnv() { return g_env; }
void Resolutions::SetCfg(const Resolution& r) { g_cfg = r; }
Resolution Resolutions::GetCfg() { return g_cfg; }
void Resolutions::SetDbWrite(const Resolution& r) { g_dbWrite = r; }
Resolution Resolutions::GetDbWrite() { return g_dbWrite; }
Resolution Resolutions::GetCom() { return g_com; }

void Resolutions::PushDbRead(const Resolution& r) { DbReadStack().push_back(r); }

void Resolutions::PopDbRead() {
  // pop_back on an empty vector is undefined, hence the test. An extra pop inside a nested read
  // would drop the outer read's resolution.
  if (!DbReadStack().empty()) DbReadStack().pop_back();
}

// Returns a copy, which stays valid after the entry is popped.
Resolution Resolutions::PickDbRead() {
  return DbReadStack().empty() ? Resolution(Resolution::kHundredthInch) : DbReadStack().back();
}

// ---- Display unit ----

Unit Config::GetUnit(iAppConfigurationUtils& utils) {
  // A missing setting arrives as an empty text, the same input the store overload passes for an
  // empty value list.
  return FindUnitByAbbreviation(utils.GetStringValue(UnitTraits::GetUnitCfgKey()));
}

Unit Config::GetUnit(iAppConfiguration& store) {
  QrlProperty p(UnitTraits::GetUnitCfgKey());
  store.GetProperty(p);
  return FindUnitByAbbreviation(p.values.empty() ? std::string() : p.values[0]);
}

void Config::SetUnit(iAppConfigurationUtils& utils, Unit unit) {
  utils.SetStringValue(UnitTraits::GetUnitCfgKey(), UnitTraits(unit).Abbreviation());
}

void Config::SetUnit(iAppConfiguration& store, Unit unit) {
  QrlProperty p(UnitTraits::GetUnitCfgKey());
  // Fetched first so that SetProperty gets the property as the store holds it, with only its
  // values replaced.
  store.GetProperty(p);
  p.values.assign(1, UnitTraits(unit).Abbreviation());
  store.SetProperty(p);
}

// ---- Database marks ----

Resolution Database::DetectResolution(const ::Pellan::IGroup& group) {
  std::string value;
  // The call's result is not checked: a value still empty afterwards is what selects the fallback.
  group.GetAttribute(MarkName(), value);
  return FromMark(value);
}

Resolution Database::DetectResolution(const ::Pellan::IComp& comp) {
  std::string value;
  comp.GetAttribute(MarkName(), value, ::Pellan::eAttrType1);
  return FromMark(value);
}

void Database::MarkResolution(::Pellan::IGroup& group, const Resolution& r) { group.SetAttribute(MarkName(), r.Text()); }

void Database::MarkResolution(::Pellan::IComp& comp, const Resolution& r) {
  // Must use the same attribute type as DetectResolution for components.
  comp.SetAttribute(MarkName(), r.Text(), ::Pellan::eAttrType1);
}

}  // namespace Qrl::Metrics
