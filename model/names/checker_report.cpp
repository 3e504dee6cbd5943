// Checker messages on standard output with their error and warning counts,
// and the resolution of names through bundle definitions and "&" parameters.
#include "model/names/checker_report.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/core/text.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/attribute.h"
#include "runtime/kzerr.h"
#include "runtime/kzmsg.h"

// Reports numbered checker messages and resolves names that may stand for other text.
// qReportCheckerMsg builds a message from the catalogue, counts it by severity, offers it to the
// comment sink and prints it. The ripper code reaches both halves through hooks installed during
// static initialization. resolve_it asks BundleOf first, which reads either the held copy or the
// host's project, and only then tries "&" attributes. Counts, sink, held bundles and gl_blockptr
// are process-wide state shared by all callers.
block* gl_blockptr = nullptr;

namespace {

int g_errors = 0;
int g_warnings = 0;
Qrl::Checker::CommentSink g_sink = nullptr;
// The bundle definitions held for a run, when held.
bool g_holding = false;
std::map<std::string, std::string> g_heldBundles;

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

// The bundle definition of the name, when the project has one.
const std::string* BundleOf(const char* name) {
  static std::string answer;
  if (g_holding) {
    // The result points into the held map, so it lasts until HoldBundleDefinitions clears that
    // map.
    auto it = g_heldBundles.find(name);
    return it == g_heldBundles.end() ? nullptr : &it->second;
  }
  Qrl::InterfacePtr<Qrl::IProjectData> project(Qrl::kIProjectData);
  if (!project) return nullptr;
  Qrl::BusContents* contents = project->GetBusContents();
  if (contents == nullptr) return nullptr;
  auto it = contents->GetMap().find(name);
  if (it == contents->GetMap().end()) return nullptr;
  // Copied into the static, so the returned pointer does not depend on the host's map; the next
  // bundle found this way overwrites it.
  answer = it->second;
  return &answer;
}

}  // namespace

void qReportCheckerMsg(int number, const block* b, const char* kind, const char* name, ...) {
  std::string location;
  if (b != nullptr) {
    location = b->GetName() != nullptr ? b->GetName() : "";
    location += '.';
    location += std::to_string(b->GetSheetId());
    if (kind != nullptr) {
      location += ' ';
      location += kind;
      location += ' ';
      location += name != nullptr ? name : "";
    }
  }
  va_list args;
  va_start(args, name);
  errorObject* error = kzErrBuildVa(b != nullptr ? location.c_str() : nullptr, get_msg_file(), number, args);
  va_end(args);
  const kzErrSev severity = kzErrGetSeverity(error);
  std::string message;
  // For block TOP, sheet 2, kind NET and name A the text starts "TOP.2 NET A: ".
  if (b != nullptr) message = location + ": ";
  message += kzErrText(error) != nullptr ? kzErrText(error) : "";
  kzErrRelease(error);

  if (severity == kzSevWarning) ++g_warnings;
  if (severity == kzSevError || severity == kzSevInternal) ++g_errors;
  // An internal error counts as an error above but is not passed to the sink.
  if (g_sink != nullptr && (severity == kzSevError || severity == kzSevWarning || severity == kzSevNote)) {
    g_sink(severity, message.c_str());
  }
  // A fatal message is neither counted nor sent to the sink, so under q_quiet it leaves no trace
  // here.
  if (severity == kzSevFatal && q_quiet != 0) return;
  std::printf("%s\n", message.c_str());
  std::fflush(stdout);
}

int qCheckerErrorCount(void) { return g_errors; }
int qCheckerWarningCount(void) { return g_warnings; }
void qCheckerResetCounts(void) { g_errors = g_warnings = 0; }

const char* resolve_it(const block* b, const char* name) {
  if (name == nullptr) return nullptr;
  // Bundles come first, so a bundle named "&X" hides an attribute "&X".
  if (const std::string* bundle = BundleOf(name)) return bundle->c_str();
  if (name[0] != '&') return name;
  // gl_blockptr replaces b entirely: when it is set but is no symbol, b is not tried and the name
  // comes back unchanged.
  const block* owner = gl_blockptr != nullptr ? gl_blockptr : b;
  if (owner == nullptr || owner->GetKind() != KIND_SYMBOL) return name;
  const text* t = q_get_attribute(const_cast<block*>(owner), name, nullptr);
  return t != nullptr ? t->GetAttValue().c_str() : name;
}

namespace Qrl::Checker {

void SetCommentSink(CommentSink sink) { g_sink = sink; }

void HoldBundleDefinitions(bool on) {
  g_heldBundles.clear();
  // Set before the project is asked: without a project the held map stays empty and lookups find
  // no bundle instead of asking the host again.
  g_holding = on;
  if (!on) return;
  Qrl::InterfacePtr<Qrl::IProjectData> project(Qrl::kIProjectData);
  if (!project) return;
  if (Qrl::BusContents* contents = project->GetBusContents()) g_heldBundles = contents->GetMap();
}

}  // namespace Qrl::Checker
