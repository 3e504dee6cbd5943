// Fuzzes the text form of transforms: any text either raises "Invalid xform"
// or gives a record whose printed form reads back to the same printed form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "geometry/xform_internal.h"
#include "runtime/kzerr.h"
#include "runtime/kzvalue.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Print(const Xform* t) {
  std::string out;
  t_to_text(t, [](void* user, const char* s) { *static_cast<std::string*>(user) += s; }, &out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));  // a text ends at its NUL

  Xform* t = nullptr;
  kzErrCatch frame(kzErrClassFailed);
  if (!frame.Run([&] { t = static_cast<Xform*>(kzTypeParse(&qvXformVT, text.c_str())); })) {
    Check(std::strncmp(kzErrText(kzErrCurrent.error), "Invalid xform: ", 15) == 0);
    frame.Swallow();
    return 0;
  }
  Check(t != nullptr && kzValueParsed == t);
  Check((t->flags & XF_ROTATION) < 512);
  int32_t x = 1 << 30, y = -(1 << 30);
  t_map_point(t, &x, &y);
  std::string printed = Print(t);
  Xform* back = t_from_text(printed.c_str());
  Check(Print(back) == printed);
  t_release(back);
  t_release(t);
  return 0;
}
