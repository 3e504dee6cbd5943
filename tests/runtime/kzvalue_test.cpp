/*
 * Checks the value types: parsing text into a kzValue, printing, copying, freeing and converting
 * between types. Failures arrive as raised errors, so ValueRaised runs a body inside a catch frame
 * and turns the error into its number; ParseError builds on it for parses. Small integers live in
 * the kzValue itself, while wide integers, doubles, strings, arrays and byte blocks are allocated
 * and must be freed through a type. Successful parses also leave their value in the global
 * kzValueParsed, which several tests read right after the call.
 */
#include "runtime/kzvalue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The number of the error a body raised (its head), or 0 when it returned.
template <typename Body>
int ValueRaised(Body body, std::string* text = nullptr) {
  kzErrCatch frame(KZ_ERR_ALL);
  if (frame.Run(body)) return 0;
  // Number and text are copied out before Swallow finishes with the error, so nothing reads the
  // error object afterwards.
  const int number = kzErrNumber(kzErrCurrent.error);
  if (text) *text = kzErrText(kzErrCurrent.error) ? kzErrText(kzErrCurrent.error) : "";
  frame.Swallow();
  return number;
}

// The error number a parse raises (0 when it parsed; the value is freed).
int ParseError(kzValueType* type, const char* text, std::string* message = nullptr) {
  // The value is freed inside the same body, so a successful parse leaves nothing behind and a
  // failing one never reaches the free.
  return ValueRaised([&] { kzTypeFreeValue(type, kzTypeParse(type, text)); }, message);
}

std::string Printed(kzValueType* type, kzValue value) {
  // The small starting capacity lets longer values exercise growth. The value itself stays with
  // the caller.
  kzStrBuf* buf = kzStrBufNew(8);
  kzTypePrintBuf(type, value, buf);
  std::string text = kzStrBufText(buf);
  kzStrBufFree(buf);
  return text;
}

// Only for types whose value sits in the kzValue itself, since nothing is freed. An error is not
// caught here, so the tables call ParseError first.
long ParseInt(kzValueType* type, const char* text) {
  return kzValueToInt(kzTypeParse(type, text));
}

using test_support::TempDir;

std::string FullPath(const std::string& path) {
  char out[ZV_PATH_MAX];
  // A path that cannot be made full yields an empty string, which then fails the comparison.
  return zvPathFull(path.c_str(), out) == 0 ? out : "";
}

TEST(KzValueInt, RangesAndEngineeringText) {
  // 1400 is text that is no number and 1401 a number out of range. "2k" is 2 x 1000, and fractions
  // are cut towards zero, so "-1.9" gives -1. The lowest int accepted is -2147483647, one above
  // INT_MIN.
  struct Case {
    kzValueType* type;
    const char* text;
    long value;
    int error;
  } cases[] = {
      {&kzIntVT, "2k", 2000, 0},           {&kzIntVT, "1.9", 1, 0},
      {&kzIntVT, "-1.9", -1, 0},           {&kzIntVT, " 7 ", 7, 0},
      {&kzIntVT, "2147483647", INT_MAX, 0}, {&kzIntVT, "-2147483647", -INT_MAX, 0},
      {&kzIntVT, "-2147483648", 0, 1401},  {&kzIntVT, "1e10", 0, 1401},
      {&kzIntVT, "12x", 0, 1400},          {&kzIntVT, "", 0, 1400},
      {&kzIntVT, "k", 0, 1400},            {&kzPositiveIntVT, "0", 0, 1401},
      {&kzPositiveIntVT, "1", 1, 0},       {&kzUnsignedIntVT, "-1", 0, 1401},
      {&kzCharVT, "1023", 1023, 0},        {&kzCharVT, "1024", 0, 1401},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseError(c.type, c.text), c.error) << c.type->name << " " << c.text;
    if (!c.error) {
      EXPECT_EQ(ParseInt(c.type, c.text), c.value) << c.text;
      // Reads the global that the parse in the line above has just set.
      EXPECT_EQ(kzValueToInt(kzValueParsed), c.value);
    }
  }
  std::string message;
  EXPECT_EQ(ParseError(&kzPositiveIntVT, "-3", &message), 1401);
  EXPECT_NE(message.find("1 to 2147483647"), std::string::npos) << message;
  EXPECT_EQ(Printed(&kzIntVT, kzValueInt(-5)), "-5");
}

TEST(KzValueInt64, WholeRangeAllocated) {
  EXPECT_EQ(ParseError(&kzInt64VT, "9223372036854775807"), 0);
  EXPECT_EQ(ParseError(&kzInt64VT, "-9223372036854775808"), 0);
  // One above the largest 64-bit value, which raises 1420 here and not the 1401 of the int types.
  // The suffix in "2k" is not accepted either.
  EXPECT_EQ(ParseError(&kzInt64VT, "9223372036854775808"), 1420);
  EXPECT_EQ(ParseError(&kzInt64VT, "12a"), 1400);
  EXPECT_EQ(ParseError(&kzInt64VT, ""), 1400);
  EXPECT_EQ(ParseError(&kzInt64VT, "2k"), 1400);

  kzValue v = kzTypeParse(&kzInt64VT, "-1234567890123");
  EXPECT_EQ(Printed(&kzInt64VT, v), "-1234567890123");
  kzValue copy = kzTypeCopy(&kzInt64VT, v);
  // The value is a pointer to its own block, so a copy needs a new address and both are freed.
  EXPECT_NE(copy, v);
  EXPECT_EQ(*static_cast<int64_t*>(copy), -1234567890123LL);
  kzTypeFreeValue(&kzInt64VT, v);
  kzTypeFreeValue(&kzInt64VT, copy);

  // The low half comes first: 1 x 2^32 + 0xFFFFFFFF = 0x1FFFFFFFF.
  kzValue w = kzInt64New(0xFFFFFFFFu, 1);
  EXPECT_EQ(*static_cast<int64_t*>(w), 0x1FFFFFFFFLL);
  kzTypeFreeValue(&kzInt64VT, w);
}

TEST(KzValueFloat, TextRangeAndPrinting) {
  EXPECT_EQ(ParseError(&kzPositiveFloatVT, ""), 1402);
  EXPECT_EQ(ParseError(&kzPositiveFloatVT, "-1"), 1403);
  EXPECT_EQ(ParseError(&kzPositiveFloatVT, "3 x"), 1402);
  // 1e999 is beyond a double and counts as out of range, while -1e308 still fits.
  EXPECT_EQ(ParseError(&kzFloatVT, "1e999"), 1403);
  EXPECT_EQ(ParseError(&kzFloatVT, "-1e308"), 0);

  kzValue v = kzTypeParse(&kzPositiveFloatVT, "1.5k ");
  EXPECT_EQ(*static_cast<double*>(v), 1500.0);
  EXPECT_EQ(Printed(&kzPositiveFloatVT, v), "1500");
  kzValue copy = kzTypeCopy(&kzPositiveFloatVT, v);
  EXPECT_NE(copy, v);
  kzTypeFreeValue(&kzFloatVT, v);
  kzTypeFreeValue(&kzFloatVT, copy);
  kzValue small = kzDoubleNew(-0.00001);
  // The exponent is printed without padding, where printf would give -1e-05.
  EXPECT_EQ(Printed(&kzFloatVT, small), "-1e-5");
  kzTypeFreeValue(&kzFloatVT, small);
}

TEST(KzValueString, CopiesCaseAndChecks) {
  char text[] = "MiXed Case";
  kzValue upper = kzTypeParse(&kzStringUpperVT, text);
  kzValue lower = kzTypeParse(&kzStringLowerVT, text);
  EXPECT_STREQ(kzValueToStr(upper), "MIXED CASE");
  EXPECT_STREQ(kzValueToStr(lower), "mixed case");
  EXPECT_STREQ(text, "MiXed Case");  // the caller's text is left alone
  kzValue copy = kzTypeCopy(&kzStringVT, upper);
  EXPECT_NE(copy, upper);
  EXPECT_STREQ(kzValueToStr(copy), "MIXED CASE");
  // The case only matters while parsing; the results are plain strings and can be freed through
  // kzStringVT.
  for (kzValue v : {upper, lower, copy}) kzTypeFreeValue(&kzStringVT, v);

  std::string message;
  EXPECT_EQ(ParseError(&kzStringNotEmptyVT, "", &message), 1408);
  EXPECT_NE(message.find("kzStringNotEmptyVT"), std::string::npos) << message;
  EXPECT_EQ(ParseError(&kzStringNotEmptyVT, "x"), 0);
  EXPECT_EQ(ParseError(&kzStringVT, ""), 0);
}

TEST(KzValueEnum, NamesAbbreviationsAndIndexes) {
  // Names may be shortened while they stay unique: "of" is Off, but "o" fits Off and On and raises
  // 1405. Empty text fits both as well. A number is taken as an index, so "1" is On and "2", past
  // the last name, raises 1404.
  struct Case {
    kzValueType* type;
    const char* text;
    long value;
    int error;
  } cases[] = {
      {&kzOnOffVT, "o", 0, 1405},      {&kzOnOffVT, "of", 0, 0},       {&kzOnOffVT, " ON ", 1, 0},
      {&kzOnOffVT, "1", 1, 0},         {&kzOnOffVT, "2", 0, 1404},     {&kzOnOffVT, "x", 0, 1404},
      {&kzOnOffVT, "", 0, 1405},       {&kzErrSevVT, "warn", 3, 0},    {&kzErrSevVT, "Internal", 5, 0},
      {&kzErrStyleVT, "t", 0, 0},      {&kzErrActionVT, "ALERT", 1, 0}, {&qvFontVT, "largebif", 31, 0},
      {&qvFontVT, "mediumb", 6, 0},    {&qvFontVT, "tinyb", 4, 0},     {&qvStkVT, "oldenglish", 10, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseError(c.type, c.text), c.error) << c.type->name << " " << c.text;
    if (!c.error) {
      EXPECT_EQ(ParseInt(c.type, c.text), c.value) << c.text;
    }
  }
  std::string message;
  EXPECT_EQ(ParseError(&kzOnOffVT, "2", &message), 1404);
  EXPECT_NE(message.find("Off, On"), std::string::npos) << message;
  EXPECT_EQ(Printed(&kzOnOffVT, kzValueInt(1)), "On");
  // An index outside the table prints between question marks instead of reading past the names.
  EXPECT_EQ(Printed(&kzOnOffVT, kzValueInt(5)), "?5?");
  EXPECT_EQ(Printed(&kzOnOffVT, kzValueInt(-1)), "?-1?");
}

TEST(KzValueEnum, TypesMadeAtRunTime) {
  const char* names[] = {"alpha", "beta", "gamma"};
  kzValueType* type = kzTypeEnumNew("greekVT", names, 3);
  names[0] = "changed";  // the type keeps copies
  EXPECT_EQ(ParseInt(type, "AL"), 0);
  EXPECT_EQ(ParseInt(type, "g"), 2);
  EXPECT_EQ(Printed(type, kzValueInt(0)), "alpha");
  EXPECT_EQ(type->references, 1);
  // The count goes from 1 to 2, so the first release below only lowers it and the second one frees
  // the type.
  EXPECT_EQ(kzTypeAddRef(type), type);
  kzTypeRelease(type);
  kzTypeRelease(type);  // frees names, table, data and record
  EXPECT_EQ(kzTypeIsBoolean(&kzTrueFalseVT), 1);
  EXPECT_EQ(kzTypeIsBoolean(&kzErrStyleVT), 0);
}

const char* const kLetters[] = {"a", "b", "c"};
kzEnumData g_letters{3, kLetters};
// Name i stands for bit i, so a is 1, b is 2, c is 4 and the largest value is 7.
kzValueType g_bitsVT = {"lettersVT", &kzValueOpsBitSet, &g_letters, 1000};

TEST(KzValueBitSet, NamesNumbersAndBounds) {
  // Names and numbers may be mixed: "b+4" is 2 + 4 = 6. 8 would need a fourth bit and raises 1407,
  // as does a number too large for an int.
  struct Case {
    const char* text;
    long value;
    int error;
  } cases[] = {
      {"a + c", 5, 0}, {"a|b", 3, 0},  {" 4 ", 4, 0},   {"b+4", 6, 0}, {"", 0, 0},
      {"8", 0, 1407},  {"a+9", 0, 1407}, {"d", 0, 1404}, {"99999999999", 0, 1407},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseError(&g_bitsVT, c.text), c.error) << c.text;
    if (!c.error) {
      EXPECT_EQ(ParseInt(&g_bitsVT, c.text), c.value) << c.text;
    }
  }
  EXPECT_EQ(Printed(&g_bitsVT, kzValueInt(5)), "a + c");
  EXPECT_EQ(Printed(&g_bitsVT, kzValueInt(0)), "");
  EXPECT_EQ(Printed(&g_bitsVT, kzValueInt(9)), "a + 8");  // unnamed bits as a number

  const char* const close[] = {"ab", "ac"};
  // Both names begin with "a", so the short form is ambiguous in a bit set too.
  kzEnumData closeData{2, close};
  kzValueType closeVT = {"closeVT", &kzValueOpsBitSet, &closeData, 1000};
  EXPECT_EQ(ParseError(&closeVT, "a"), 1405);
}

// GoogleTest builds a new fixture object for each test, so the tests do not share a directory.
class KzValueFile : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(KzValueFile, NamesAreMadeFullAndChecked) {
  const std::string file = dir_.Write("data.txt");
  fs::create_directory(dir_.Path("sub"));
  // A malformed name raises 1415 whatever is on disk: empty, too long, with a blank or ending in a
  // backslash. The other numbers come from probing. Reading needs an existing file, while writing
  // also accepts a new name if its directory exists.
  struct Case {
    kzValueType* type;
    std::string text;
    int error;
  } cases[] = {
      {&kzFileNameVT, "", 1415},
      {&kzFileNameVT, std::string(300, 'a'), 1415},
      {&kzFileNameVT, dir_.Path("a b.txt"), 1415},
      {&kzFileNameVT, dir_.Path("missing.txt"), 0},
      {&kzFileReadVT, file, 0},
      {&kzFileReadVT, dir_.Path("sub"), 1414},
      {&kzFileReadVT, dir_.Path("missing.txt"), 1414},
      {&kzDirVT, dir_.Path("sub"), 0},
      {&kzDirVT, dir_.Path("sub") + "\\", 1415},
      {&kzDirVT, "C:\\", 1415},
      {&kzDirVT, file, 1418},
      {&kzDirWriteVT, dir_.Path("sub"), 0},
      {&kzDirWriteVT, file, 1419},
      {&kzFileWriteVT, dir_.Path("new.txt"), 0},
      {&kzFileWriteVT, file, 0},
      {&kzFileWriteVT, dir_.Path("nodir/new.txt"), 1416},
      {&kzFileReadWriteVT, file, 0},
      {&kzFileReadWriteVT, dir_.Path("fresh.txt"), 0},
      {&kzFileReadWriteVT, dir_.Path("sub"), 1417},
      {&kzFileReadWriteVT, dir_.Path("nodir/x.txt"), 1417},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseError(c.type, c.text.c_str()), c.error) << c.type->name << " " << c.text;
  }
  // Probing left nothing behind and changed nothing.
  EXPECT_FALSE(fs::exists(dir_.Path("new.txt")));
  EXPECT_FALSE(fs::exists(dir_.Path("fresh.txt")));
  EXPECT_EQ(fs::file_size(file), 1u);
  // The probe for a writable directory must not leave a file in it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path("sub")), fs::directory_iterator{}), 0);

  kzValue v = kzTypeParse(&kzFileReadVT, file.c_str());
  EXPECT_EQ(std::string(kzValueToStr(v)), FullPath(file));
  EXPECT_EQ(Printed(&kzFileReadVT, v), FullPath(file));
  kzTypeFreeValue(&kzFileReadVT, v);
}

// The owner-write bit binds the superuser as well (the original's read-only
// attribute), so this runs whoever runs the tests.
TEST_F(KzValueFile, ReadOnlyPlacesAreRefused) {
  const std::string file = dir_.Write("locked.txt");
  fs::permissions(file, fs::perms::owner_read);
  fs::create_directory(dir_.Path("ro"));
  // The execute bit stays so that names inside can still be looked up; only writing is taken away.
  fs::permissions(dir_.Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(ParseError(&kzFileWriteVT, file.c_str()), 1416);
  EXPECT_EQ(ParseError(&kzDirWriteVT, dir_.Path("ro").c_str()), 1419);
  EXPECT_EQ(kzDirWritable((dir_.Path("ro") + "/x").c_str()), 0);
  EXPECT_EQ(kzFileCreatable((dir_.Path("ro") + "/x").c_str()), 0);
}

// Doubling makes a converted value differ from a plain copy, so the last check of the next test
// can tell which path ran.
kzValue Twice(kzValueType*, kzValueType*, kzValue value) { return kzValueInt(2 * kzValueToInt(value)); }

TEST(KzValueConvert, DirectPrintedRegisteredAndRefused) {
  // Between these types the number is handed over directly, so On becomes Yes because both have
  // index 1. The target's range still applies: 0 is refused by the positive type, 8 by the
  // three-bit set and 2 by On/Off.
  EXPECT_EQ(kzValueToInt(kzTypeConvert(&kzOnOffVT, &kzYesNoVT, kzValueInt(1))), 1);
  EXPECT_EQ(kzValueToInt(kzTypeConvert(&kzTrueFalseVT, &kzOnOffVT, kzValueInt(0))), 0);
  EXPECT_EQ(kzValueToInt(kzTypeConvert(&kzErrSevVT, &kzPositiveIntVT, kzValueInt(6))), 6);
  EXPECT_EQ(kzValueToInt(kzTypeConvert(&kzIntVT, &g_bitsVT, kzValueInt(7))), 7);
  EXPECT_EQ(kzValueToInt(kzTypeConvert(&kzIntVT, &kzErrStyleVT, kzValueInt(1))), 1);
  EXPECT_EQ(kzValueToInt(kzValueParsed), 1);
  EXPECT_EQ(ValueRaised([] { kzTypeConvert(&kzOnOffVT, &kzPositiveIntVT, kzValueInt(0)); }), 1401);
  EXPECT_EQ(ValueRaised([] { kzTypeConvert(&kzIntVT, &g_bitsVT, kzValueInt(8)); }), 1401);
  EXPECT_EQ(ValueRaised([] { kzTypeConvert(&kzIntVT, &kzOnOffVT, kzValueInt(2)); }), 1401);

  // Through the printed text.
  kzValue text = kzTypeParse(&kzStringVT, "42");
  EXPECT_EQ(kzValueToInt(kzTypeConvert(&kzStringVT, &kzIntVT, text)), 42);
  // The 3 is printed and then parsed as a float, which allocates a new value for the caller to
  // free.
  kzValue d = kzTypeConvert(&kzIntVT, &kzFloatVT, kzValueInt(3));
  EXPECT_EQ(*static_cast<double*>(d), 3.0);
  kzTypeFreeValue(&kzFloatVT, d);
  // "Off" is not a style.
  EXPECT_EQ(ValueRaised([] { kzTypeConvert(&kzOnOffVT, &kzErrStyleVT, kzValueInt(0)); }), 1404);
  kzTypeFreeValue(&kzStringVT, text);
  // The type value prints as its name, and "kzIntVT" is no number.
  EXPECT_EQ(ValueRaised([] { kzTypeConvert(&kzTypespecVT, &kzIntVT, &kzIntVT); }), 1400);
  std::string message;
  EXPECT_EQ(ValueRaised([] { kzTypeConvert(&kzIntVT, &kzTypespecVT, kzValueInt(9)); }, &message), 1409);
  EXPECT_NE(message.find("kzTypespecVT"), std::string::npos) << message;

  // A marker value: converting to void must leave the global as it was.
  kzValueParsed = kzValueInt(77);
  kzTypeConvert(&kzIntVT, &kzVoidVT, kzValueInt(1));
  EXPECT_EQ(kzValueToInt(kzValueParsed), 77);

  kzTypeConverterAdd(&kzIntVT, &kzCharVT, Twice);
  // The registered converter takes precedence over the direct copy, which would have returned 21.
  EXPECT_EQ(kzValueToInt(kzTypeConvert(&kzIntVT, &kzCharVT, kzValueInt(21))), 42);
}

TEST(KzValueRoundTrip, PrintedValuesParseAgain) {
  kzValue five = kzValueInt(5);
  // Passes the address of the value; 1 means that its printed text parses back to an equal value.
  EXPECT_EQ(kzTypeRoundTrip(&kzIntVT, &five), 1);
  kzValue seven = kzValueInt(7);
  EXPECT_EQ(kzTypeRoundTrip(&kzOnOffVT, &seven), 0);  // prints "?7?"
  kzValue bits = kzValueInt(5);
  EXPECT_EQ(kzTypeRoundTrip(&g_bitsVT, &bits), 1);
  kzValue unnamed = kzValueInt(13);  // "a + c + 8": bit 3 has no name
  EXPECT_EQ(kzTypeRoundTrip(&g_bitsVT, &unnamed), 0);
  kzValue text = kzTypeParse(&kzStringVT, "x");
  EXPECT_EQ(kzTypeRoundTrip(&kzStringVT, &text), 1);
  kzTypeFreeValue(&kzStringVT, text);
  kzValue type = &kzIntVT;
  EXPECT_EQ(kzTypeRoundTrip(&kzTypespecVT, &type), 1);
  kzValue big = kzValueInt(2000);
  // 2000 is above the limit of 1023, so parsing it again fails, which is reported as 0 and not
  // raised.
  EXPECT_EQ(kzTypeRoundTrip(&kzCharVT, &big), 0);
}

TEST(KzValueArray, QuotedTokensRoundTrip) {
  // Blanks, tabs and newlines separate the tokens. Quotes keep a blank inside, a backslash keeps a
  // quote, and "\"\"" makes an empty element. A null pointer ends the array.
  kzValue v = kzTypeParse(&kzStrArrayVT, " a \"b c\"\td\\\"e \"\"\n");
  char** a = static_cast<char**>(v);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a[0], "a");
  EXPECT_STREQ(a[1], "b c");
  EXPECT_STREQ(a[2], "d\"e");
  EXPECT_STREQ(a[3], "");
  EXPECT_EQ(a[4], nullptr);
  const std::string printed = Printed(&kzStrArrayVT, v);
  // Elements are quoted only if they are empty or hold a blank, and are joined by one blank. The
  // text differs from the input but parses to the same four elements.
  EXPECT_EQ(printed, "a \"b c\" d\\\"e \"\"");

  kzValue again = kzTypeParse(&kzStrArrayVT, printed.c_str());
  kzValue copy = kzTypeCopy(&kzStrArrayVT, again);
  char** b = static_cast<char**>(copy);
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(b[i], a[i]);
    // The copy is deep: the strings have their own addresses, so the arrays can be freed in any
    // order.
    EXPECT_NE(b[i], static_cast<char**>(again)[i]);
  }
  EXPECT_EQ(b[4], nullptr);
  for (kzValue x : {v, again, copy}) kzTypeFreeValue(&kzStrArrayVT, x);

  kzValue empty = kzTypeParse(&kzStrArrayVT, "");
  // Empty text gives an array holding only the closing null, not a null array.
  EXPECT_EQ(static_cast<char**>(empty)[0], nullptr);
  EXPECT_EQ(Printed(&kzStrArrayVT, empty), "");
  kzTypeFreeValue(&kzStrArrayVT, empty);
}

TEST(KzValueByteBlock, SharedCopiesAndShortListing) {
  kzValue v = kzTypeParse(&kzByteBlockVT, "hello");
  auto* block = static_cast<kzByteBlock*>(v);
  EXPECT_EQ(kzByteBlockSize(block), 5);
  EXPECT_EQ(std::memcmp(kzByteBlockData(block), "hello", 5), 0);
  EXPECT_EQ(Printed(&kzByteBlockVT, v), "5 bytes: hello...");
  // Copying returns the same pointer and raises the count to 2, so two frees are needed.
  EXPECT_EQ(kzTypeCopy(&kzByteBlockVT, v), v);  // a reference more
  EXPECT_EQ(block->references, 2);
  kzTypeFreeValue(&kzByteBlockVT, v);
  kzTypeFreeValue(&kzByteBlockVT, v);

  // 40 + 2 = 42 bytes. The length argument keeps the zero byte, which would otherwise end the
  // string. Only the first 32 bytes are listed.
  const std::string bytes = std::string(40, 'z') + std::string("\0\1", 2);
  kzByteBlock* big = kzByteBlockNew(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(Printed(&kzByteBlockVT, big), "42 bytes: " + std::string(32, 'z') + "...");
  kzByteBlockRelease(big);
  kzByteBlock* binary = kzByteBlockNew("\0\n", 2);
  // Bytes that cannot be shown are escaped: zero as three octal digits, newline as \n. The dots
  // follow even when the whole block was listed.
  EXPECT_EQ(Printed(&kzByteBlockVT, binary), "2 bytes: \\000\\n...");
  kzByteBlockRelease(binary);
}

TEST(KzValueRef, TypesAndErrorsPrintByName) {
  EXPECT_EQ(Printed(&kzTypespecVT, &kzOnOffVT), "kzOnOffVT");
  // The type is a shared global, so the test compares with the count it finds and not with a fixed
  // number.
  const int before = kzOnOffVT.references;
  kzValue copy = kzTypeCopy(&kzTypespecVT, &kzOnOffVT);
  EXPECT_EQ(kzOnOffVT.references, before + 1);
  kzTypeFreeValue(&kzTypespecVT, copy);
  EXPECT_EQ(kzOnOffVT.references, before);
  EXPECT_EQ(ParseError(&kzTypespecVT, "kzIntVT"), 1408);

  errorObject* e = kzErrNewText("test", kzSevWarning, "disk full");
  EXPECT_EQ(Printed(&kzErrVT, e), "disk full");
  // The copy is one more reference to e, so both frees below can go through the same pointer.
  kzTypeCopy(&kzErrVT, e);
  EXPECT_EQ(e->references, 2);
  kzTypeFreeValue(&kzErrVT, e);
  kzTypeFreeValue(&kzErrVT, e);
  EXPECT_EQ(ParseError(&kzAnyVT, "x"), 1408);  // no operations at all
  EXPECT_EQ(Printed(&kzVoidVT, kzValueInt(3)), "");
}

}  // namespace
