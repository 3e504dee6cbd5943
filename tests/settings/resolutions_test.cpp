/*
 * Checks the conversions between measurement resolutions, the display unit setting and the
 * resolution marks kept as database attributes. The current resolutions, the stack for database
 * reads and the settings store are shared across the tests, so a test that changes them has to put
 * back what later ones expect. Code 2 is 25400 times finer than code 1, which counts hundredths of
 * an inch.
 */
#include "settings/resolutions.h"

#include <gtest/gtest.h>

#include <map>

#include "os/os.h"
#include "platform/utils/property_mangler.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"

using Qrl::Metrics::Resolution;
using Qrl::Metrics::Resolutions;
using Qrl::Metrics::Unit;

TEST(Resolutions, ConversionsUseTheCurrentCodes) {
  EXPECT_EQ(Resolutions::GetEnv().Code(), 1);
  EXPECT_EQ(Resolutions::GetCfg().Code(), 2);
  EXPECT_EQ(Resolutions::GetDbWrite().Code(), 2);
  EXPECT_EQ(Resolutions::GetCom().Code(), 1);
  // Cfg is at code 2 and Env at code 1, so 254000 / 25400 = 10, and Env2Db(3) below is 3 * 25400 =
  // 76200.
  EXPECT_EQ(Resolutions::Cfg2Env(254000), 10);
  EXPECT_EQ(Resolutions::Env2Cfg(10), 254000);
  EXPECT_EQ(Resolutions::Env2Db(3), 76200);
  EXPECT_EQ(Resolutions::Cfg2Com(2540000), 100);
  EXPECT_EQ(Resolutions::Com2Cfg(1), 25400);
  EXPECT_EQ(Resolutions::Env2Com(42), 42);
  EXPECT_EQ(Resolutions::Com2Env(42), 42);
  Resolutions::SetDbWrite(Resolution(1));
  EXPECT_EQ(Resolutions::Env2Db(3), 3);
  Resolutions::SetEnv(Resolution(2));
  EXPECT_EQ(Resolutions::Cfg2Env(254000), 254000);
  EXPECT_EQ(Resolutions::Env2Com(25400), 1);
  Resolutions::SetCfg(Resolution(1));
  EXPECT_EQ(Resolutions::Cfg2Env(1), 25400);
  // Back to the starting codes: the tests below convert with Env at code 1, as in Db2Env(7) giving
  // 7.
  Resolutions::SetEnv(Resolution(1));
  Resolutions::SetCfg(Resolution(2));
  Resolutions::SetDbWrite(Resolution(2));
}

TEST(Resolutions, DbReadStack) {
  EXPECT_EQ(Resolutions::PickDbRead().Code(), 1);  // empty: unmarked data
  EXPECT_EQ(Resolutions::Db2Env(7), 7);
  Resolutions::PopDbRead();  // ignored
  // The top entry decides how database values are read. With code 1 above code 2, 7 stays 7; after
  // the pop, 254000 / 25400 gives 10.
  Resolutions::PushDbRead(Resolution(2));
  Resolutions::PushDbRead(Resolution(1));
  EXPECT_EQ(Resolutions::Db2Env(7), 7);
  Resolutions::PopDbRead();
  EXPECT_EQ(Resolutions::PickDbRead().Code(), 2);
  EXPECT_EQ(Resolutions::Db2Env(254000), 10);
  Resolutions::PopDbRead();
  EXPECT_EQ(Resolutions::PickDbRead().Code(), 1);
}

namespace {

// Reads UNIT inside the callback to show that the old value is still stored at that moment.
struct Heard : Qrl::iAppConfiguration::iEventSink {
  std::vector<std::string> names;
  std::string unit_when_told;
  void OnPropertyChanged(const std::string& name, float) override {
    names.push_back(name);
    unit_when_told = Qrl::iAppConfigurationUtils::Instance().GetStringValue("UNIT");
  }
};

}  // namespace

TEST(Resolutions, DisplayUnitSetting) {
  // Without this variable Load fails, so the test works on the built-in settings alone.
  os::UnsetEnv("ZRB_HOME");
  Qrl::iAppConfiguration& store = Qrl::iAppConfiguration::Instance();
  Qrl::iAppConfigurationUtils& utils = Qrl::iAppConfigurationUtils::Instance();
  store.Load();  // fails, but the built-in settings are there
  EXPECT_EQ(Qrl::Metrics::Config::GetUnit(utils), Unit::Inch);
  // 150 hundredths of an inch are 1.5 inches; further down, 100 give 25.4 mm and -3 give -30 mil.
  EXPECT_DOUBLE_EQ(Resolutions::Env2CurrUnit(150), 1.5);

  Heard heard;
  store.RegisterSink(&heard);
  Qrl::Metrics::Config::SetUnit(utils, Unit::Millimetre);
  EXPECT_EQ(heard.names, std::vector<std::string>{"UNIT"});
  EXPECT_EQ(heard.unit_when_told, "in");  // told before storing
  EXPECT_EQ(Qrl::Metrics::Config::GetUnit(store), Unit::Millimetre);
  EXPECT_DOUBLE_EQ(Resolutions::Env2CurrUnit(100), 25.4);
  Qrl::Metrics::Config::SetUnit(store, Unit::Mil);
  EXPECT_EQ(heard.names.size(), 2u);
  EXPECT_EQ(utils.GetStringValue("UNIT"), "mil");
  EXPECT_DOUBLE_EQ(Resolutions::Env2CurrUnit(-3), -30.0);
  store.UnregisterSink(&heard);

  Qrl::QrlProperty none("UNIT");
  none.values.clear();
  store.SetProperty(none);
  EXPECT_EQ(Qrl::Metrics::Config::GetUnit(store), Unit::Inch);  // the empty abbreviation
}

namespace {

struct Attributes {
  std::map<std::string, std::string> values;
  int reads = 0;
  Pellan::Result Get(const std::string& name, std::string& value) {
    ++reads;
    auto it = values.find(name);
    if (it == values.end()) return Pellan::Result::Failure(1, 2, "no attribute");
    value = it->second;
    return Pellan::Result();
  }
};

struct FakeGroup : Pellan::IGroup {
  // GetAttribute is const, so the attributes are mutable to let the fake count its reads.
  mutable Attributes a;
  Pellan::Result GetAttribute(const std::string& n, std::string& v) const override { return a.Get(n, v); }
  Pellan::Result SetAttribute(const std::string& n, const std::string& v) override {
    a.values[n] = v;
    return Pellan::Result();
  }
};

struct FakeComp : Pellan::IComp {
  mutable Attributes a;
  mutable std::vector<Pellan::EAttributeType> types;
  Pellan::Result GetAttribute(const std::string& n, std::string& v, Pellan::EAttributeType t) const override {
    types.push_back(t);
    return a.Get(n, v);
  }
  // Stores the value but reports a failure, so the test shows that a mark can be read back
  // whatever result the write gave.
  Pellan::Result SetAttribute(const std::string& n, const std::string& v, Pellan::EAttributeType t) override {
    types.push_back(t);
    a.values[n] = v;
    return Pellan::Result::Failure(3, 4, "ignored");
  }
};

}  // namespace

TEST(Resolutions, DatabaseMarks) {
  FakeGroup group;
  EXPECT_EQ(Qrl::Metrics::Database::DetectResolution(group).Code(), 1);
  EXPECT_EQ(group.a.reads, 1);
  Qrl::Metrics::Database::MarkResolution(group, Resolution(2));
  ASSERT_EQ(group.a.values.size(), 1u);
  Qrl::DataModel::PropertyType type;
  // The mark is stored under a mangled name, so the test reaches it through begin() and unmangles
  // the key to check both name and type.
  EXPECT_EQ(NQrlUtils::CPropertyMangler::Unmangle(group.a.values.begin()->first, type),
            Resolution::GetResolutionSpecAttribute());
  EXPECT_EQ(type, Qrl::DataModel::ptSystem);
  EXPECT_EQ(Qrl::Metrics::Database::DetectResolution(group).Code(), 2);
  group.a.values.begin()->second = "";
  EXPECT_EQ(Qrl::Metrics::Database::DetectResolution(group).Code(), 1);

  FakeComp comp;
  EXPECT_EQ(Qrl::Metrics::Database::DetectResolution(comp).Code(), 1);
  Qrl::Metrics::Database::MarkResolution(comp, Resolution(2));
  EXPECT_EQ(Qrl::Metrics::Database::DetectResolution(comp).Code(), 2);
  // Three accesses so far, detect, mark and detect, each with the same attribute type.
  EXPECT_EQ(comp.types, std::vector<Pellan::EAttributeType>(3, Pellan::eAttrType1));
  // A mark that cannot be understood counts as no mark, giving code 1.
  comp.a.values.begin()->second = "garbage";
  EXPECT_EQ(Qrl::Metrics::Database::DetectResolution(comp).Code(), 1);
}
