// Fuzzes the text readers of the object model. The first byte picks the
// reader; the rest is the text: symbol-file revision stamps, "LIB:NAME"
// splitting and merging, file-name composition, blank trimming, sheet names
// and NAME=VALUE attribute strings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/sheet_name.h"
#include "model/core/text.h"
#include "model/core/text_lines.h"
#include "model/names/lib_names.h"
#include "runtime/kzstr.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Without a NUL, find gives npos and substr keeps the whole text. Only the stamp reader below
  // gets the uncut bytes.
  const std::string input = raw.substr(0, raw.find('\0'));  // as a C string reads it
  switch (data[0] % 6) {
    case 0: {
      const std::string stamp = block::ReadRevisionStamp(raw);
      // A newline passes here only to fail the next check, so a stamp may hold no blank at all.
      for (char c : stamp) Check(!Blank(c) || c == '\n');
      Check(stamp.find('\n') == std::string::npos);
      break;
    }
    case 1: {
      // The split edits its argument in place, so it works on a copy. The copy's size() stays as
      // it was, hence the comparisons through c_str(). For "LIB:NAME", colon is 3, buf must then
      // read "NAME" and lib may have at most 3 characters.
      std::string buf = input;
      const size_t colon = input.find(':');
      const std::string lib = q_split_lib_comp(buf.data());
      if (colon == std::string::npos) {
        Check(lib.empty() && buf.c_str() == input);
      } else {
        Check(std::string(buf.c_str()) == input.substr(colon + 1));
        Check(lib.size() <= colon);
      }
      char* merged = q_merge_lib_comp(lib.c_str(), buf.c_str());
      Check(merged != nullptr);
      qStringFree(merged);
      break;
    }
    case 2: {
      char out[256];
      // Ten characters give a = 3 and b = 6, so the parts have 3, 3 and 4 characters.
      const size_t a = input.size() / 3, b = 2 * input.size() / 3;
      const std::string dir = input.substr(0, a), name = input.substr(a, b - a), ext = input.substr(b);
      if (qjMakeFileName(out, nullptr, dir.c_str(), name.c_str(), ext.c_str()) == 0) Check(std::strlen(out) <= 254);
      break;
    }
    case 3: {
      std::string s = input;
      // Once a call returns true, a second one on its result must return false, and some text must
      // remain.
      if (TrimBlanks(s)) Check(!TrimBlanks(s) && !s.empty());
      break;
    }
    case 4: {
      Qrl::SheetName name(input.c_str());
      Check(std::string(static_cast<const char*>(name)) == input);
      (void)name.__Number();
      break;
    }
    default: {
      text attr(OBJ_ATTRIBUTE);
      attr.SetValue(input.c_str());
      const size_t eq = input.find('=');
      // Texts holding the byte 0x1F are set but not compared. "A=B=C" splits at the first "=", so
      // GetString must give "A" and the combined text the whole input.
      if (input.find('\x1F') == std::string::npos) {
        Check(attr.GetString() == input.substr(0, eq));
        if (eq != std::string::npos) Check(attr.GetCombinedText(text::attOwn) == input);
      }
      break;
    }
  }
  return 0;
}
