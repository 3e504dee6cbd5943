/*
 * Pins down the exact texts and values of the settings' number and colour conversions, using
 * tables of literal cases. Each conversion is checked on its own, with no fixture or shared state.
 * Parsing takes the leading number and yields 0 where there is none, and values out of range are
 * held at the type's limits.
 */
#include "settings/string_convert.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "settings/color_convert.h"
#include "settings/settings_text.h"

TEST(StringConvert, IntTexts) {
  EXPECT_EQ(Int2String(-12), "-12");
  EXPECT_EQ(Int2String(254000), "254000");
  EXPECT_EQ(Int2String(INT_MIN), "-2147483648");

  // Reading stops at the first character that cannot continue an integer, so "1.016e+006" gives 1
  // and not 1016000.
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"29699999.02", 29699999}, {"  \t-42abc", -42}, {"+7", 7},          {"", 0},
      {"abc", 0},                {"-", 0},            {".5", 0},          {"99999999999", INT_MAX},
      {"-2147483648", INT_MIN},  {"-99999999999", INT_MIN}, {"1.016e+006", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(String2Int(c.text), c.value) << c.text;
}

// Six significant digits are kept and exponents have at least three: 254000 still fits as plain
// digits, while 2540000 needs the exponent form.
TEST(StringConvert, FloatTextsAreTheStreamShortForm) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1"},          {0.5f, "0.5"},          {254000.0f, "254000"},     {2540000.0f, "2.54e+006"},
      {1016000.0f, "1.016e+006"}, {-12.25f, "-12.25"}, {0.0001f, "0.0001"},    {0.00001f, "1e-005"},
      {1234567.0f, "1.23457e+006"}, {0.0f, "0"},     {3.4e38f, "3.4e+038"},
  };
  for (const Case& c : cases) EXPECT_EQ(Float2String(c.value), c.text) << c.value;
}

// An exponent without digits is dropped ("1e" gives 1), and hex and "inf" are not numbers here:
// "0x10" stops after its 0.
TEST(StringConvert, FloatParsingTakesTheLeadingNumber) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"2.54e+006", 2540000.0f}, {" 0.5mm", 0.5f},  {"-1e3", -1000.0f}, {"+.25", 0.25f},
      {"x1", 0.0f},              {"", 0.0f},        {"1e", 1.0f},       {"0x10", 0.0f},
      {"1e39", FLT_MAX},         {"-1e39", -FLT_MAX}, {"1e-60", 0.0f},  {"inf", 0.0f},
      {"0.000000000000000000000000000000000000000000000000001", 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(String2Float(c.text), c.value) << c.text;
}

TEST(StringConvert, ExactTextKeepsEveryFloat) {
  using Qrl::SettingsText::ExactFloatText;
  EXPECT_EQ(ExactFloatText(2540000.0f), "2.54e+006");  // the short form reads back exactly
  EXPECT_EQ(ExactFloatText(1234567.0f), "1234567");    // it would not: "1.23457e+006"
  EXPECT_EQ(ExactFloatText(0.1f), "0.1");
  // Equality is exact on purpose: the six-digit form of 1234567 would come back as 1234570.
  for (float v : {1234567.0f, 0.123456789f, 16777215.0f, -98765.4321f, 1e20f}) {
    EXPECT_EQ(String2Float(ExactFloatText(v)), v) << v;
  }
}

TEST(StringConvert, LongsAsStrtolReadsThem) {
  using Qrl::SettingsText::StrToL32;
  EXPECT_EQ(StrToL32("0x00ff00", 16), 0xff00);
  EXPECT_EQ(StrToL32("ff00zz", 16), 0xff00);
  EXPECT_EQ(StrToL32("0x", 16), 0);
  EXPECT_EQ(StrToL32("0xffffffffff", 16), INT_MAX);
  EXPECT_EQ(StrToL32("-0x10", 16), -16);
  // Base 0 takes the base from the prefix: 0x means hex, a leading 0 octal (017 is 15), anything
  // else decimal.
  EXPECT_EQ(StrToL32("0x1F", 0), 31);
  EXPECT_EQ(StrToL32("017", 0), 15);
  EXPECT_EQ(StrToL32("19", 0), 19);
}

// Texts put red first while the colour word holds red in its low byte, so 0xFF0000 is read as
// 0x0000ff.
TEST(ColorConvert, TextsAndByteOrder) {
  EXPECT_EQ(Qrl::ColorConvert::String2Color("0x00ff00"), 0x00ff00);
  EXPECT_EQ(Qrl::ColorConvert::String2Color("0xFF0000"), 0x0000ff);
  EXPECT_EQ(Qrl::ColorConvert::String2Color("123456"), 0x563412);
  EXPECT_EQ(Qrl::ColorConvert::String2Color("junk"), 0);
  std::string text;
  Qrl::ColorConvert::Color2String(text, 0x0000ff);
  EXPECT_EQ(text, "0xff0000");
  // The low byte 0x80 becomes the leading pair, and zeros fill the text to six digits.
  Qrl::ColorConvert::Color2String(text, 0x80);
  EXPECT_EQ(text, "0x800000");
  Qrl::ColorConvert::Color2String(text, 0xff0000);
  EXPECT_EQ(text, "0x0000ff");
  // Only the low three bytes reach the text; the top byte is dropped.
  Qrl::ColorConvert::Color2String(text, 0xFFFFFFFFul);  // a "default" colour word
  EXPECT_EQ(text, "0xffffff");
  EXPECT_EQ(Qrl::ColorConvert::RGB2BGR(0x123456), 0x563412);
  EXPECT_EQ(Qrl::ColorConvert::BGR2RGB(Qrl::ColorConvert::RGB2BGR(0xa6caf0)), 0xa6caf0);
  EXPECT_EQ(Qrl::ColorConvert::RGB2BGR(-1), -1);  // the signed shift keeps the high bits
}
