// Text form of a transform: "[a b c d] [tx ty] rot=R scale=S mirror=M".
// Reading follows the standard scanning rules of its format, independently of
// the process locale: blanks in the format match any white space, literals
// match exactly, and numbers skip leading white space.
#include <charconv>
#include <cstring>
#include <string>

#include "geometry/xform_internal.h"
#include "runtime/kzerr.h"
#include "runtime/kzformat.h"
#include "runtime/kzvalue.h"

namespace {

constexpr const char* kPrintFormat = "[%f %f %f %f] [%ld %ld] rot=%d scale=%f mirror=%d";
constexpr const char* kScanFormat = "[%lf %lf %lf %lf] [%ld %ld] rot=%d scale=%lf mirror=%d";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal floating-point number at s (after white space); null when
// there is none or it lies beyond the double range. A leading "+" is accepted
// as scanning does.
const char* ScanDouble(const char* s, double* out) {
  while (IsSpace(*s)) ++s;
  const char* start = s;
  if (*s == '+' || *s == '-') ++s;
  const char* digits = s;
  while (IsDigit(*s)) ++s;
  bool any = s != digits;
  if (*s == '.') {
    ++s;
    const char* frac = s;
    while (IsDigit(*s)) ++s;
    any = any || s != frac;
  }
  if (!any) return nullptr;
  if (*s == 'e' || *s == 'E') {
    const char* e = s + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      s = e;
    }
  }
  std::string text(start, s);
  if (text[0] == '+') text.erase(0, 1);
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc()) return nullptr;  // beyond the double range
  *out = v;
  return s;
}

// Reads a decimal integer; values beyond 32 bits saturate as the 32-bit
// conversion of the original platform does.
const char* ScanInt(const char* s, int32_t* out) {
  while (IsSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (!IsDigit(*s)) return nullptr;
  int64_t v = 0;
  for (; IsDigit(*s); ++s) {
    if (v <= INT32_MAX) v = v * 10 + (*s - '0');
  }
  if (negative) v = -v;
  *out = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
  return s;
}

// Scans text against kScanFormat; returns the number of fields read.
int ScanFields(const char* text, double dbl[5], int32_t ints[4]) {
  int nd = 0, ni = 0, fields = 0;
  const char* s = text;
  for (const char* f = kScanFormat; *f != '\0';) {
    if (IsSpace(*f)) {
      while (IsSpace(*s)) ++s;
      ++f;
    } else if (*f == '%') {
      bool isDouble = f[1] == 'l' && f[2] == 'f';
      f += (f[1] == 'l') ? 3 : 2;
      const char* next = isDouble ? ScanDouble(s, &dbl[nd]) : ScanInt(s, &ints[ni]);
      if (next == nullptr) break;
      isDouble ? ++nd : ++ni;
      ++fields;
      s = next;
    } else {
      if (*s != *f) break;
      ++s;
      ++f;
    }
  }
  return fields;
}

}  // namespace

void t_to_text(const Xform* t, void (*callback)(void* user, const char* text), void* user) {
  const char* text = kzFormat(kPrintFormat, t->a, t->b, t->c, t->d, static_cast<long>(t->tx),
                             static_cast<long>(t->ty), t_get_degrees(t), t->scale,
                             t_get_mirror(t));
  callback(user, text);
}

Xform* t_from_text(const char* text) {
  double dbl[5] = {};
  int32_t ints[4] = {};
  if (text == nullptr || ScanFields(text, dbl, ints) < 9) {
    std::string message = std::string("Invalid xform: ") + (text ? text : "");
    kzErrRaiseText(kzErrClassFailed, "kzcore", kzSevError, message.c_str());
  }
  Xform* t = t_alloc();
  t->a = dbl[0];
  t->b = dbl[1];
  t->c = dbl[2];
  t->d = dbl[3];
  t->tx = ints[0];
  t->ty = ints[1];
  t->scale = dbl[4];
  uint32_t rot = static_cast<uint32_t>(ints[2]) & XF_ROTATION;  // modulo 512
  t->flags &= ~XF_SHAPE;
  t->flags |= rot;
  if (rot % 90 == 0) t->flags |= XF_RIGHT_ANGLE;
  if (ints[3] & 1) t->flags |= XF_MIRROR;
  if (t_is_translation_only(t)) t->flags |= XF_TRANSLATE;
  kzValueParsed = t;
  return t;
}

// ---- The typed value ----

namespace {

void PrintXform(const void* value, kzValueOutFn out, void* context) {
  t_to_text(static_cast<const Xform*>(value), out, context);
}
void* CopyXform(void* value) { return t_add_ref(static_cast<Xform*>(value)); }
void FreeXform(void* value) { t_release(static_cast<Xform*>(value)); }
void* ParseXform(const char* text) { return t_from_text(text); }

kzObjectRoutines g_xformRoutines = {PrintXform, CopyXform, FreeXform, ParseXform};

}  // namespace

// A static type: its reference count is never driven to zero.
kzValueType qvXformVT = {"qvXformVT", &kzValueOpsObject, &g_xformRoutines, 0x40000000};
