// Checker messages on standard output with their error and warning counts,
// and the resolution of "&" names against symbol attributes.
#include "model/names/checker_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "model/core/block.h"
#include "model/core/text.h"
#include "model/rippers/ripper_functions.h"
#include "runtime/kzmsg.h"

namespace {

int g_errors = 0;
int g_warnings = 0;

// The severity letter of the raw catalogue text ("[E]..."), 0 when none.
void* SeverityOf(void* user, const char* raw) {
  auto* letter = static_cast<char*>(user);
  if (raw != nullptr && raw[0] == '[' && raw[1] != '\0' && raw[2] == ']') *letter = raw[1];
  return nullptr;
}

// The ripper functions report and resolve through these.
[[maybe_unused]] const bool g_ripperHooksInstalled = [] {
  RipperCheckerHooks hooks;
  hooks.resolve = [](block* b, const char* name) { return resolve_it(b, name); };
  hooks.reportAlias = [](const char* second, const char* first) {
    qReportCheckerMsg(5263, nullptr, nullptr, nullptr, second, first);
  };
  hooks.reportUnknownLabel = [] { qReportCheckerMsg(5209, nullptr, nullptr, nullptr); };
  hooks.reportBadBusLabel = [](const char* label, double x, double y) {
    qReportCheckerMsg(5229, nullptr, nullptr, nullptr, label, x, y);
  };
  SetRipperCheckerHooks(hooks);
  return true;
}();

}  // namespace

void qReportCheckerMsg(int number, const block* b, const char* where, const char* what, ...) {
  kzMsgFile* catalogue = get_msg_file();
  char severity = 0;
  if (catalogue != nullptr) kzMsgText(catalogue, number, &SeverityOf, &severity);
  if (severity == 'E' || severity == 'F') ++g_errors;
  if (severity == 'W') ++g_warnings;
  std::string line;
  if (b != nullptr) {
    line += b->GetName() != nullptr ? b->GetName() : "";
    line += '.';
    line += std::to_string(b->GetSheetId());
    line += ": ";
  }
  if (where != nullptr && *where != '\0') {
    line += where;
    line += ' ';
  }
  if (what != nullptr && *what != '\0') {
    line += what;
    line += ": ";
  }
  va_list args;
  va_start(args, what);
  const char* text = catalogue != nullptr ? kzMsgFormatVa(catalogue, number, args) : nullptr;
  va_end(args);
  line += text != nullptr ? text : "";
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int qCheckerErrorCount(void) { return g_errors; }
int qCheckerWarningCount(void) { return g_warnings; }
void qCheckerResetCounts(void) { g_errors = g_warnings = 0; }

const char* resolve_it(const block* b, const char* name) {
  if (name == nullptr) return nullptr;
  if (name[0] != '&' || b == nullptr || b->GetKind() != KIND_SYMBOL) return name;
  const std::string wanted = name + 1;
  for (const object* o : b->GetObjects()) {
    if (o == nullptr) break;
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    const auto* t = static_cast<const text*>(o);
    if (t->GetOwner() == nullptr && t->GetString() == wanted) return t->GetAttValue().c_str();
  }
  return name;
}
