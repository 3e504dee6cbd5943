/*
 * Checks the text conversions of the runtime: numbers to and from text, engineering prefixes,
 * logic values in several radixes, times and escape sequences. Most tests walk a table of inputs
 * and expected texts, and parsers are also checked for how many characters they consumed. Several
 * functions return shared static buffers, and the numeric locale and the escape mode belong to the
 * whole process, so tests that change those two put them back.
 */
#include "runtime/kzcvt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/kzerr.h"
#include "runtime/kzstr.h"

namespace {

// Number of the error a call raised (0 when it returned); the class goes to *cls.
template <typename Body>
int CvtRaised(Body body, int* cls = nullptr) {
  // The frame has to exist before the body runs, since it is what stops a raised error from
  // leaving this helper.
  kzErrCatch frame(KZ_ERR_ALL);
  if (frame.Run(body)) return 0;
  // Number and class are copied while the error is still current, before Swallow is called.
  const int number = kzErrNumber(kzErrCurrent.error);
  if (cls) *cls = kzErrCurrent.errClass;
  frame.Swallow();
  return number;
}

// Copies the text out before freeing the buffer, so the caller must not use or free buf
// afterwards.
std::string Text(kzStrBuf* buf) {
  std::string s = kzStrBufText(buf);
  kzStrBufFree(buf);
  return s;
}

TEST(KzCvt, IntegerTexts) {
  struct Case {
    int value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {1234567890, "1234567890"},
               {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const Case& c : cases) {
    // The longest int text, "-2147483648", has 11 characters and needs one more for the
    // terminator.
    char buf[12];
    EXPECT_EQ(kzCvtItoaBuf(c.value, buf), buf);
    EXPECT_STREQ(buf, c.text);
    EXPECT_STREQ(kzCvtItoa(c.value), c.text);
    EXPECT_STREQ(kzCvtLtoa(c.value), c.text);
  }
  // The width of long differs between platforms, so the expected text is computed instead of
  // written out.
  EXPECT_EQ(std::string(kzCvtLtoa(LONG_MIN)), std::to_string(LONG_MIN));
}

// Values are rounded to six decimals first: 0.0000001 becomes "0" and 1.0000004 becomes "1". Zeros
// are dropped only behind the point, so 100 keeps both of its own.
TEST(KzCvt, FloatTextsDropTrailingZerosAndPoint) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{10.5, "10.5"}, {3.0, "3"},         {0.0, "0"},       {-2.25, "-2.25"},
               {100.0, "100"}, {0.0000001, "0"},   {1.0000004, "1"}, {0.1, "0.1"},
               {-0.5, "-0.5"}, {1e6, "1000000"},   {123.456789, "123.456789"}};
  for (const Case& c : cases) EXPECT_STREQ(kzCvtFtoa(c.value), c.text) << c.value;
}

TEST(KzCvt, FloatTextsIgnoreTheLocaleAndFitHugeValues) {
  // A locale with a decimal comma, where the system offers one, changes nothing.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    EXPECT_STREQ(kzCvtFtoa(1.5), "1.5");
    // The locale is process-wide; left in place it would reach the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
  }
  const std::string huge = kzCvtFtoa(-DBL_MAX);
  EXPECT_EQ(huge.size(), 310u);  // sign and 309 digits
  EXPECT_EQ(huge.substr(0, 4), "-179");
}

TEST(KzCvt, NinthCallReusesTheFirstBuffer) {
  char* first = kzCvtItoa(1);
  char* seen[7];
  // The three functions share a ring of eight buffers. The first call takes one, these seven take
  // the others, and the ninth call comes round to the first again.
  for (int i = 0; i < 7; ++i) seen[i] = i % 2 ? kzCvtFtoa(i) : kzCvtLtoa(i);
  EXPECT_STREQ(first, "1");  // valid for the next 7 calls of any of the three
  for (int i = 0; i < 7; ++i) EXPECT_NE(seen[i], first);
  EXPECT_EQ(kzCvtItoa(9), first);
  EXPECT_STREQ(first, "9");
}

}  // namespace

namespace {

TEST(KzCvtEng, ReadsPrefixesAndUnits) {
  // Prefixes ignore case here, so "1.5M" is milli and mega needs "meg". A prefix word may be cut
  // short: "2kilx" takes "kil" and leaves the x. A letter that can be a prefix is tried as one
  // before a unit, which makes "5amps" 5 atto. An exponent without digits is left unread, so "1e"
  // consumes one character.
  struct Case {
    const char* text;
    double value;
    // Counts from the start of the text, leading blanks included: "  -2.5e-3V" is 2 blanks, 7
    // characters of number and 1 of unit, 10 in all. With no number nothing is consumed, not even
    // a sign.
    int consumed;
  } cases[] = {
      {"10k", 1e4, 3},        {"3ns", 3e-9, 3},         {"1.5meg", 1.5e6, 6},
      {"1.5M", 1.5e-3, 4},    {"2mamps", 0.002, 6},     {"5amps", 5e-18, 2},  // atto, "mps" left
      {"5f", 5e-15, 2},       {"4.7uF", 4.7e-6, 5},     {"1.5GHz", 1.5e9, 6},
      {"2kilo", 2e3, 5},      {"2kilx", 2e3, 4},        {"1e3", 1e3, 3},
      {"1e", 1, 1},           {"1e+", 1, 1},            {"  -2.5e-3V", -2.5e-3, 10},
      {"10 k", 10, 2},        {"+.5", 0.5, 3},          {"7.", 7, 2},
      {"abc", 0, 0},          {"", 0, 0},               {".", 0, 0},
      {"-", 0, 0},            {"inf", 0, 0},            {"nan", 0, 0},
      {"0x10", 0, 1},         {"3henries", 3, 8},       {"3hz", 3, 3},
      {"1e-999", 0, 6},       {"2ohm", 2, 4},           {"1Ts", 1e12, 3},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(kzStrToDoubleEng(c.text, &end), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
  EXPECT_EQ(kzStrToDoubleEng("3n", nullptr), 3e-9);  // the nearest double, not 3 x 1e-9
  EXPECT_EQ(kzStrToDoubleEng("1e999", nullptr), HUGE_VAL);
  EXPECT_EQ(kzStrToDoubleEng("-1e999k", nullptr), -HUGE_VAL);
}

TEST(KzCvtEng, IgnoresADecimalCommaLocale) {
  // The second locale is tried only when the first is refused. If both are, the locale is
  // unchanged and the skip has nothing to restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma";
  }
  EXPECT_EQ(kzStrToDoubleEng("1.5k", nullptr), 1500.0);
  EXPECT_STREQ(kzCvtDtostr(0.25, 0, 6, 0), "0.25");
  EXPECT_STREQ(kzCvtDtostrStatic(1500, 2, -1, KZ_DTOSTR_FIXED), "1.50k");
  std::setlocale(LC_NUMERIC, "C");
}

TEST(KzCvtEng, ReadsWithADefaultPrefixAndUnitWord) {
  struct Case {
    const char* text;
    // Index of the prefix assumed when the text has neither prefix nor unit: 3 is nano and 6 is
    // none. "5" with 3 gives 5e-9, but "5s" gives 5 because a written unit cancels the default. An
    // index outside the table, such as 99, scales nothing.
    int prefix;
    // A beginning of this word is enough, as in "5sec". It also settles letters that are both unit
    // and prefix: with "farads", "5f" is 5 farads and "5ff" is 5 femtofarads.
    const char* unit;
    double value;
    int consumed;
  } cases[] = {
      {"5", 3, "seconds", 5e-9, 1},    {"5s", 3, "seconds", 5, 2},
      {"5sec", 3, "seconds", 5, 4},    {"5ns", 6, "seconds", 5e-9, 3},
      {"5Ms", 6, "seconds", 5e-3, 3},  {"5k", 6, nullptr, 5e3, 2},
      {"5f", 6, "farads", 5, 2},       {"5ff", 6, "farads", 5e-15, 3},
      {"5x", 6, "volts", 5, 1},        {"5", 99, nullptr, 5, 1},
      {"x", 3, "volts", 0, 0},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(kzStrToDoubleUnit(c.text, &end, c.prefix, c.unit), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
  EXPECT_EQ(kzStrToDoubleUnit("7u", nullptr, 6, nullptr), 7e-6);
}

TEST(KzCvtEng, PrefixIndexesAndLetters) {
  struct Case {
    const char* text;
    // The index is the power of ten plus 18, divided by 3, so k is (3 + 18) / 3 = 7. Only the
    // first letter counts and case matters: M is mega here, unlike in the number parser, and K
    // raises an error.
    int index;
  } cases[] = {{"", 6}, {nullptr, 6}, {"a", 0}, {"u", 4}, {"m", 5}, {"k", 7}, {"M", 8}, {"Tx", 10}};
  for (const Case& c : cases) EXPECT_EQ(kzEngPrefixIndex(c.text), c.index);
  int cls = 0;
  EXPECT_EQ(CvtRaised([] { kzEngPrefixIndex("K"); }, &cls), 1201);
  EXPECT_EQ(cls, kzErrClassFailed);
  EXPECT_EQ(CvtRaised([] { kzEngPrefixIndex("x"); }), 1201);

  EXPECT_STREQ(kzEngPrefixLetter(-18), "a");
  EXPECT_STREQ(kzEngPrefixLetter(0), "");
  EXPECT_STREQ(kzEngPrefixLetter(6), "M");
  EXPECT_STREQ(kzEngPrefixLetter(12), "T");
  // Null means no such prefix: 15 and -21 lie outside -18 to 12, and 4 and -1 are not multiples of
  // three. It differs from the empty text that exponent 0 gives.
  for (int e : {15, -21, 4, -1}) EXPECT_EQ(kzEngPrefixLetter(e), nullptr) << e;
}

TEST(KzCvtFormat, ModesDigitsAndThreshold) {
  struct Case {
    double value;
    // Mode 0 writes plain digits and turns to an exponent for very small or large values, 1 uses
    // an exponent throughout, 2 keeps it a multiple of three, and 3 replaces that exponent by a
    // prefix letter where one exists. So 1.5e14 is "150T" but 1.5e15 stays "1.5e15". Digits are
    // significant digits, and 0 still yields one.
    int mode, digits;
    // A magnitude below this is written as zero and loses its sign: -0.004 with 0.01 gives "0e0".
    double threshold;
    // Rounding comes before the choice of prefix: 999.9999 to three digits becomes 1000 and so
    // "1k", not "1000".
    const char* text;
  } cases[] = {
      {1500, 0, 6, 0, "1500"},       {1500, 1, 6, 0, "1.5e3"},     {1500, 2, 6, 0, "1.5e3"},
      {1500, 3, 6, 0, "1.5k"},       {1e-5, 0, 6, 0, "1e-5"},      {-0.00001, 0, 6, 0, "-1e-5"},
      {0, 1, 6, 0, "0e0"},           {0, 2, 6, 0, "0e0"},          {0, 0, 6, 0, "0"},
      {0, 3, 6, 0, "0"},             {15000, 3, 6, 0, "15k"},      {1.5e14, 3, 6, 0, "150T"},
      {1.5e15, 3, 6, 0, "1.5e15"},   {0.5, 3, 6, 0, "500m"},       {1.5, 3, 6, 0, "1.5"},
      {10000, 2, 6, 0, "10e3"},      {123.456, 0, 6, 0, "123.456"}, {0.001, 0, 6, 0, "0.001"},
      {1e-4, 0, 6, 0, "0.0001"},     {1e21, 0, 6, 0, "1e21"},      {1.0 / 3, 0, 6, 0, "0.333333"},
      {2.0 / 3, 0, 2, 0, "0.67"},    {0.004, 0, 6, 0.01, "0"},     {-0.004, 1, 6, 0.01, "0e0"},
      {1234567, 0, 3, 0, "1230000"}, {12345678, 0, 3, 0, "1.23e7"}, {-2.5e-20, 3, 6, 0, "-25e-21"},
      {999.9999, 3, 3, 0, "1k"},     {7, 0, 0, 0, "7"},            {HUGE_VAL, 0, 6, 0, "inf"},
      {-HUGE_VAL, 3, 6, 0, "-inf"},  {NAN, 1, 6, 0, "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(kzCvtDtostr(c.value, c.mode, c.digits, c.threshold), c.text)
        << c.value << " mode " << c.mode;
  }
  int cls = 0;
  EXPECT_EQ(CvtRaised([] { kzCvtDtostr(1, 4, 6, 0); }, &cls), 1200);
  EXPECT_EQ(cls, kzErrClassPrecondition);
  const std::string many = kzCvtDtostr(-DBL_MAX, 1, 99, 0);  // 40 digits at most
  EXPECT_EQ(many.substr(0, 4), "-1.7");
  EXPECT_EQ(many.substr(many.size() - 4), "e308");
}

TEST(KzCvtFormat, BufferFormPrecisionPrefixAndFlags) {
  struct Case {
    double value;
    // Precision counts significant digits, or decimals with the FIXED flag. Prefix -1 picks a
    // fitting prefix and writes it; a given index only scales, and its letter appears only with
    // the EXPONENT flag. So 1500 at index 7 is "1.50" without that flag and "1.50k" with it.
    int precision, prefix, flags;
    const char* text;
  } cases[] = {
      {1500, 4, -1, 0, "1.500k"},
      {1500, 4, -1, KZ_DTOSTR_TRIM, "1.5k"},
      {1500, 2, -1, KZ_DTOSTR_FIXED, "1.50k"},
      {1500, 3, 7, KZ_DTOSTR_EXPONENT, "1.50k"},
      {1500, 3, 7, 0, "1.50"},
      {1500, 3, 5, KZ_DTOSTR_EXPONENT | KZ_DTOSTR_TRIM, "1500000m"},
      {2.5e-20, 2, -1, 0, "25e-21"},
      {-1500, 3, -1, KZ_DTOSTR_TRIM, "-1.5k"},
      {0, 3, -1, 0, "0.00"},
      {0.0123, 2, 6, KZ_DTOSTR_FIXED | KZ_DTOSTR_EXPONENT, "0.01"},
      {4.5e6, 0, 8, KZ_DTOSTR_FIXED | KZ_DTOSTR_EXPONENT, "4M"},  // round half to even
  };
  for (const Case& c : cases) {
    kzStrBuf* buf = kzStrBufNew(2);
    // Old text in the buffer shows that the conversion replaces the content and does not append to
    // it.
    kzStrBufAppend(buf, "old");
    kzCvtDtostrBuf(buf, c.value, c.precision, c.prefix, c.flags);
    EXPECT_EQ(Text(buf), c.text) << c.value << " flags " << c.flags;
  }
  const char* first = kzCvtDtostrStatic(1, 1, 6, 0);
  // One static buffer serves each call, so a second result overwrites the first, unlike the ring
  // behind kzCvtItoa.
  EXPECT_EQ(kzCvtDtostrStatic(2, 1, 6, 0), first);
  EXPECT_STREQ(first, "2");
}

TEST(KzCvtLogic, RadixMarksToBits) {
  struct Case {
    const char* text;
    const char* bits;
    // The radix named by the mark, 1 for plain bits, or 0 when the text is refused. Zero does not
    // mean empty output: "1G\H" still writes 0001XXXX, with four X for the bad digit.
    int radix;
  } cases[] = {
      {"1F\\H", "00011111", 16}, {"xZ\\h", "xxxxZZZZ", 16}, {"9\\O", "XXX", 0},
      {"17\\o", "001111", 8},     {"5\\D", "0101", 10},       {"x1", "x1", 1},
      {"10Z\\b", "10Z", 1},       {"12\\B", "", 0},           {"1\\Q", "", 0},
      {"", "", 0},                {"1G\\H", "0001XXXX", 0},   {"-1\\d", "11111111111111111111111111111111", 10},
  };
  for (const Case& c : cases) {
    // The junk shows that the output is overwritten even for refused and empty texts.
    char out[80] = "junk";
    EXPECT_EQ(kzRadixToBits(c.text, out), c.radix) << c.text;
    EXPECT_STREQ(out, c.bits) << c.text;
  }
}

TEST(KzCvtLogic, DecimalToBits) {
  struct Case {
    const char* text;
    // The width suits the largest number with as many digits: "007" takes 10 bits as 999 would,
    // and "1000" takes 14 as 9999 would, up to 32. Negative numbers fill all 32 bits. Accepted
    // values run from -2^31 to 2^32 - 1, and a row of x or z must not mix cases.
    const char* bits;  // null: refused
  } cases[] = {
      {"5", "0101"},
      {"0", "0000"},
      {"-1", "11111111111111111111111111111111"},
      {"1000", "00001111101000"},
      {"4294967295", "11111111111111111111111111111111"},
      {"-2147483648", "10000000000000000000000000000000"},
      {"007", "0000000111"},
      {"XXX", "XXX"},
      {"z", "z"},
      {"4294967296", nullptr},
      {"-2147483649", nullptr},
      {"XxX", nullptr},
      {"12a", nullptr},
      {"", nullptr},
      {"-", nullptr},
  };
  for (const Case& c : cases) {
    char out[80];
    EXPECT_EQ(kzDecToBits(c.text, out), c.bits ? 1 : 0) << c.text;
    EXPECT_STREQ(out, c.bits ? c.bits : "") << c.text;
  }
}

TEST(KzCvtLogic, BitsToOctalHexAndDecimal) {
  struct Case {
    const char* bits;
    // Bits are grouped from the right. "1ZZZZ" splits into 1Z and ZZZ for octal, giving X and Z; a
    // group is Z only when all its bits are.
    const char* oct;
    const char* hex;
    // One digit depends on all bits, so a single unknown makes the whole number X, and only all-Z
    // input gives Z. The width fits the largest value of that many bits: 4 bits reach 15 and take
    // two digits, hence "05".
    const char* dec;
    // Zero for empty input or a foreign character, though the digits are still written: in "10102"
    // the group holding the 2 becomes X.
    int valid;
  } cases[] = {
      {"1ZZZZ", "XZ", "1Z", "XX", 1},
      {"10X1", "1X", "X", "XX", 1},
      {"ZzZZ", "ZZ", "Z", "ZZ", 1},
      {"0101", "05", "5", "05", 1},
      {"11111111", "377", "FF", "255", 1},
      {"1", "1", "1", "1", 1},
      {"0000000000", "0000", "000", "0000", 1},
      {"10102", "2X", "1X", "XX", 0},
      {"", "", "", "", 0},
  };
  for (const Case& c : cases) {
    char out[80];
    EXPECT_EQ(kzBitsToOct(c.bits, out, 0), c.valid) << c.bits;
    EXPECT_STREQ(out, c.oct) << c.bits;
    EXPECT_EQ(kzBitsToHex(c.bits, out, 0), c.valid) << c.bits;
    EXPECT_STREQ(out, c.hex) << c.bits;
    EXPECT_EQ(kzBitsToDec(c.bits, out, 0), c.valid) << c.bits;
    EXPECT_STREQ(out, c.dec) << c.bits;
  }
  char out[80];
  // A last argument of 1 appends the radix mark, in the form kzRadixToBits reads.
  kzBitsToHex("11111111", out, 1);
  EXPECT_STREQ(out, "FF\\H");
  kzBitsToOct("111", out, 1);
  EXPECT_STREQ(out, "7\\O");
  kzBitsToDec("1010", out, 1);
  EXPECT_STREQ(out, "10\\D");
  // Exact beyond 64 bits: 2^100 - 1.
  EXPECT_EQ(kzBitsToDec(std::string(100, '1').c_str(), out, 0), 1);
  EXPECT_STREQ(out, "1267650600228229401496703205375");
  kzBitsToDec(("1" + std::string(64, '0')).c_str(), out, 0);
  EXPECT_STREQ(out, "18446744073709551616");  // 65 bits: 20 digits
}

TEST(KzCvtLogic, ValidityAndHexDigits) {
  EXPECT_EQ(kzLogicValid("01xzXZ"), 1);
  EXPECT_EQ(kzLogicValid("012"), 0);
  EXPECT_EQ(kzLogicValid(""), 0);
  EXPECT_EQ(kzLogicValid(nullptr), 0);
  EXPECT_EQ(kzHexDigit('a'), 10);
  EXPECT_EQ(kzHexDigit('F'), 15);
  EXPECT_EQ(kzHexDigit('g'), -1);
  const char* end = nullptr;
  const char* text = "1fG";
  EXPECT_EQ(kzHexToInt(text, &end), 0x1fu);
  EXPECT_EQ(end, text + 2);
  text = "123456789";
  EXPECT_EQ(kzHexToInt(text, &end), 0x12345678u);
  // At most eight digits are read, which is what 32 bits hold; the ninth is left for the caller.
  EXPECT_EQ(end, text + 8);
  EXPECT_EQ(kzHexToInt("FFFFFFFF", nullptr), 0xFFFFFFFFu);
}

TEST(KzCvtTime, CalendarFields) {
  struct Case {
    // 2000 is a leap year but 2100 is not, so the second after 28 February 2100 ends is 1 March.
    // Times before 1970 round down: -1 is 23:59:59 on the previous day. 2147483648 no longer fits
    // a signed 32-bit count.
    int64_t seconds;
    int month, day, year, hour, minute, second;
  } cases[] = {
      {0, 1, 1, 1970, 0, 0, 0},           {951782400, 2, 29, 2000, 0, 0, 0},
      {951868800, 3, 1, 2000, 0, 0, 0},   {946684799, 12, 31, 1999, 23, 59, 59},
      {94651200, 12, 31, 1972, 12, 0, 0}, {94694400, 1, 1, 1973, 0, 0, 0},
      {4107456000, 2, 28, 2100, 0, 0, 0}, {4107542400, 3, 1, 2100, 0, 0, 0},
      {2147483648, 1, 19, 2038, 3, 14, 8}, {-1, 12, 31, 1969, 23, 59, 59},
      {-2203891200, 3, 1, 1900, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int m, d, y, h, mi, s;
    EXPECT_EQ(kzCvtTime(c.seconds, &m, &d, &y, &h, &mi, &s), 1);
    EXPECT_EQ((std::vector<int>{m, d, y, h, mi, s}),
              (std::vector<int>{c.month, c.day, c.year, c.hour, c.minute, c.second}))
        << c.seconds;
  }
  int year = 0;
  // Fields the caller does not want may be null.
  EXPECT_EQ(kzCvtTime(951782400, nullptr, nullptr, &year, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(year, 2000);
}

TEST(KzCvtTime, Hundredths) {
  EXPECT_STREQ(kzCvtHundredths(0), "00:00:00.00");
  // 366101 is 360000 for the hour, 6000 for the minute, 100 for the second and 1 hundredth. Hours
  // are not wrapped at a day and may grow past two digits.
  EXPECT_STREQ(kzCvtHundredths(366101), "01:01:01.01");
  EXPECT_STREQ(kzCvtHundredths(36000000), "100:00:00.00");
  EXPECT_STREQ(kzCvtHundredths(-150), "-00:00:01.50");
  EXPECT_EQ(kzCvtHundredths(1), kzCvtHundredths(2));  // one static buffer
}

TEST(KzCvtEscape, ParsesQuotedDelimitedAndPlainTexts) {
  struct Case {
    const char* text;
    // Size includes the terminator and limits only what is stored: with 4, "abcdef" gives abc but
    // is consumed to its closing quote. A nonzero start is searched for first and opens the text;
    // a nonzero quote is the closing character of a text without an opening one. With both zero, a
    // leading quote sets the end, otherwise everything is read.
    int size, start, quote;
    // Octal escapes keep their low eight bits, so \777 (511) becomes 255. An unknown escape loses
    // just its backslash, and a backslash before a newline removes both. A missing closing quote
    // gives a null result, yet the text read so far is stored.
    const char* out;
    int consumed;  // -1: null result
  } cases[] = {
      {"\"a\\tb\" rest", 64, 0, 0, "a\tb", 6},
      {"'it\\'s' x", 64, 0, 0, "it's", 7},
      {"a\\101b\\x", 64, 0, 0, "aAbx", 8},
      {"ab\\\ncd", 64, 0, 0, "abcd", 6},
      {"ab\\", 64, 0, 0, "ab", 3},
      {"\\777\\0z", 64, 0, 0, "\xff", 7},
      {"key=\"v\\\"q\" tail", 64, '"', 0, "v\"q", 10},
      {"abc) more", 64, 0, ')', "abc", 4},
      {"\"abcdef\" x", 4, 0, 0, "abc", 8},
      {"\"open", 64, 0, 0, "open", -1},
      {"x", 64, '=', 0, "", -1},
      {"\\n\\r\\f\\v\\b", 64, 0, 0, "\n\r\f\v\b", 10},
  };
  for (const Case& c : cases) {
    char out[64] = "junk";
    const char* end = kzEscParse(c.text, out, c.size, c.start, c.quote);
    EXPECT_EQ(end ? end - c.text : -1, c.consumed) << c.text;
    EXPECT_STREQ(out, c.out) << c.text;
  }
  char untouched[2] = "u";
  const char* ab = "ab";
  // Size 0 leaves no room even for a terminator, so nothing is written, but the text is still
  // walked to its end.
  EXPECT_EQ(kzEscParse(ab, untouched, 0, 0, 0), ab + 2);
  EXPECT_STREQ(untouched, "u");
  EXPECT_EQ(Text(kzEscParseBuf("\"q\\\"\\t")), "\"q\"\t");  // no quotes taken away
}

TEST(KzCvtEscape, PrintsWithinTheSize) {
  char out[64];
  // Octal escapes are three digits wide, so a digit that follows cannot be taken for part of one.
  EXPECT_STREQ(kzEscPrint("a\tb\"\\\x01\x7f\xe9", out, sizeof out), "a\\tb\\\"\\\\\\001\\177\\351");
  EXPECT_STREQ(kzEscPrint("\t", out, 3), "\\t");
  // An escape is written whole or not at all: \t needs two characters and the terminator, so size
  // 2 leaves an empty text.
  EXPECT_STREQ(kzEscPrint("\t", out, 2), "");
  EXPECT_STREQ(kzEscPrint("ab\n", out, 4), "ab");
  EXPECT_STREQ(kzEscPrint("\x01", out, 4), "");
  EXPECT_STREQ(kzEscPrint("\x01", out, 5), "\\001");
  EXPECT_STREQ(kzEscPrint(nullptr, out, 5), "");

  // Every byte survives printing and parsing again.
  std::string all;
  // Zero is left out because it would end the C string. The counter is an int so that it can reach
  // 256 and stop.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  kzStrBuf* printed = kzEscPrintBuf(all.c_str());
  // Text frees only the parsed buffer; the printed one is still being read here and is freed on
  // its own below.
  EXPECT_EQ(Text(kzEscParseBuf(kzStrBufText(printed))), all);
  kzStrBufFree(printed);
}

TEST(KzCvtEscape, ModeWord) {
  // Expects the initial mode, so a test that left another one set would break this check.
  EXPECT_EQ(kzEscGetMode(), 1);
  EXPECT_EQ(kzEscSetMode(2), 1);
  // Mode 3 is refused with 0, and mode 2 stays in force.
  EXPECT_EQ(kzEscSetMode(3), 0);
  EXPECT_EQ(kzEscGetMode(), 2);
  kzEscSetMode(1);  // the mode is process-wide
}

}  // namespace
