// Inside the printf engine: where it takes its arguments from, so that a
// caller other than a va_list (tests, fuzzing) can answer by argument kind.
#pragma once

#include <cstdint>
#include <vector>

// The argument kinds the engine fetches; each call takes the next argument.
class kzFmtArgs {
 public:
  virtual ~kzFmtArgs() = default;
  virtual int Int() = 0;          // d i o u x X c, h forms, "*" widths
  virtual long Long() = 0;        // l forms
  virtual double Double() = 0;    // e E f g G
  virtual int64_t Int64() = 0;    // L forms
  virtual void* Pointer() = 0;    // s (a text or null), p, and the targets of n hn ln
};

// kzSprintf with arguments from `args`.
int kzSprintfArgs(char* buf, int len, int* needed, const char* format, kzFmtArgs& args);

// The argument types a format takes, by position (index 0 is position 1): the
// kzFmtArgType codes without the width and precision bits, kzFmtArgInt for a
// width or precision argument. kGap: a positional format leaves a position
// unused; kBad: a malformed format, or one position used with two types;
// kCount: a well-formed format that stores a count (%hn, %ln), which no text
// from outside may do.
enum class kzFmtArgCheck { kOk, kBad, kGap, kCount };
kzFmtArgCheck kzFmtArgList(const char* format, std::vector<int>& types);
