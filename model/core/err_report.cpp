// Messages of the name and attribute checks. The text comes from the
// application catalogue; a missing catalogue gives the runtime's internal text.
#include "model/core/err_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/kzmsg.h"

int qErrReport(int number, ...) {
  va_list args;
  va_start(args, number);
  const char* text = kzMsgFormatVa(get_msg_file(), number, args);
  va_end(args);
  if (text == nullptr) text = "";
  const int n = std::printf("%s\n", text);
  std::fflush(stdout);
  return n;
}
