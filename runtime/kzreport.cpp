// Error reporting: layout of error chains, the console and console-less
// outputs, the default reporter and the per-program error log.
//
// Invariants:
// - A reporter owns the chain it is handed: afterwards no error is current and
//   the chain has been released (or the process has ended).
// - The log is written only while it is usable and logging is on; the first
//   successful open of a process removes the old file, so the first logged
//   error re-creates it. Status errors and the log's own warnings (1120) are
//   never logged, so a warning about the log cannot recurse into it.
// - The log name buffer holds a full path once an open succeeded; it is
//   allocated once and released by an exit clean-up.

#include "runtime/kzreport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/kzexit.h"
#include "runtime/kzfatal.h"
#include "runtime/kzformat.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"

namespace {

constexpr const char* kUserFormatted = "USER_FORMATTED";
constexpr const char* kLogSource = "kzErrLog";
constexpr int kLogWarning = 1120;
constexpr int kNoConsoleBuffer = 8096;  // bytes, the terminator included
constexpr int kPathBuffer = 256;

// ---- Output settings ----
int g_styles[4] = {kzErrStyleVerbose, kzErrStyleTerse, kzErrStyleTerse, kzErrStyleVerbose};
bool g_console_stdout = false;
// Actions of Status, Note, Warning and Error (stored only).
int g_actions[4] = {1, 1, 1, 1};
int g_keep_logfiles = 1;
std::string g_program = "unknown";

// ---- Reporter ----
kzErrReporterFn g_reporter = kzErrReportDefault;
kzErrLogFn g_log = kzErrLog;
kzErrUserCallbackFn g_user_callback = nullptr;

// ---- Error log ----
char* g_log_name = nullptr;  // tag "errorLogFilename"
std::FILE* g_log_stream = nullptr;
bool g_log_opened = false;
bool g_log_usable = true;
bool g_log_first_open = true;
bool g_logging = true;
bool g_logging_set = false;  // kzErrLogSetLogging acted once

std::FILE* ConsoleStream() { return g_console_stdout ? stdout : stderr; }

void WriteAll(std::FILE* stream, const char* text, size_t n) {
  if (n) std::fwrite(text, 1, n, stream);
  std::fflush(stream);
}

void AppendFormatted(std::string& out, const errorObject* e, int style) {
  if (e->source && std::strcmp(e->source, kUserFormatted) == 0) {
    if (e->text) out += e->text;
    return;
  }
  if (e->source) out += e->source;
  if (style == kzErrStyleTerse) {
    out += '-';
    out += kzErrSevLetter(e->severity);
    if (e->number != 0) {
      out += '-';
      out += std::to_string(e->number);
    }
  } else {
    out += ": ";
    out += kzErrSevName(e->severity);
    if (e->number != 0) {
      out += ' ';
      out += std::to_string(e->number);
    }
  }
  out += ": ";
  if (e->location && *e->location) {
    out += e->location;
    out += ": ";
  }
  if (e->text) out += e->text;
}

// Where text goes when the process has no console.
void OutputWithoutConsole(const char* text, bool foreground) {
  if (os::GetEnv("KZ_ERROR_CONSOLE")) {
    os::NewConsoleWrite(text);
  } else if (os::GetEnv("KZ_ERROR_IO")) {
    os::SendToWindow("I/O Window", 5700, text, std::strlen(text) + 1);
  } else {
    os::MessageBox(text, nullptr, foreground);
  }
}

// The text cut to the console-less buffer.
std::string CutForBuffer(const char* text) {
  size_t n = std::strlen(text);
  if (n > kNoConsoleBuffer - 1) n = kNoConsoleBuffer - 1;
  return std::string(text, n);
}

// Makes `error` the owner of the current chain and clears the current error.
// An error that the current chain already holds is reported with the whole
// chain, so that no error ahead of it is lost.
errorObject* TakeCurrent(errorObject* error) {
  errorObject* current = kzErrCurrent.error;
  kzErrCurrent.error = nullptr;
  if (!error) return current;
  if (current && current != error) {
    if (kzErrChainHolds(current, error)) return current;
    kzErrChain(error, current);
  }
  return error;
}

void Show(int context, errorObject* error) {
  if (error->severity == kzSevDisabled) return;
  if (g_user_callback) {
    g_user_callback(context, error);
  } else {
    kzErrOutput("%s\n", kzErrConsoleText(error));
  }
}

// ---- Error log ----

void FreeLogName(void*) {
  kzMemFree(g_log_name);
  g_log_name = nullptr;
}

char* LogNameBuffer() {
  if (!g_log_name) {
    g_log_name = static_cast<char*>(kzMemAlloc(kPathBuffer, "errorLogFilename"));
    g_log_name[0] = '\0';
    kzOnExit(FreeLogName, nullptr);
  }
  return g_log_name;
}

void LogWarning(const std::string& text) {
  kzErrReport(0, kzErrNew(nullptr, kLogSource, kLogWarning, kzSevWarning, text.c_str()));
}

// "<KZ_LOGDIR>\<program base name>.err"; falls back to "unknown" and then to
// "unknown.err" with warning 1120.
void BuildLogName(char* out) {
  const char* dir = os::GetEnv("KZ_LOGDIR");
  char base[kPathBuffer] = "";
  if (zvPathSplit(g_program.c_str(), nullptr, nullptr, base, nullptr) == 0 && base[0] &&
      zvPathCompose(out, nullptr, dir, base, "err") == 0) {
    return;
  }
  if (zvPathCompose(out, nullptr, dir, "unknown", "err") != 0) std::strcpy(out, "unknown.err");
  LogWarning(std::string("Error creating name for error log file, trying `") + out +
             "' instead (I was given KZ_LOGDIR=`" + (dir ? dir : "") + "' and program=`" +
             g_program + "').");
}

void CloseLogStream() {
  if (g_log_stream) zvFclose(g_log_stream);
  g_log_stream = nullptr;
}

// ---- Log reader ----

// Where the text of a continuation line ("  : more") starts, or npos.
size_t ContinuationText(const std::string& line) {
  size_t colon = line.find_first_not_of(" \t");
  if (colon == std::string::npos || line[colon] != ':') return std::string::npos;
  size_t text = line.find_first_not_of(' ', colon + 1);
  return text == std::string::npos ? line.size() : text;
}

// The parts of one log line, "[+]source: Severity[ number]: text". Found in
// one pass: a pattern match would step back over long runs of blanks.
struct LogLine {
  std::string source;
  std::string severity;
  int number = 0;
  std::string text;  // location and message
};

bool IsSeverityChar(char c) { return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool SplitLogLine(const char* line, LogLine& out) {
  const char* p = line;
  if (*p == '+' && p[1] != ':') ++p;  // "+: ..." is an entry of source "+"
  const char* colon = std::strchr(p, ':');
  if (!colon || colon == p) return false;
  out.source.assign(p, colon);
  // Severity: a run of letters and blanks after one blank at least.
  p = colon + 1;
  const char* sev = p;
  while (IsSeverityChar(*p)) ++p;
  if (*sev != ' ' || p - sev < 2) return false;
  const char* sev_end = p;
  while (*sev == ' ' && sev < sev_end) ++sev;
  while (sev_end > sev && sev_end[-1] == ' ') --sev_end;
  out.severity.assign(sev, sev_end);
  // Number (optional, kept within an int).
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) n = std::min<int64_t>(n * 10 + (*p - '0'), INT32_MAX);
  out.number = static_cast<int>(n);
  if (*p != ':' || p[1] != ' ') return false;
  // Text: not empty; the blanks before it go, but one blank that is all there is stays.
  p += 1;
  while (*p == ' ' && p[1] != '\0') ++p;
  if (*p == '\0') return false;
  if (*p == ' ' && p[-1] != ' ') return false;  // only one blank after ":" and nothing else
  out.text = p;
  return true;
}

// ---- Tracking and command libraries ----

void* g_track_lib = nullptr;
bool g_track_tried = false;
using TrackFn = int (*)(const char*);
TrackFn g_track_entry = nullptr;

void* g_cmd_lib = nullptr;
bool g_cmd_tried = false;
using ExecWaitFn = int (*)(const char*);
using TimedExecWaitFn = int (*)(const char*, int, int);

constexpr const char* kCommandLibrary = "kzew32.so";

// Loads the command library once; a failure shows a box with the caption.
void* CommandLibrary(const char* caption) {
  if (!g_cmd_tried) {
    g_cmd_tried = true;
    g_cmd_lib = os::LibraryOpen(kCommandLibrary);
    if (!g_cmd_lib) os::MessageBox("ERROR:  Could not load kzew32.dll!", caption, false);
  }
  return g_cmd_lib;
}

}  // namespace

// ---- Text layout ----

const char* kzErrFormat(const errorObject* chain, int style) {
  std::string out;
  for (const errorObject* e = chain; e; e = e->next) {
    if (e != chain) out += "\n+";
    AppendFormatted(out, e, style);
  }
  return kzStrConcatStatic(out.c_str(), nullptr);
}

const char* kzErrFormatFor(const errorObject* chain, int context) {
  int style = context >= 0 && context < 4 ? g_styles[context] : g_styles[0];
  return kzErrFormat(chain, style);
}

char* kzErrFormatForDup(const errorObject* chain, int context) {
  return kzStringDup(kzErrFormatFor(chain, context));
}

const char* kzErrConsoleText(const errorObject* chain) {
  return kzErrFormatFor(chain, kzErrCntxStderr);
}

void kzErrSetContextStyle(int context, int style) {
  if (context >= 0 && context < 3) g_styles[context] = style;
}

int kzErrGetContextStyle(int context) {
  return context >= 0 && context < 4 ? g_styles[context] : g_styles[0];
}

// ---- Output ----

int kzHasConsole(void) { return os::HasErrorConsole() ? 1 : 0; }

void kzErrOutput(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  const char* text = kzFormatVa(format, args);
  va_end(args);
  if (!text) return;
  if (kzHasConsole()) {
    WriteAll(ConsoleStream(), text, std::strlen(text));
  } else {
    OutputWithoutConsole(CutForBuffer(text).c_str(), false);
  }
}

void kzErrOutputText(const char* text) {
  if (!text) return;
  if (!kzHasConsole()) {
    OutputWithoutConsole(CutForBuffer(text).c_str(), true);
    return;
  }
  size_t n = std::strlen(text);
  std::fwrite(text, 1, n, stderr);
  WriteAll(stderr, "\n", n == 0 || text[n - 1] != '\n' ? 1 : 0);
}

void kzErrSetConsoleStdout(int useStdout) { g_console_stdout = useStdout != 0; }

int kzErrGetConsoleStdout(void) { return g_console_stdout ? 1 : 0; }

// ---- Reporting ----

void kzErrReport(int context, errorObject* error) { g_reporter(context, error); }

kzErrReporterFn kzErrSetReporter(kzErrReporterFn reporter) {
  kzErrReporterFn old = g_reporter;
  g_reporter = reporter ? reporter : kzErrReportDefault;
  return old;
}

void kzErrSetLogHook(kzErrLogFn log) { g_log = log ? log : kzErrLog; }

void kzErrSetUserCallback(kzErrUserCallbackFn callback) { g_user_callback = callback; }

kzErrUserCallbackFn kzErrGetUserCallback(void) { return g_user_callback; }

void kzErrReportDefault(int context, errorObject* error) {
  error = TakeCurrent(error);
  if (!error) return;
  g_log(error);
  if (error->severity == kzSevFatal || error->severity == kzSevInternal) kzErrFatalReport(error);
  Show(context, error);
  kzErrRelease(error);
}

void kzErrReportQuiet(int context, errorObject* error) {
  error = TakeCurrent(error);
  if (!error) return;
  g_log(error);
  Show(context, error);
  kzErrRelease(error);
}

void kzErrFatalReport(errorObject* error) {
  kzErrOutput("\n*** Fatal error encountered ***\n%s\n", kzErrConsoleText(error));
  kzFatal(0);
}

void kzErrReportText(const char* source, kzErrSev severity, const char* text) {
  kzErrReport(0, kzErrNew(nullptr, source, 0, severity, text));
}

void kzErrReportTextLoc(const char* location, const char* source, kzErrSev severity,
                        const char* text) {
  kzErrReport(0, kzErrNew(location, source, 0, severity, text));
}

void kzErrReportMsgVa(int context, const char* location, kzMsgFile* catalogue, int number,
                      va_list args) {
  kzErrReport(context, kzErrBuildVa(location, catalogue, number, args));
}

void kzErrReportMsg(int context, const char* location, kzMsgFile* catalogue, int number, ...) {
  va_list args;
  va_start(args, number);
  errorObject* e = kzErrBuildVa(location, catalogue, number, args);
  va_end(args);
  kzErrReport(context, e);
}

void kzErrReportDefaultText(const char* source, kzErrSev severity, const char* text) {
  kzErrReportDefault(0, kzErrNew(nullptr, source, 0, severity, text));
}

void kzErrReportDefaultMsgVa(int context, const char* location, kzMsgFile* catalogue, int number,
                             va_list args) {
  kzErrReportDefault(context, kzErrBuildVa(location, catalogue, number, args));
}

void kzErrReportDefaultMsg(int context, const char* location, kzMsgFile* catalogue, int number,
                           ...) {
  va_list args;
  va_start(args, number);
  errorObject* e = kzErrBuildVa(location, catalogue, number, args);
  va_end(args);
  kzErrReportDefault(context, e);
}

// ---- Error log ----

void kzErrLogOpen(void) {
  if (!((!g_log_opened && g_logging) || !g_log_usable)) return;
  g_log_opened = true;
  CloseLogStream();
  char* name = LogNameBuffer();
  BuildLogName(name);
  std::FILE* stream = zvFopen(name, "a");
  if (!stream) {
    g_log_usable = false;
    return;
  }
  g_log_usable = true;
  if (g_log_first_open) {
    // Every process starts a new log: the first logged error re-creates it.
    g_log_first_open = false;
    zvFclose(stream);
    zvFileRemove(name, 3);
  } else {
    g_log_stream = stream;
  }
  zvPathFullCached(name);
}

void kzErrLogClose(void) {
  CloseLogStream();
  g_log_opened = false;
}

void kzErrLog(errorObject* error) {
  if (!error || error->severity == kzSevStatus) return;
  if (!g_log_opened && g_logging) kzErrLogOpen();
  if (!g_log_usable || !g_logging || error->number == kLogWarning || !g_log_name) return;
  if (!g_log_stream) {
    g_log_stream = zvFopen(g_log_name, "a");
    if (!g_log_stream) {
      LogWarning(std::string("Can't re-open error log file `") + g_log_name + "'.");
      return;
    }
  }
  const char* text = kzErrFormatFor(error, kzErrCntxLogFile);
  std::fputs(text, g_log_stream);
  std::fputc('\n', g_log_stream);
  std::fflush(g_log_stream);
}

void kzErrLogSetLogging(int on) {
  bool value = on != 0;
  if (g_logging_set && value == g_logging) return;
  g_logging_set = true;
  g_logging = value;
  if (value) {
    kzErrLogOpen();
  } else {
    kzErrLogClose();
  }
}

int kzErrLogGetLogging(void) { return g_logging ? 1 : 0; }

const char* kzErrLogFilename(void) {
  return g_log_opened && g_log_usable && g_log_name ? g_log_name : nullptr;
}

void kzErrSetProgram(const char* name) { g_program = name ? name : "unknown"; }

void kzErrSetKeepLogfiles(int value) { g_keep_logfiles = value; }

void kzErrSetAction(int severity, int action) {
  switch (severity) {
    case kzSevStatus:
      g_actions[0] = action;
      break;
    case kzSevNote:
      g_actions[1] = action;
      break;
    case kzSevWarning:
      g_actions[2] = action;
      break;
    case kzSevError:
      g_actions[3] = action;
      break;
    default:
      break;
  }
}

int kzErrGetKeepLogfiles(void) { return g_keep_logfiles; }

int kzErrGetAction(int severity) {
  switch (severity) {
    case kzSevStatus:
      return g_actions[0];
    case kzSevNote:
      return g_actions[1];
    case kzSevWarning:
      return g_actions[2];
    case kzSevError:
      return g_actions[3];
    default:
      return -1;
  }
}

// ---- Log reader ----

errorObject* kzErrLogParseLine(const char* line) {
  LogLine parts;
  if (!line || !SplitLogLine(line, parts)) return nullptr;
  std::string location;
  const char* rest = parts.text.c_str();
  size_t split = parts.text.find(": ");
  if (split != std::string::npos) {
    location = parts.text.substr(0, split);
    rest += split + 2;
    while (*rest == ' ') ++rest;
  }
  return kzErrNew(location.empty() ? nullptr : location.c_str(), parts.source.c_str(), parts.number,
                  kzErrSevFromName(parts.severity.c_str()), rest);
}

int kzErrLogRead(FILE* stream, kzErrLogReadFn routine, void* user) {
  if (!stream || !routine) return 1;
  // The chain being read, its last error and that error's continuation lines
  // not yet added: each is added once, so a long entry costs linear time.
  errorObject* chain = nullptr;
  errorObject* last = nullptr;
  std::string more;
  bool has_more = false;
  auto finish_last = [&] {
    if (has_more) kzErrAppendText(last, more.c_str());
    more.clear();
    has_more = false;
  };
  auto hand_over = [&]() -> bool {
    if (!chain) return true;
    finish_last();
    errorObject* c = chain;
    chain = last = nullptr;
    return routine(c, user) != 0;
  };
  while (const char* raw = zvReadLine(stream)) {
    std::string line(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    size_t start = chain ? ContinuationText(line) : std::string::npos;
    if (start != std::string::npos) {
      if (has_more) more += '\n';
      more.append(line, start, std::string::npos);
      has_more = true;
      continue;
    }
    errorObject* e = kzErrLogParseLine(line.c_str());
    if (e && line[0] == '+' && chain) {
      finish_last();
      last->next = e;
      last = e;
      continue;
    }
    if (!hand_over()) {
      kzErrRelease(e);
      return 0;
    }
    chain = last = e;  // null for a line that is no entry: the chain has ended
  }
  return hand_over() ? 1 : 0;
}

// ---- Error tracking and external commands ----

void kzErrSetTrackCallback(void) { kzErrSetUserCallback(kzErrTrackCallback); }

int kzErrTrackCallback(int flag, errorObject* error) {
  if (flag == 0) {
    kzErrOutputText(kzErrFormatFor(error, kzErrCntxAlertBox));
    return 0;
  }
  if (!g_track_lib && !g_track_tried) {
    g_track_tried = true;
    std::string name = std::string("nvo") + std::to_string(70) + ".so";
    g_track_lib = os::LibraryOpen(name.c_str());
    if (!g_track_lib) {
      os::MessageBox(("ERROR:  Could not load " + name + "!").c_str(), "Trouble", false);
    } else {
      g_track_entry =
          reinterpret_cast<TrackFn>(os::LibrarySymbol(g_track_lib, "xjOfficeTrackErrors"));
    }
  }
  if (!g_track_entry) return 0;
  return g_track_entry(kzErrFormatFor(error, kzErrCntxAlertBox));
}

int kzExecWait(const char* command) {
  if (!command) return -1;
  if (os::GetSystemVersion().platform_id == 2) return os::RunCommand(command);
  void* lib = CommandLibrary("Trouble");
  if (!lib) return -1;
  auto entry = reinterpret_cast<ExecWaitFn>(os::LibrarySymbol(lib, "ExecWait"));
  return entry ? entry(command) : -1;
}

int kzTimedExecWait(const char* command, int a, int b) {
  if (!command) return -1;
  void* lib = CommandLibrary("Oh oh");
  if (!lib) return -1;
  auto entry = reinterpret_cast<TimedExecWaitFn>(os::LibrarySymbol(lib, "TimedExecWait"));
  if (!entry) {
    os::MessageBox("ERROR:  Could not load find TimedExecWait!", "Trouble", false);
    return -1;
  }
  return entry(command, a, b);
}
