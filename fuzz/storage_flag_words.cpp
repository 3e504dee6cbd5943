// Fuzzes the flag-word, mode and lock-test texts of the storage manager. The
// input is read as flag texts, and its first bytes as words: every word must
// print and read back as itself (one existence bit reads back as both), and
// every parsed text must print and read back to the same word.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/core/flag_words.h"
#include "storage/core/records.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

uint32_t WithBothExistenceBits(uint32_t word) {
  return (word & ozmFlagEXISTS) ? word | ozmFlagEXISTS : word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::strlen(text.c_str()));

  const uint32_t obj = ozmObjFlagsFromText(text.c_str());
  Check(ozmObjFlagsFromText(ozmObjFlagText(obj)) == WithBothExistenceBits(obj));
  const uint32_t cls = ozmClassFlagsFromText(text.c_str());
  Check((cls & 0x800000u) == 0 && ozmClassFlagsFromText(ozmClassFlagText(cls)) == cls);
  const int test = ozmLockTestFromText(text.c_str());
  Check(test >= 0 && test <= ozmLockTestALL);
  Check(ozmLockTestFromText(ozmLockTestText(test)) == test);
  ozmTypeFromText(text.c_str());
  ozmPhysTypeFromText(text.c_str());

  uint32_t word = 0;
  if (size > 0) std::memcpy(&word, data, size < sizeof word ? size : sizeof word);
  Check(ozmObjFlagsFromText(ozmObjFlagText(word)) == WithBothExistenceBits(word));
  Check(ozmClassFlagsFromText(ozmClassFlagText(word)) == (word & ~0x800000u));
  const std::string mode = ozmModeText(word);
  Check((word == 0) == (mode == "NONE"));
  // Every name in a mode text stands for bits that are set.
  if (mode.find("APPEND") != std::string::npos) Check((word & ozmModeAPPEND) == ozmModeAPPEND);
  if (mode.find("RW_CREATE") != std::string::npos) Check((word & 0xBu) == 0xBu);
  if (mode.find("smIGNORE") != std::string::npos) Check((word & 0x80000000u) != 0);
  if ((word & 31u) != 0 && (word & 31u) != 31u)
    Check(ozmLockTestFromText(ozmLockTestText(static_cast<int>(word & 31u))) ==
          static_cast<int>(word & 31u));
  return 0;
}
