// Inside the printf engine: where it takes its arguments from, so that a
// caller other than a va_list (tests, fuzzing) can answer by argument kind.
#pragma once

#include <cstdint>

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
