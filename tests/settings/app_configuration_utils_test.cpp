/*
 * Checks the typed accessors that sit on top of the settings store. The fixture loads the store
 * first; tests then write through the accessors or the store itself and often read back through
 * the other, so both the conversion and the stored text are pinned. Colours swap their outer bytes
 * between the two: the number 0x123456 is stored as the text 0x563412.
 */
#include "settings/app_configuration_utils.h"

#include <gtest/gtest.h>

#include "settings/app_configuration.h"
#include "settings/settings_fixture.h"

namespace {

using settings_test::Store;
using settings_test::Utils;
using Qrl::iAppConfiguration;
using Qrl::iAppConfigurationUtils;
using Qrl::QrlProperty;

// The base SetUp has to run before Load. A failed ASSERT in SetUp makes gtest skip the test body,
// so no test here runs on an unloaded store.
class Typed : public settings_test::Levels {
 protected:
  void SetUp() override {
    Levels::SetUp();
    ASSERT_TRUE(Store().Load());
  }
};

std::vector<std::string> Values(const std::string& name) {
  QrlProperty p(name);
  Store().GetProperty(p);
  return p.values;
}

// Reads the store from inside the callback, so seen holds what was stored at the moment of notice,
// while value holds what was announced. The start value -1 means no call yet.
struct FirstValueSeen : iAppConfiguration::iEventSink {
  std::string seen;
  float value = -1;
  void OnPropertyChanged(const std::string& name, float v) override {
    seen = Values(name).empty() ? "" : Values(name)[0];
    value = v;
  }
};

}  // namespace

TEST_F(Typed, NumbersFlagsAndTexts) {
  // 254000 is 992 * 256 + 48, so GetMode suits small values; wider ones need GetValue or
  // GetIntValue.
  EXPECT_EQ(Utils().GetMode("TEXTSIZE_HR"), 48);  // low byte of 254000
  EXPECT_EQ(Utils().GetMode("HATS"), 1);
  EXPECT_EQ(Utils().GetMode("BUS_MODE"), 0);
  EXPECT_EQ(Utils().GetMode("NO_SUCH"), 0);
  EXPECT_TRUE(Utils().SetMode("BUS_MODE", 1));
  EXPECT_EQ(Utils().GetValue("BUS_MODE"), 1.0f);
  EXPECT_TRUE(Utils().SetValue("ORIENTATION", -1.5f));
  EXPECT_EQ(Utils().GetMode("ORIENTATION"), -1);
  EXPECT_FALSE(Utils().SetValue("UNIT", 1.0f));

  EXPECT_EQ(Utils().GetIntValue("NET_LENGTH_HR"), 1016000);  // read from "1.016e+006"
  EXPECT_EQ(Utils().GetFloatValue("NET_LENGTH_HR"), 1016000.0f);
  // Two numbers are stored here and the first is returned. 29699999 is odd and above 2^24, where a
  // float holds even numbers only, so the value cannot have passed through a float.
  EXPECT_EQ(Utils().GetIntValue("A4_SIZE_HR"), 29699999);
  EXPECT_EQ(Utils().GetIntValue("UNIT"), 0);
  EXPECT_EQ(Utils().GetIntValue("NO_SUCH"), 0);
  EXPECT_EQ(Utils().GetStringValue("UNIT"), "in");
  EXPECT_EQ(Utils().GetStringValue("MRU_SCHEMA"), "");
  EXPECT_TRUE(Utils().GetBoolValue("HATS"));
  EXPECT_FALSE(Utils().GetBoolValue("BIGCROSS"));
  EXPECT_FALSE(Utils().GetBoolValue("MRU_SCHEMA"));  // no value
  Utils().SetStringValue("LANGUAGE", "");
  EXPECT_TRUE(Utils().GetBoolValue("LANGUAGE"));  // anything but "0"
}

TEST_F(Typed, TextSettersGoThroughSetProperty) {
  FirstValueSeen sink;
  Store().RegisterSink(&sink);
  Utils().SetFloatValue("SCALEFACTOR", 0.5f);
  EXPECT_EQ(sink.seen, "1.0");  // told before the store changed
  EXPECT_EQ(sink.value, 0.5f);
  EXPECT_EQ(Values("SCALEFACTOR"), std::vector<std::string>{"0.5"});
  Utils().SetFloatValue("SCALEFACTOR", 254000.0f);
  EXPECT_EQ(Values("SCALEFACTOR"), std::vector<std::string>{"254000"});
  Utils().SetFloatValue("SCALEFACTOR", -0.125f);
  EXPECT_EQ(Values("SCALEFACTOR"), std::vector<std::string>{"-0.125"});
  Utils().SetIntValue("UNDO_LEVEL", -7);
  EXPECT_EQ(Utils().GetValue("UNDO_LEVEL"), -7.0f);
  Utils().SetBoolValue("BELL", 5);
  EXPECT_EQ(Values("BELL"), std::vector<std::string>{"1"});
  Utils().SetBoolValue("BELL", false);
  EXPECT_EQ(Utils().GetValue("BELL"), 0.0f);
  Utils().SetStringValue("PROPERTIES_TOOLTIP", "A");
  EXPECT_EQ(Values("PROPERTIES_TOOLTIP"), std::vector<std::string>{"A"});
  // The setters above have changed the marker, so it is reset: if it is still -1 after the next
  // call, an unknown name is not announced.
  sink.value = -1;
  Utils().SetStringValue("NO_SUCH", "x");
  EXPECT_EQ(sink.value, -1);
  Store().UnregisterSink(&sink);
  EXPECT_FALSE(Utils().IsValueReadonly("NO_SUCH"));
}

TEST_F(Typed, ObjectsLayersAndSizes) {
  Qrl::object_info info;
  ASSERT_TRUE(Utils().GetObjectData(5, info));
  EXPECT_EQ(info.name, "NET");
  EXPECT_EQ(info.color, 0x00ff00);
  EXPECT_EQ(info.fill_style, 1u);
  EXPECT_EQ(info.line_thickness, 1);
  EXPECT_EQ(info.StyleByte(), 1);
  ASSERT_TRUE(Utils().GetObjectData("BUS", info));
  EXPECT_EQ(info.line_thickness, 10);
  Qrl::object_info untouched;
  // A failed lookup by name still writes the name into the record, so false does not mean that the
  // record is unchanged.
  EXPECT_FALSE(Utils().GetObjectData("NO_SUCH", untouched));
  EXPECT_EQ(untouched.name, "NO_SUCH");
  EXPECT_FALSE(Utils().GetObjectData(17, untouched));

  info.fill_style = 3;
  info.line_style = 5;
  info.color = 0x123456;
  // The index picks the target, not info.name, which still says BUS. The stored order is visible,
  // selectable, colour, fill style, line style, thickness; the 10 is the thickness read from BUS.
  EXPECT_TRUE(Utils().SetObject(2, info));
  EXPECT_EQ(Values("TEXT"), (std::vector<std::string>{"1", "1", "0x563412", "3", "5", "10"}));
  EXPECT_EQ(Utils().GetObjectVisibility(2), 1);
  EXPECT_EQ(Utils().GetObjectVisibility(99), 0);

  Qrl::layer_info layer;
  layer.other_bits = 0xabc;
  ASSERT_TRUE(Utils().GetLayer(1041, layer));  // HIGHLIGHT_LAYER
  EXPECT_EQ(layer.color, 0xff00ff);
  EXPECT_EQ(layer.fill_style, 1u);
  EXPECT_EQ(layer.other_bits, 0xabcu);
  // The name comes back as a pointer, hence the std::string to compare by content. Valid indices
  // have gaps, so callers must test for nullptr.
  EXPECT_EQ(iAppConfigurationUtils::ObjectIndexName(11), std::string("ANNOTATION_LAYER"));
  EXPECT_EQ(iAppConfigurationUtils::ObjectIndexName(1038), std::string("BACKGROUND_LAYER"));
  EXPECT_EQ(iAppConfigurationUtils::ObjectIndexName(1035), nullptr);
  layer.color = 0x0000ff;
  EXPECT_TRUE(Utils().SetLayer(5, layer));  // the NET object kind loses visible, selectable, thickness
  EXPECT_EQ(Values("NET"), (std::vector<std::string>{"0", "0", "0xff0000", "1", "0", "0"}));
  EXPECT_FALSE(Utils().SetLayer("NO_SUCH", layer));

  std::vector<char> flags{9};
  // The result tells whether the name was found, not whether anything is protected: it is true
  // here while all three flags are 0. The old content of the vector is replaced.
  EXPECT_TRUE(Utils().IsLayerReadonly("GRID_LAYER", flags));
  EXPECT_EQ(flags, std::vector<char>(3, 0));
  EXPECT_FALSE(Utils().IsObjectReadonly("NO_SUCH", flags));

  Qrl::sizes size{42, 0, 0};
  ASSERT_TRUE(Utils().GetSize(5, size));
  EXPECT_EQ(size.code, 42);
  EXPECT_EQ(size.width, 29699999);
  EXPECT_EQ(size.height, 20999999);
  EXPECT_FALSE(Utils().GetSize(11, size));
  EXPECT_TRUE(Utils().SetSize(10, Qrl::sizes{0, 100, 200}));
  EXPECT_EQ(Values("Z_SIZE_HR"), (std::vector<std::string>{"100", "200"}));
  QrlProperty one("B_SIZE_HR");
  one.values = {"5"};
  Store().SetProperty(one);
  size = Qrl::sizes{0, 7, 8};
  // With one stored value the call fails before it touches the width, so the 7 survives.
  EXPECT_FALSE(Utils().GetSize(1, size));  // a size needs two values
  EXPECT_EQ(size.width, 7);
  EXPECT_TRUE(Utils().IsSizeReadonly(0, flags));
  EXPECT_EQ(flags.size(), 2u);
}

TEST_F(Typed, PrintingColours) {
  Qrl::object_info info;
  Utils().SetValue("PRINTING", 1.0f);
  ASSERT_TRUE(Utils().GetObjectData("NET", info));
  EXPECT_EQ(info.color, 0);  // PRINTFORCEBLACK is on
  QrlProperty colors("PRINTINGCOLORS");
  Store().GetProperty(colors);
  colors.values[5] = "0x0000ff";  // NET
  colors.values[0] = "255";       // LINE, and every name outside the print table
  colors.values[9] = "010";       // PIN, octal as strtol in base 0 reads it
  Store().SetProperty(colors);
  // While this flag is on, printing gives black and the colour list has no effect.
  Utils().SetBoolValue("PRINTFORCEBLACK", false);
  ASSERT_TRUE(Utils().GetObjectData("NET", info));
  EXPECT_EQ(info.color, 0xff0000);
  // ATTRIBUTE is outside the print table and falls back to entry 0: decimal 255 is 0x0000ff, which
  // becomes 0xff0000 after the byte swap.
  ASSERT_TRUE(Utils().GetObjectData("ATTRIBUTE", info));
  EXPECT_EQ(info.color, 0xff0000);
  ASSERT_TRUE(Utils().GetObjectData("PIN", info));
  EXPECT_EQ(info.color, 0x080000);
  colors.values.resize(3);
  Store().SetProperty(colors);
  ASSERT_TRUE(Utils().GetObjectData("NET", info));  // beyond the list: black
  EXPECT_EQ(info.color, 0);
  Utils().SetValue("PRINTING", 0.0f);
  ASSERT_TRUE(Utils().GetObjectData("NET", info));
  EXPECT_EQ(info.color, 0x00ff00);
}

// Follows the lock count through 0, 2, 1, 0 and 1. Above zero, object reads come from a snapshot
// taken at the first lock; further locks only count, and the unlock that reaches zero lets the
// store show through again.
TEST_F(Typed, TheLockCacheHidesStoreChanges) {
  EXPECT_EQ(Utils().GetLockedObject(11), nullptr);
  EXPECT_EQ(Utils().GetLockedObject(-1), nullptr);
  ASSERT_NE(Utils().GetLockedObject(3), nullptr);

  Utils().LockForQuickCfgAccess(false);  // unpaired unlock: ignored
  Utils().LockForQuickCfgAccess(true);
  Utils().LockForQuickCfgAccess(true);
  EXPECT_EQ(Utils().GetLockedObject(3)->name, "CIRCLE");
  Store().SetObj("CIRCLE", 1, 1, 0x111111, 0, 0, 1);
  Qrl::object_info info;
  ASSERT_TRUE(Utils().GetObjectData(3, info));
  EXPECT_EQ(info.color, 0xff00ff);  // the cached colour
  ASSERT_TRUE(Utils().GetObjectData(12, info));  // layers are not cached
  EXPECT_EQ(info.name, "SELECTION_LAYER");
  info = *Utils().GetLockedObject(4);
  info.color = 0x222222;
  // A write through the accessors reaches the snapshot too, unlike the direct store write above.
  EXPECT_TRUE(Utils().SetObject(4, info));
  ASSERT_TRUE(Utils().GetObjectData(4, info));
  EXPECT_EQ(info.color, 0x222222);
  Utils().LockForQuickCfgAccess(false);
  ASSERT_TRUE(Utils().GetObjectData(3, info));
  EXPECT_EQ(info.color, 0xff00ff);  // still locked once
  Utils().LockForQuickCfgAccess(false);
  ASSERT_TRUE(Utils().GetObjectData(3, info));
  EXPECT_EQ(info.color, 0x111111);
  Utils().LockForQuickCfgAccess(false);
  Store().SetObj("CIRCLE", 1, 1, 0x333333, 0, 0, 1);
  Utils().LockForQuickCfgAccess(true);  // count was held at 0: the cache is filled again
  ASSERT_TRUE(Utils().GetObjectData(3, info));
  EXPECT_EQ(info.color, 0x333333);
  Utils().LockForQuickCfgAccess(false);
}

// The default table is built on demand and is separate from the store: NET has colour 12 here, not
// 0x00ff00. The changed state is true before the build, false after it, and true again once an ini
// file or SetDefaultObjectIndices replaces the table.
TEST_F(Typed, DefaultObjectIndicesAndLegacyStyles) {
  EXPECT_TRUE(Utils().IsDefaultObjectIndicesChanged());  // not built yet
  Qrl::layer_info info;
  EXPECT_FALSE(Utils().GetDefaultObjectIndices(10, info));
  EXPECT_FALSE(Utils().GetDefaultObjectIndices(13, info));
  ASSERT_TRUE(Utils().GetDefaultObjectIndices(5, info));
  EXPECT_EQ(info.color, 12);
  EXPECT_EQ(info.fill_style, 1u);
  EXPECT_FALSE(Utils().IsDefaultObjectIndicesChanged());

  const std::string ini = Work() + "/lintara.ini";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read. At most five lines can match, and the failed read leaves the built-in table in place.
  std::ofstream(ini) << "NET 1 2 3\nLINE 4 5\nnet 9 9 9\n BOX 1 1 1\nTEXT\n";
  EXPECT_FALSE(Utils().GetStylesFromLintaraIni(ini));
  EXPECT_FALSE(Utils().IsDefaultObjectIndicesChanged());

  // Repeated names count as matches too: two NET lines, LINE, TEXT, ARC, ATTRIBUTE, BOX, CIRCLE,
  // COMPONENT and LABEL make ten. For NET the later line wins. The path is the one that just
  // failed, so a failure does not block a new read.
  std::ofstream(ini) << "NET 1 2 3\nNET 7 1 9\nLINE 4 5\nTEXT x\nARC 1\nATTRIBUTE 0 0 0\nBOX 2 0 0\n"
                        "CIRCLE 2 0 0\nCOMPONENT 15 0 0\nLABEL 15 0 0\nPIN 6 0 0\n";
  ASSERT_TRUE(Utils().GetStylesFromLintaraIni(ini));
  ASSERT_TRUE(Utils().GetDefaultObjectIndices("NET", info));
  EXPECT_EQ(info.color, 7);
  EXPECT_EQ(info.fill_style, 1u);
  EXPECT_EQ(info.line_style, 1u);  // 9 in three bits
  ASSERT_TRUE(Utils().GetDefaultObjectIndices("LINE", info));
  EXPECT_EQ(info.color, 4);
  EXPECT_EQ(info.fill_style, 5u);
  ASSERT_TRUE(Utils().GetDefaultObjectIndices("PIN", info));
  EXPECT_EQ(info.color, 3);  // ten matches came before the PIN line: built-in entry
  EXPECT_TRUE(Utils().IsDefaultObjectIndicesChanged());

  std::filesystem::remove(ini);
  EXPECT_TRUE(Utils().GetStylesFromLintaraIni(ini));  // the same path is not read again
  EXPECT_FALSE(Utils().GetStylesFromLintaraIni(Work() + "/none.ini"));

  Utils().SetDefaultObjectIndices({});
  EXPECT_TRUE(Utils().IsDefaultObjectIndicesChanged());
  ASSERT_TRUE(Utils().GetDefaultObjectIndices("NET", info));  // an empty table is built again
  EXPECT_EQ(info.color, 12);
  EXPECT_FALSE(Utils().IsDefaultObjectIndicesChanged());
}
