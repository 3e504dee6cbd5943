// Trigonometry of whole degrees from an exact table, and rounding helpers.
// Shared by the transforms, the arcs and the stroke text.
#pragma once

#include <cstdint>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Cosine of a whole-degree angle (any int); exact table values, so
// kzCosDeg(60) is 0.5 and kzCosDeg(90) is 0.0.
double kzCosDeg(int degrees);
// Sine of a whole-degree angle: kzCosDeg(degrees - 90).
double kzSinDeg(int degrees);
// Nearest integer, halves to the even neighbour (2.5 -> 2, -2.5 -> -2).
// NaN gives 0; values beyond the 64-bit range saturate.
int64_t kzRoundEven(double x);
// x rounded to n decimals, halves away from zero.
double kzRoundTo(double x, int n);
// Square root from a table start and Newton steps; 0 for negative input.
double kzSqrtFast(double x);

LINTARA_C_END
