// Numbers of database texts read as atof reads them, without the locale.
#include "dbload/parse_number_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(ParseLeadingDouble, ReadsAsAtofDoesOutOfRangeIncluded) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string huge(400, '9');
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {" 3.25x", 3.25},
      {"+2", 2},
      {"+-2", 0},
      {"1e999", inf},
      {"-1e999", -inf},
      {"1e-999", 0},
      {"0." + std::string(400, '0') + "1", 0},
      {huge, inf},
      // The exponent after a second point belongs to no number.
      {huge + "..1e-99", inf},
      {"-" + huge + ".5.e-9", -inf},
      // Tiny or huge by where the first significant digit stands, the
      // exponent added.
      {"." + std::string(400, '0') + "5e00000", 0},
      {"." + std::string(400, '0') + "5e+800", inf},
      {huge + "e-50", inf},
      {huge + "e-800", 0},
      {"0.0" + huge + "e400", inf},
  };
  for (const Case& c : cases) EXPECT_EQ(Qrl::Pellan::ParseLeadingDouble(c.text.c_str()), c.value) << c.text;
}

}  // namespace
