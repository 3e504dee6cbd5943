// Fuzzes the text conversions: the engineering-number readers, the number
// formatters, logic values and escapes. The reader must stay inside the text,
// 17-digit scientific texts must read back exactly, and escaped texts must
// parse back into what was printed.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/kzcvt.h"
#include "runtime/kzerr.h"
#include "runtime/kzstrbuf.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kUnits[] = {nullptr, "volts", "seconds", "hz", "farads", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int selector = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* s = text.c_str();
  const char* end = s + std::strlen(s);

  const char* stop = nullptr;
  const double value = kzStrToDoubleEng(s, &stop);
  Check(stop >= s && stop <= end);
  Check(!std::isnan(value));
  const double unitValue =
      kzStrToDoubleUnit(s, &stop, selector % 13 - 1, kUnits[selector % 6]);
  Check(stop >= s && stop <= end && !std::isnan(unitValue));

  // Formatting never overruns and scientific texts of 17 digits read back.
  for (int mode = 0; mode < 4; ++mode) {
    const char* t = kzCvtDtostr(value, mode, selector % 20, 0);
    Check(std::strlen(t) < 128);
  }
  if (std::isfinite(value)) {
    const char* t = kzCvtDtostr(value, 1, 17, 0);
    Check(kzStrToDoubleEng(t, nullptr) == value);
  }
  kzStrBuf* buf = kzStrBufNew(0);
  kzCvtDtostrBuf(buf, value, selector % 45 - 2, selector % 12 - 1, selector >> 4);
  kzStrBufFree(buf);

  // Logic values: outputs sized as the header asks.
  std::string out(4 * text.size() + 64, '\0');
  kzRadixToBits(s, out.data());
  kzBitsToHex(s, out.data(), selector & 1);
  kzBitsToOct(s, out.data(), selector & 1);
  if (text.size() < 4096) kzBitsToDec(s, out.data(), selector & 1);
  kzHexToInt(s, &stop);
  Check(stop >= s && stop <= end);

  // Escapes: bounded parsing stays inside its buffer; printing round-trips.
  char small[16];
  const int bound = selector % 17;
  const char* after = kzEscParse(s, small, bound, (selector & 2) ? '"' : 0, (selector & 4) ? '\'' : 0);
  Check(after == nullptr || (after >= s && after <= end));
  if (bound > 0) Check(std::strlen(small) < static_cast<size_t>(bound));
  kzStrBuf* printed = kzEscPrintBuf(s);
  kzStrBuf* parsed = kzEscParseBuf(kzStrBufText(printed));
  Check(text.substr(0, std::strlen(s)) == kzStrBufText(parsed));
  kzEscPrint(s, small, bound);
  kzStrBufFree(printed);
  kzStrBufFree(parsed);

  // A prefix that is not one raises an error; nothing else may escape.
  kzErrTrySwallow(kzErrClassFailed, [&] { kzEngPrefixIndex(s); });
  return 0;
}
