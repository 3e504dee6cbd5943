// Reports of the application's messages.
//
// Invariants:
// - The application catalogue holds one reference of its catalogue while it
//   is set; a failed opening leaves none set, and the next use tries again.
// - A missing application catalogue never ends the process: each report says
//   so on the error stream and goes on.

#include "runtime/jx.h"

#include <cstdio>
#include <string>

#include "runtime/kzreport.h"

namespace {

constexpr const char* kAppCatalogue = "lintara";

kzMsgFile* g_app = nullptr;
std::string g_app_name = kAppCatalogue;

// Opens the catalogue, swallowing the failure: null when it cannot be opened.
kzMsgFile* TryOpen(const char* name) {
  kzMsgFile* cat = nullptr;
  kzErrTrySwallow(KZ_ERR_ALL,
                  [&] { cat = kzMsgFileOpen(name, nullptr, nullptr, nullptr, nullptr); });
  return cat;
}

void SayUnableToOpen() {
  std::fprintf(stderr, "Unable to open message file %s\n", g_app_name.c_str());
  std::fflush(stderr);
}

// The application catalogue, or null after saying it cannot be opened.
kzMsgFile* Catalogue() {
  kzMsgFile* cat = get_msg_file();
  if (!cat) SayUnableToOpen();
  return cat;
}

void ReportVa(int number, int context, const char* location, va_list args) {
  kzMsgFile* cat = Catalogue();
  if (!cat) return;
  kzErrReportDefault(context, kzErrBuildVa(location, cat, number, args));
}

}  // namespace

kzMsgFile* get_msg_file(void) {
  if (g_app && kzMsgFileRefs(g_app) == 0) g_app = nullptr;  // closed at exit
  if (!g_app) g_app = TryOpen(g_app_name.c_str());
  return g_app;
}

kzMsgFile* jxOpenMsgFile(const char* name) {
  if (!name) return nullptr;
  g_app_name = name;
  kzMsgFile* cat = TryOpen(name);
  if (g_app && kzMsgFileRefs(g_app) > 0) kzMsgFileClose(g_app);
  g_app = cat;
  if (!cat) SayUnableToOpen();
  return cat;
}

void jxErrReport(int number, ...) {
  va_list args;
  va_start(args, number);
  ReportVa(number, 0, nullptr, args);
  va_end(args);
}

void jxErrReportLoc(int number, const char* location, ...) {
  va_list args;
  va_start(args, location);
  ReportVa(number, 0, location, args);
  va_end(args);
}

void jxErrReportStream(int number, int context, ...) {
  va_list args;
  va_start(args, context);
  ReportVa(number, context, nullptr, args);
  va_end(args);
}

void jxErrReportStreamLoc(int number, int context, const char* location, ...) {
  va_list args;
  va_start(args, location);
  ReportVa(number, context, location, args);
  va_end(args);
}

void jxErrReportErr(errorObject* error) { kzErrReportDefault(0, error); }

void jxErrReportWith(errorObject* error, int context) { kzErrReportDefault(context, error); }

const char* jxMsgBuild(int number, ...) {
  kzMsgFile* cat = Catalogue();
  va_list args;
  va_start(args, number);
  const char* text = kzMsgFormatVa(cat, number, args);
  va_end(args);
  return text;
}
