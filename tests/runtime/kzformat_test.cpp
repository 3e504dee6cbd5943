/*
 * Checks printf-style formatting against fixed texts, against the C library on random input, and
 * against the grammar's regular expression on short specifications. Fmt serves the formats that
 * must succeed, SprintfRaised those that must raise error 1600. The parse tests hand kzFmtParse a
 * callback that records each piece of a format, and compare the record with what the text should
 * break into. The last tests cover the formatter that keeps its own result buffer and the 64-bit
 * conversion and power helpers. Random seeds are fixed, so a failing case comes up again.
 */
#include "runtime/kzformat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/kzerr.h"
#include "runtime/kzregexp.h"
#include "runtime/kzstr.h"

namespace {

// Formats into a roomy buffer; the text must fit and report its size.
std::string Fmt(const char* format, ...) {
  char buf[8192];
  va_list args;
  va_start(args, format);
  // A value that can never be right, so a call that leaves it unset fails below, where the size
  // includes the terminating NUL.
  int needed = -5;
  int rc = kzSprintf(buf, sizeof buf, &needed, format, args);
  va_end(args);
  EXPECT_EQ(rc, 0) << format;
  EXPECT_EQ(needed, static_cast<int>(std::strlen(buf)) + 1) << format;
  return buf;
}

#define EXPECT_FMT(want, ...) EXPECT_EQ(Fmt(__VA_ARGS__), want) << #__VA_ARGS__

// Runs body; the number of the error it raised at kzSprintf (0 when none).
// Without a message catalogue the error layer puts a problem error in front,
// so the chain is searched.
template <typename Body>
int SprintfRaised(Body&& body) {
  int number = 0;
  kzErrCatch frame(KZ_ERR_ALL);
  if (!frame.Run(body)) {
    EXPECT_EQ(kzErrCurrent.errClass, kzErrClassFailed);
    // Stops at the first entry located at kzSprintf; other errors leave the number at 0 and so
    // fail the comparison with 1600.
    for (const errorObject* e = kzErrCurrent.error; e && !number; e = e->next) {
      const char* loc = kzErrLocation(e);
      if (loc && std::strcmp(loc, "in call to routine kzSprintf()") == 0) number = kzErrNumber(e);
    }
    frame.Swallow();
  }
  return number;
}

TEST(Format, Strings) {
  EXPECT_FMT("abc", "%.3s", "abcdef");
  EXPECT_FMT("ab  |", "%-4s|", "ab");
  EXPECT_FMT("     ", "%5s", static_cast<const char*>(nullptr));
  EXPECT_FMT("abc", "%.5s", "abc");
  EXPECT_FMT("", "%.0s", "abc");
  EXPECT_FMT("ab", "%c%c", 'a', 'b');
  EXPECT_FMT("  x|y  ", "%3c|%-3c", 'x', 'y');
  EXPECT_FMT("[]", "[%c]", 0);  // a NUL character prints nothing
  EXPECT_FMT("100% a%b", "100%% a%%%s", "b");
  EXPECT_FMT("", "");
}

TEST(Format, Integers) {
  EXPECT_FMT("-42|   42|42   |-0042|+5| 5", "%d|%5d|%-5d|%05d|%+d|% d", -42, 42, 42, -42, 5, 5);
  // Precision is the least number of digits, so zero at precision 0 prints nothing, and 7 with
  // %5.2d becomes 07 padded to five characters.
  EXPECT_FMT("007||   07|12", "%.3d|%.0d|%5.2d|%i", 7, 0, 7, 12);
  // With #, octal gains a leading 0, but zero stays a single 0 and gets no hexadecimal prefix.
  EXPECT_FMT("ff|0XFF|010|0|0|4294967295", "%x|%#X|%#o|%#o|%#x|%u", 255, 255, 8, 0, 0, -1);
  // h keeps the low 16 bits: 70000 - 65536 = 4464, and 65535 read as signed is -1.
  EXPECT_FMT("4464|65535|-1", "%hd|%hu|%hd", 70000, -1, 65535);
  // A long prints its 32-bit value, as on the original platform.
  EXPECT_FMT("5|ffffffff|-1", "%ld|%lx|%ld", 0x100000005L, -1L, 0xFFFFFFFFL);
  // Widths and precisions from arguments; a negative one counts as 0.
  EXPECT_FMT("7|   7|007|7  |", "%*d|%*d|%.*d|%-*d|", -3, 7, 4, 7, 3, 7, 3, 7);
  // Standard C would treat the negative precision as left out and print all of xyz.
  EXPECT_FMT("|abc", "%.*s|%s", -1, "xyz", "abc");
  EXPECT_FMT("-2147483648", "%d", INT_MIN);
}

TEST(Format, Int64Conversions) {
  EXPECT_FMT("100000000", "%Lx", int64_t{0x100000000});
  EXPECT_FMT("0xff|+5||00042", "%#Lx|%+Ld|%.0Ld|%.5Ld", int64_t{255}, int64_t{5}, int64_t{0}, int64_t{42});
  EXPECT_FMT("-9223372036854775808", "%Ld", INT64_MIN);
  EXPECT_FMT("18446744073709551615|ABC|010", "%Lu|%LX|%#Lo", int64_t{-1}, int64_t{0xabc}, int64_t{8});
  EXPECT_FMT("-0000042|42    |  3|  -7", "%08Ld|%-6Ld| % Ld|%4Ld", int64_t{-42}, int64_t{42}, int64_t{3}, int64_t{-7});
}

TEST(Format, FloatsUseThreeDigitExponents) {
  EXPECT_FMT("1.500000|3.14|2.540000e+006", "%f|%.2f|%e", 1.5, 3.14159, 2540000.0);
  EXPECT_FMT("2.54e+006|1.016e+006|1E-010", "%g|%g|%G", 2540000.0, 1016000.0, 1e-10);
  // g turns to an exponent below 0.0001 or once the exponent reaches the precision, 6 by default:
  // 100000 has exponent 5 and stays plain.
  EXPECT_FMT("100000|0.0001|1e-005|1.23e+003", "%g|%g|%g|%.3g", 100000.0, 0.0001, 0.00001, 1234.5);
  EXPECT_FMT("1e+004|1.e+000|1.00000|3.|5.", "%.0e|%#.0e|%#g|%#.0f|%#.1g", 12345.0, 1.0, 1.0, 3.0, 5.0);
  EXPECT_FMT("-0003.50|+2.0|2.0     |", "%08.2f|%+.1f|%-8.1f|", -3.5, 2.0, 2.0);
  EXPECT_FMT("1.000000e+300|-0.000000|1.000000", "%e|%f|%lf", 1e300, -0.0, 1.0);
  EXPECT_FMT("inf|  nan|-INF|     inf", "%f|%5.1f|%E|%08f", INFINITY, NAN, -INFINITY, INFINITY);
  EXPECT_FMT("0.10000000000000000555|1.23457e+008", "%.20f|%g", 0.1, 123456789.0);
  EXPECT_FMT("0|0.1|1e+100", "%g|%.0g|%.1g", 0.0, 0.1, 1e100);
  // Rounding may raise the exponent before the form is chosen: 999.5 at three digits becomes 1000,
  // whose exponent 3 reaches the precision, so it prints as 1.00e+003, while 99.95 becomes 100
  // with exponent 2 and stays plain.
  EXPECT_FMT("1.000000E+007|1.00e+003|100.", "%#.7G|%#.3g|%#.3g", 9999999.5, 999.5, 99.95);
}

TEST(Format, HugePrecisionsAreExact) {
  std::string zeros(1200, '0');
  EXPECT_EQ(Fmt("%.1200f", 1.0), "1." + zeros);
  EXPECT_EQ(Fmt("%.1200e", 1.0), "1." + zeros + "e+000");
  // 1201 significant digits are one before the point and 1200 behind. Without # the trailing zeros
  // and the point go.
  EXPECT_EQ(Fmt("%#.1201g", 1.0), "1." + zeros);
  EXPECT_EQ(Fmt("%.1201g", 1.0), "1");
  // The smallest double has 1074 fraction digits; the rest are zeros.
  std::string tiny = Fmt("%.1200f", 4.9406564584124654e-324);
  EXPECT_EQ(tiny.size(), 1202u);
  EXPECT_EQ(tiny.substr(2 + 1074), std::string(1200 - 1074, '0'));
  EXPECT_EQ(tiny[2 + 1073], '5');
  EXPECT_EQ(Fmt("%f", 1e308).size(), 309u + 7u);
}

// Lays glibc's text out as ours: exponents of at least three digits, then the
// width applied again.
std::string LikeOurs(const char* flags, int width, int precision, char conv, double v) {
  std::string spec = std::string("%") + flags;
  std::string noWidth = spec;
  if (precision >= 0) noWidth += "." + std::to_string(precision);
  noWidth += conv;
  char buf[2048];
  std::snprintf(buf, sizeof buf, noWidth.c_str(), v);
  std::string s = buf;
  size_t e = s.find_first_of("eE");
  // Four characters from the e on, as in e+06, mean a two-digit exponent; the zero goes in behind
  // its sign, giving e+006.
  if (e != std::string::npos && std::isfinite(v) && s.size() - e == 4) s.insert(e + 2, "0");
  // Padding comes last because the added zero takes up width too: 1e+06 at width 6 would otherwise
  // grow to seven characters.
  int pad = width - static_cast<int>(s.size());
  if (pad > 0) {
    bool left = std::strchr(flags, '-');
    bool zero = std::strchr(flags, '0') && std::isfinite(v);
    // The - flag wins over 0, and zeros go in behind a sign: -3.50 at width 8 becomes -0003.50.
    if (left) s.append(pad, ' ');
    else if (zero) s.insert(s[0] == '-' || s[0] == '+' || s[0] == ' ' ? 1 : 0, pad, '0');
    else s.insert(0, pad, ' ');
  }
  return s;
}

TEST(Format, FloatsAgreeWithTheCLibrary) {
  std::mt19937_64 rng(7);
  const char* const flagSets[] = {"", "-", "+", " ", "#", "0", "+0", "-#", " #0"};
  const char convs[] = "eEfgG";
  for (int i = 0; i < 20000; ++i) {
    double v;
    switch (rng() % 4) {
      // Whole numbers scaled by powers of two, which can lie exactly halfway between two decimal
      // results.
      case 0: v = std::ldexp(static_cast<double>(rng() % 100000), static_cast<int>(rng() % 80) - 40); break;
      case 1: {
        uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) v = 1.0;
        break;
      }
      case 2: v = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 1000.0; break;
      // At low precisions 9.9999995 makes rounding carry into a new digit, which changes the
      // exponent.
      default: v = std::pow(10.0, static_cast<double>(rng() % 30) - 10) * (rng() % 2 ? 9.9999995 : 1.0); break;
    }
    if (rng() % 2) v = -v;
    const char* flags = flagSets[rng() % (sizeof flagSets / sizeof *flagSets)];
    int width = static_cast<int>(rng() % 20);
    int precision = static_cast<int>(rng() % 22) - 1;
    char conv = convs[rng() % 5];
    if (conv == 'f' && std::fabs(v) > 1e30) conv = 'e';
    // glibc drops the kept zeros of "#" with g when rounding carries (it gives
    // "1.E+07" for %#.7G of 9999999.5); those cases are checked on their own.
    if ((conv == 'g' || conv == 'G') && std::strchr(flags, '#')) flags = "+";
    // A width of 0 written here reads as the 0 flag without a width, which prints the same.
    std::string format = std::string("%") + flags + std::to_string(width);
    if (precision >= 0) format += "." + std::to_string(precision);
    format += conv;
    ASSERT_EQ(Fmt(format.c_str(), v), LikeOurs(flags, width, precision, conv, v)) << format << " of " << v;
  }
}

TEST(Format, IntegersAgreeWithTheCLibrary) {
  std::mt19937 rng(11);
  const char* const flagSets[] = {"", "-", "+", " ", "#", "0", "+0", "-#", " #0", "-+"};
  const char convs[] = "diouxX";
  for (int i = 0; i < 20000; ++i) {
    int v = static_cast<int>(rng());
    if (rng() % 3 == 0) v %= 1000;
    std::string format = std::string("%") + flagSets[rng() % 10];
    if (rng() % 2) format += std::to_string(rng() % 16);
    if (rng() % 2) format += "." + std::to_string(rng() % 14);
    char conv = convs[rng() % 6];
    // kzSprintf rejects # with decimal conversions, as %#d in MalformedFormatsRaise1600 shows, so
    // these become x.
    if (format.find('#') != std::string::npos && (conv == 'd' || conv == 'i' || conv == 'u')) conv = 'x';
    format += conv;
    char want[128];
    std::snprintf(want, sizeof want, format.c_str(), v);
    ASSERT_EQ(Fmt(format.c_str(), v), want) << format << " of " << v;
  }
}

TEST(Format, Positional) {
  EXPECT_FMT("b-a", "%2$s-%1$s", "a", "b");
  EXPECT_FMT("<b|a>", "<%2$s|%1$s>", "a", "b");  // literal runs are written once
  EXPECT_FMT("x x", "%1$s %1$s", "x");
  // Width and precision come from numbered arguments as well: 42 is set to the width 5 in argument
  // 1, 3.14159 to the 2 decimals in argument 4.
  EXPECT_FMT("   42|3.14", "%2$*1$d|%3$.*4$f", 5, 42, 3.14159, 2);
  // Arguments can be fetched only in the order passed and with their right types, so the whole
  // format has to be read before the first one is taken: z, printed first, lies behind an int and
  // a 64-bit value.
  EXPECT_FMT("z 7 ff q5", "%3$s %1$d %2$Lx %5$c%4$lu", 7, int64_t{255}, "z", 5L, 'q');
  EXPECT_FMT("10987654321", "%10$d%9$d%8$d%7$d%6$d%5$d%4$d%3$d%2$d%1$d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
}

TEST(Format, PointersAndCounts) {
  EXPECT_FMT("0x1234|0|    0x1234|0x1234  |", "%p|%p|%10p|%-8p|", reinterpret_cast<void*>(0x1234),
             static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0x1234));
  // The expression admits the counts with h and l only.
  short h = -1;
  long l = -1;
  EXPECT_FMT("abc def!", "abc%hn def!%ln", &h, &l);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(l, 8);
  // The count goes on past a cut buffer.
  char small[4];
  EXPECT_EQ(kzSnprintf(small, sizeof small, "abcdef%ln", &l), -1);
  EXPECT_EQ(l, 6);
}

TEST(Format, CutOutputReportsTheNeededSize) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(kzSnprintf(buf, 5, "%s", "abcdef"), -1);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], '#');
  int needed = 0;
  EXPECT_EQ(kzSnprintfNeed(buf, 5, &needed, "%s", "abcdef"), -1);
  // Six letters and the NUL: the size for the whole text, not for the part that fitted. A buffer
  // of 7 therefore succeeds and one of 6 does not.
  EXPECT_EQ(needed, 7);
  EXPECT_EQ(kzSnprintfNeed(buf, 7, &needed, "%s", "abcdef"), 0);
  EXPECT_EQ(needed, 7);
  EXPECT_EQ(kzSnprintfNeed(buf, 6, &needed, "%s", "abcdef"), -1);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(kzSnprintfNeed(buf, 4, &needed, "%10d|", 5), -1);
  EXPECT_STREQ(buf, "   ");
  EXPECT_EQ(needed, 12);
  EXPECT_EQ(kzSnprintfNeed(buf, 1, &needed, "xy"), -1);
  EXPECT_STREQ(buf, "");

  // Huge widths and precisions are counted, not written.
  EXPECT_EQ(kzSnprintfNeed(buf, 8, &needed, "%2000000000d", 1), -1);
  EXPECT_EQ(needed, 2000000001);
  EXPECT_EQ(kzSnprintfNeed(buf, 8, &needed, "%.2000000000f", 1.0), -1);
  EXPECT_EQ(needed, 2000000003);
  EXPECT_STREQ(buf, "1.00000");
  EXPECT_EQ(kzSnprintfNeed(buf, 8, &needed, "%2000000000d%2000000000d", 1, 2), -1);
  // The sum of four billion does not fit an int, so the size stops at INT_MAX.
  EXPECT_EQ(needed, INT_MAX);

  // Bad arguments.
  EXPECT_EQ(kzSnprintfNeed(nullptr, 8, &needed, "x"), -1);
  EXPECT_EQ(needed, 0);
  EXPECT_EQ(kzSnprintf(buf, 0, "x"), -1);
  EXPECT_EQ(kzSnprintf(buf, 8, nullptr), -1);
}

TEST(Format, MalformedFormatsRaise1600) {
  // Among the faults are mixed numbered and plain arguments (%1$s %s), a gap in the numbering
  // (%2$s alone), flags or precisions the conversion does not take, and widths too large for an
  // int.
  const char* const formats[] = {
      "%1$s %s", "%s %1$s", "%2$s", "%#d", "%.2c", "%", "abc%", "%y", "%lld", "%Lf", "%hhd",
      "%*1$d", "%1$*d", "%.3p", "%#s", "%.2hn", "%n", "%99999999999d", "%.99999999999f",
      "%1$d %1$s",  // one argument read as two kinds
  };
  for (const char* f : formats) {
    char buf[64];
    // Texts as arguments: conversions ahead of the fault may read them.
    EXPECT_EQ(SprintfRaised([&] { kzSnprintf(buf, sizeof buf, f, "a", "b", "c"); }), 1600) << f;
  }
  EXPECT_EQ(SprintfRaised([] { kzFormat("%2$s", "a", "b"); }), 1600);
}

// ---- kzFmtParse ----

std::string Describe(const kzFmtPiece* p) {
  // One line per piece: kind, text, then f flags, c conversion, p position, w width, r precision
  // and t argument type. Kinds appear as 1 for a bad specification, 2 for literal text and 3 for a
  // conversion.
  std::string s = std::to_string(kzFmtPieceKind(p)) + "[" + (kzFmtPieceText(p) ? kzFmtPieceText(p) : "-") + "]";
  if (kzFmtPieceKind(p) == KZ_FMT_CONV) {
    s += std::string(" f'") + kzFmtPieceFlags(p) + "' c" + kzFmtPieceConv(p) + " p" + std::to_string(kzFmtPiecePos(p)) +
         " w" + std::to_string(kzFmtPieceWidth(p)) + " r" + std::to_string(kzFmtPiecePrec(p)) + " t" +
         std::to_string(kzFmtArgType(p));
  } else {
    EXPECT_EQ(kzFmtPieceFlags(p), nullptr);
    EXPECT_EQ(kzFmtPieceConv(p), nullptr);
    EXPECT_EQ(kzFmtPiecePos(p), -1);
    EXPECT_EQ(kzFmtPieceWidth(p), -1);
    EXPECT_EQ(kzFmtPiecePrec(p), -1);
    EXPECT_EQ(kzFmtArgType(p), 0);
  }
  return s;
}

struct FormatRecorder {
  std::vector<std::string> pieces;
  int stopAfter = -1;
  static int Routine(kzFmtPiece* p, void* self) {
    auto* r = static_cast<FormatRecorder*>(self);
    EXPECT_NE(kzFmtPieceFormat(p), nullptr);
    r->pieces.push_back(Describe(p));
    // 0 stops the walk; a non-zero value continues it and, from the last call, becomes the result
    // of kzFmtParse.
    return static_cast<int>(r->pieces.size()) == r->stopAfter ? 0 : 7;
  }
};

TEST(FormatParse, Pieces) {
  // An argument for the width adds 16384 to the type, one for the precision 32768: %-*.3ld gives
  // 16384 + 3, where 3 is the type of %lX. Width stays -1 for a plain * and holds the position for
  // *1$. An empty precision counts as 0 with f but 1 with g, and %% becomes a % inside the
  // surrounding literal.
  const struct {
    const char* format;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a%%b%-*.3ld%s!",
       {"2[a%b]", "3[%-*.3ld] f'-' cld p-1 w-1 r3 t16387", "3[%s] f'' cs p-1 w-1 r-1 t7", "2[!]"}},
      {"%2$*1$d %1$d", {"3[%2$*1$d] f'' cd p2 w1 r-1 t16385", "2[ ]", "3[%1$d] f'' cd p1 w-1 r-1 t1"}},
      {"%1$.*2$e", {"3[%1$.*2$e] f'' ce p1 w-1 r2 t32772"}},
      {"%.g%.f%#08.0Lx%hn%c%p", {"3[%.g] f'' cg p-1 w-1 r1 t4", "3[%.f] f'' cf p-1 w-1 r0 t4",
                                 "3[%#08.0Lx] f'#0' cLx p-1 w8 r0 t9", "3[%hn] f'' chn p-1 w-1 r-1 t32",
                                 "3[%c] f'' cc p-1 w-1 r-1 t6", "3[%p] f'' cp p-1 w-1 r-1 t8"}},
      {"%ln%lf%hx%lX", {"3[%ln] f'' cln p-1 w-1 r-1 t48", "3[%lf] f'' clf p-1 w-1 r-1 t4",
                        "3[%hx] f'' chx p-1 w-1 r-1 t2", "3[%lX] f'' clX p-1 w-1 r-1 t3"}},
      // Bad specifications end the walk; a gap in the positions is found at the end.
      {"ab%#d cd", {"2[ab]", "1[%#d]"}},
      {"x%q", {"2[x]", "1[%q]"}},
      {"%2$s", {"3[%2$s] f'' cs p2 w-1 r-1 t7", "1[%2$s]"}},
      {"%1$s%s", {"3[%1$s] f'' cs p1 w-1 r-1 t7", "1[%s]"}},
  };
  for (const auto& c : cases) {
    FormatRecorder r;
    int result = kzFmtParse(c.format, &FormatRecorder::Routine, &r);
    EXPECT_EQ(r.pieces, c.pieces) << c.format;
    EXPECT_EQ(result, 7) << c.format;
  }
}

// Every short specification is taken apart exactly as the grammar's expression
// (run by the regular-expression engine) takes it apart.
TEST(FormatParse, SpecificationsAsTheGrammarsExpressionReadsThem) {
  // Groups used below: 2 position, 3 flags, 4 width, 5 precision with its point, 6 precision
  // without it, 7 conversion.
  kzRegexp* grammar = kzRegexpCompile(
      "^%(([1-9][0-9]?)\\$)?([-+ #0]*)?([0-9]*|\\*|\\*[1-9][0-9]?\\$)?"
      "(\\.([0-9]*|\\*|\\*[1-9][0-9]?\\$))?([hlL]?[diouxX]|[hl]n|l?[eEfgG]|[csp])");
  const std::string alphabet = "120$*.-#hlLdsnp";
  std::vector<std::string> specs = {"%"};
  for (size_t from = 0, length = 0; length < 4; ++length) {
    // Each round extends the specifications of the last length by each of the 15 characters,
    // giving 1 + 15 + 225 + 3375 + 50625 = 54241 in the end. The end is fixed beforehand because
    // the vector grows meanwhile, and indexes survive its reallocation.
    const size_t to = specs.size();
    for (size_t i = from; i < to; ++i)
      for (char c : alphabet) specs.push_back(specs[i] + c);
    from = to;
  }
  auto group = [](const kzRegmatch& m, int n) {
    return m.startp[n] && m.endp[n] ? std::string(m.startp[n], m.endp[n]) : std::string();
  };
  // A width or precision group as the piece gives it: the digits' value, the
  // position of "*n$", -1 for "*" or none.
  auto amount = [](const std::string& g) {
    if (g.empty() || g == "*") return -1;
    return std::atoi(g.c_str() + (g[0] == '*' ? 1 : 0));
  };
  struct First {
    kzFmtPiece piece{};
    std::string text, flags, conv;
    bool seen = false;
    static int Take(kzFmtPiece* p, void* self) {
      auto* f = static_cast<First*>(self);
      // Literal text is passed over; the first other piece is copied and ends the walk.
      if (kzFmtPieceKind(p) == KZ_FMT_TEXT) return 1;
      f->piece = *p;
      f->text = p->text;
      f->flags = p->flags ? p->flags : "";
      f->conv = p->conversion ? p->conversion : "";
      f->seen = true;
      return 0;
    }
  };
  for (const std::string& spec : specs) {
    const std::string format = spec + "|";  // a literal behind, so the extent shows
    kzRegmatch m{};
    const bool matched = kzRegexpExec(grammar, &m, format.c_str()) != 0;
    First first;
    kzFmtParse(format.c_str(), &First::Take, &first);
    if (spec.size() > 1 && spec[1] == '%') continue;  // "%%" is a literal
    ASSERT_TRUE(first.seen) << format;
    if (!matched) {
      EXPECT_EQ(kzFmtPieceKind(&first.piece), KZ_FMT_BAD) << format;
      EXPECT_EQ(first.text, format.substr(0, first.text.size())) << format;
      continue;
    }
    const std::string whole(m.startp[0], m.endp[0]);
    // The expression is wider than the rules: it accepts %#d, which is malformed all the same.
    if (kzFmtPieceKind(&first.piece) == KZ_FMT_BAD) {
      EXPECT_TRUE(first.text == whole || first.text == format) << format;  // a rule, or a gap
      continue;
    }
    EXPECT_EQ(first.text, whole) << format;
    EXPECT_EQ(first.flags, group(m, 3)) << format;
    EXPECT_EQ(first.conv, group(m, 7)) << format;
    EXPECT_EQ(first.piece.position, group(m, 2).empty() ? -1 : std::atoi(group(m, 2).c_str())) << format;
    EXPECT_EQ(first.piece.width, amount(group(m, 4))) << format;
    // A point with nothing behind it means 0, no point -1. The g conversion, where it means 1, is
    // not in the alphabet.
    const int precision = m.startp[5] && m.endp[5] > m.startp[5]
                              ? (group(m, 6).empty() ? 0 : amount(group(m, 6)))
                              : -1;
    EXPECT_EQ(first.piece.precision, precision) << format;
  }
  kzRegexpFree(grammar);
}

TEST(FormatParse, StopsAndNulls) {
  FormatRecorder r;
  r.stopAfter = 2;
  EXPECT_EQ(kzFmtParse("a%db%dc", &FormatRecorder::Routine, &r), 0);
  EXPECT_EQ(r.pieces.size(), 2u);
  // Without a format or a routine the result is 0, as for a stopped walk; an empty format calls
  // nothing and gives 1.
  EXPECT_EQ(kzFmtParse(nullptr, &FormatRecorder::Routine, &r), 0);
  EXPECT_EQ(kzFmtParse("x", nullptr, nullptr), 0);
  FormatRecorder empty;
  EXPECT_EQ(kzFmtParse("", &FormatRecorder::Routine, &empty), 1);
  EXPECT_TRUE(empty.pieces.empty());
}

// Walks are kept per format text: a changed text in the same buffer is walked
// anew, and a walk survives nested walks that push it out of the cache.
TEST(FormatParse, KeptWalksFollowTheText) {
  char format[8] = "%d";
  EXPECT_EQ(Fmt(format, 255), "255");
  // Same address, new text: a walk looked up by address alone would still print 255.
  std::strcpy(format, "%x");
  EXPECT_EQ(Fmt(format, 255), "ff");

  struct Nesting {
    std::vector<std::string> pieces;
    static int Routine(kzFmtPiece* p, void* self) {
      static_cast<Nesting*>(self)->pieces.push_back(kzFmtPieceText(p));
      for (int i = 0; i < 300; ++i) {
        std::string other = "x" + std::to_string(i) + "%d";
        FormatRecorder r;
        kzFmtParse(other.c_str(), &FormatRecorder::Routine, &r);
      }
      return 1;
    }
  } nesting;
  EXPECT_EQ(kzFmtParse("a%sb%dc", &Nesting::Routine, &nesting), 1);
  EXPECT_EQ(nesting.pieces, (std::vector<std::string>{"a", "%s", "b", "%d", "c"}));
}

// ---- kzFormat family ----

TEST(FormatStatic, GrowsAndKeepsArgumentsValid) {
  std::string big(3000, 'x');
  EXPECT_EQ(std::string(kzFormat("%s!", big.c_str())), big + "!");
  EXPECT_STREQ(kzFormat("%d", 5), "5");
  // An argument may be the previous result, also when the result must grow.
  const char* prev = kzFormat("%s", big.c_str());
  // prev points at the last result, so that text must stay readable until the 6000 characters of
  // the new one are written.
  EXPECT_EQ(std::string(kzFormat("%s%s", prev, prev)), big + big);
  EXPECT_STREQ(kzFormat("<%s>", kzFormat("%d", 42)), "<42>");
  EXPECT_EQ(kzFormat(nullptr), nullptr);

  char* dup = kzFormatDup("%s-%d", "a", 1);
  EXPECT_STREQ(dup, "a-1");
  // The caller owns the copy and releases it with qStringFree.
  qStringFree(dup);
  EXPECT_EQ(kzFormatDup(nullptr), nullptr);
}

// ---- 64-bit helpers ----

TEST(Int64, CvtInt64) {
  // The sign stands apart from the digits, so -255 is -ff unless KZ_CVT_UNSIGNED takes the bits as
  // they are. KZ_CVT_LEFT wins over KZ_CVT_ZERO. KZ_CVT_ALT prefixes even zero (0x0), unlike %#x,
  // and the prefix counts in the width: 0X0000FF has eight characters.
  const struct {
    int64_t value;
    int base, width, minDigits, flags;
    const char* text;
  } cases[] = {
      {255, 16, 0, 1, 0, "ff"},
      {-255, 16, 0, 1, 0, "-ff"},
      {-1, 16, 0, 1, KZ_CVT_UNSIGNED, "ffffffffffffffff"},
      {5, 10, 6, 1, KZ_CVT_ZERO | KZ_CVT_PLUS, "+00005"},
      {5, 10, 6, 1, KZ_CVT_LEFT | KZ_CVT_ZERO, "5     "},
      {5, 10, 4, 1, KZ_CVT_BLANK, "   5"},
      {0, 10, 0, 0, 0, ""},
      {0, 16, 0, 1, KZ_CVT_ALT, "0x0"},
      {255, 16, 8, 1, KZ_CVT_ALT | KZ_CVT_ZERO | KZ_CVT_UPPER, "0X0000FF"},
      {7, 2, 0, 4, 0, "0111"},
      {35, 36, 0, 1, 0, "z"},
      {INT64_MIN, 10, 0, 1, 0, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(kzCvtInt64(c.value, c.base, c.width, c.minDigits, c.flags), c.text) << c.value;
  }
  EXPECT_STREQ(kzCvtInt64Base(100, 8), "144");
  EXPECT_EQ(std::strlen(kzCvtInt64(1, 10, 500, 1, 0)), 500u);
  EXPECT_EQ(std::strlen(kzCvtInt64(1, 10, 0, 300, 0)), 300u);
}

TEST(Int64, StrToInt64) {
  // end is the offset of the first character not read. Base 0 takes the base from the prefix: 0x1F
  // is 31, 017 is 15, 12 is 12. Reading stops at a digit too large for the base (19 in base 8
  // gives 1), 0xg yields just its 0, and a plus sign is not accepted, leaving end at 0.
  const struct {
    const char* text;
    int base;
    int64_t value;
    int end;
  } cases[] = {
      {"  -42xyz", 10, -42, 5},
      {"0x1F", 0, 31, 4},
      {"0X1f", 16, 31, 4},
      {"1f", 16, 31, 2},
      {"017", 0, 15, 3},
      {"19", 8, 1, 1},
      {"+5", 10, 0, 0},
      {"zz", 36, 1295, 2},
      {"9223372036854775807", 10, INT64_MAX, 19},
      {"0xg", 16, 0, 1},
      {"", 10, 0, 0},
      {"12", 0, 12, 2},
  };
  for (const auto& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(kzStrToInt64(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.end) << c.text;
  }
  EXPECT_EQ(kzStrToInt64("77", nullptr, 8), 63);
}

TEST(Int64, Pow) {
  EXPECT_EQ(kzInt64Pow(2, 10), 1024);
  EXPECT_EQ(kzInt64Pow(10, 18), 1000000000000000000);
  // Exponents of 0 and below give 1.
  EXPECT_EQ(kzInt64Pow(3, 0), 1);
  EXPECT_EQ(kzInt64Pow(5, -1), 1);
  EXPECT_EQ(kzInt64Pow(-2, 3), -8);
  EXPECT_EQ(kzInt64Pow(2, 63), INT64_MIN);  // wraps
}

}  // namespace
