// Fuzzes the printf engine with format texts from the input and arguments that
// answer every kind the engine asks for (texts and count targets point into a
// scratch record), so any format can run safely. Malformed formats raise 1600
// and are swallowed. A cut output must be the start of the whole one, always
// terminated, never past its buffer, with the same needed size.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzformat.h"
#include "runtime/kzformat_internal.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Answers by kind, cycling through a few telling values.
class FixedArgs final : public kzFmtArgs {
 public:
  int Int() override {
    static const int v[] = {42, -1, 0, INT32_MIN, 'x', 7};
    return v[n_++ % 6];
  }
  long Long() override {
    static const long v[] = {0x100000005L, -1L, 0L};
    return v[n_++ % 3];
  }
  double Double() override {
    static const double v[] = {2540000.0, -0.0, 1e300, 4.9e-324, NAN, -INFINITY, 0.1};
    return v[n_++ % 7];
  }
  int64_t Int64() override {
    static const int64_t v[] = {INT64_MIN, 255, 0, -7};
    return v[n_++ % 4];
  }
  void* Pointer() override { return n_++ % 5 == 4 ? nullptr : scratch_; }

  void Reset() {
    n_ = 0;
    std::memset(scratch_, 0, sizeof scratch_);
    std::memcpy(scratch_, "text", 5);
  }

 private:
  unsigned n_ = 0;
  alignas(8) char scratch_[32];  // a text, and room for any count target
};

struct Result {
  int rc = 0;
  int needed = 0;
  bool raised = false;
};

Result Run(const char* format, char* buf, int len, FixedArgs& args) {
  Result r;
  args.Reset();
  r.raised = !kzErrTrySwallow(kzErrClassFailed, [&] { r.rc = kzSprintfArgs(buf, len, &r.needed, format, args); });
  return r;
}

int CountPieces(kzFmtPiece*, void* user) {
  ++*static_cast<int*>(user);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string format(reinterpret_cast<const char*>(data), size);
  format.resize(std::strlen(format.c_str()));
  FixedArgs args;

  static char whole[1 << 16];
  Result full = Run(format.c_str(), whole, sizeof whole, args);
  char cut[24];
  std::memset(cut, '#', sizeof cut);
  Result small = Run(format.c_str(), cut, 16, args);

  Check(full.raised == small.raised);
  if (!full.raised) {
    Check(full.rc == 0 || full.rc == -1);
    Check(full.needed >= 1 && small.needed == full.needed);
    Check(std::strlen(cut) < 16 && cut[16] == '#');
    Check(small.rc == (full.needed > 16 ? -1 : 0));
    if (full.rc == 0) {
      Check(static_cast<size_t>(full.needed) == std::strlen(whole) + 1);
      Check(std::strncmp(cut, whole, 15) == 0);
    }
  }

  int pieces = 0;
  kzFmtParse(format.c_str(), CountPieces, &pieces);

  const char* end = nullptr;
  int64_t v = kzStrToInt64(format.c_str(), &end, size ? data[0] % 40 : 10);
  Check(end >= format.c_str() && end <= format.c_str() + format.size());
  Check(kzCvtInt64(v, size > 1 ? data[1] % 40 : 10, 0, 1, size > 2 ? data[2] << 4 : 0) != nullptr);
  return 0;
}
