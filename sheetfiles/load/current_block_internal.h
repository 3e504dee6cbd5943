// The printing of application messages shared by the reader's messages and
// qjPrintMsg.
#pragma once

#include <cstdarg>

namespace Qrl::SheetFiles {

// Message `number` of the application catalogue formatted with the arguments
// and printed with a line end on standard output; the characters printed.
int PrintMessageVa(int number, va_list args);

}  // namespace Qrl::SheetFiles
