// kzmsgc: compiles a message catalogue source into a binary catalogue.
//
//   kzmsgc <source> <output.kmb>
//
// Problems are printed as "<source>:<line>: <what>" and stop the compilation;
// a failed compilation removes the output and exits with status 1.
#include <cstdio>
#include <string>

#include "runtime/kzdufs.h"
#include "runtime/kzerr.h"
#include "runtime/kzmsg.h"
#include "runtime/zvfile.h"
#include "runtime/zvstream.h"

namespace {

// Supplies the text Report prints after the position; a code with no case of its own still gets
// "problem", so the result is never null and can go straight to %s.
const char* What(int code) {
  switch (code) {
    case -1:
      return "not a valid format, or an argument used with two types";
    case -2:
      return "missing source or output";
    case -3:
      return "cannot write the output";
    case -4:
      return "bad quoted text or message number";
    case -5:
      return "definition without the comment end";
    case -6:
      return "version is not major.minor.patch";
    case -7:
      return "argument positions leave a gap";
    case -8:
      return "message number defined twice";
    case -9:
      return "severity letter is not one of D, E, F, I, S, W, Z";
    default:
      return "problem";
  }
}

// Reaches Report through the untyped `user` pointer; `source` borrows the argv text and owns
// nothing.
struct Context {
  const char* source;
};

int Report(int code, int line, int number, const char*, void* user) {
  if (code >= 0) return 0;
  auto* ctx = static_cast<Context*>(user);
  if (number != 0) {
    std::fprintf(stderr, "%s:%d: message %d: %s\n", ctx->source, line, number, What(code));
  } else {
    std::fprintf(stderr, "%s:%d: %s\n", ctx->source, line, What(code));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kzmsgc <source> <output.kmb>\n");
    return 2;
  }
  FILE* source = zvFopen(static_cast<const char*>(argv[1]), "r");
  if (!source) {
    std::fprintf(stderr, "kzmsgc: cannot open %s\n", argv[1]);
    return 1;
  }
  kzDufsBID* out = kzDufsBFopen(argv[2], "w");
  if (!out) {
    std::fprintf(stderr, "kzmsgc: cannot create %s\n", argv[2]);
    // The source is already open here, so this early return has to close it.
    zvFclose(source);
    return 1;
  }
  Context ctx{argv[1]};
  int result = kzMsgCompile(source, out, Report, &ctx);
  zvFclose(source);
  // The close stands first in the condition so that it runs even after a failed compilation, whose
  // own code is then kept.
  if (kzDufsBClose(out) != 0 && result == 0) result = -3;
  if (result != 0) {
    zvFileRemove(argv[2], 3);
    return 1;
  }
  return 0;
}
