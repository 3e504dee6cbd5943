/*
 * Drives the error-reporting runtime end to end and compares the exact text that reaches the
 * console, the log file, message boxes and callbacks. An error or chain is built, handed to a
 * report or format call, and the captured stream or the log read from disk is checked against
 * literal output. The fixture points the log at a temporary directory and undoes hooks, callback
 * and current chain afterwards. Settings such as styles, logging and the program name are
 * process-wide, so tests that change them in the fixture first move to a fresh process. The later
 * tests parse logs back, read preferences from a command line and check process exits.
 */
#include "runtime/kzreport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/kzfatal.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"
#include "runtime/zvstream.h"
#include "support/engine_path.h"
#include "support/file_text.h"
#include "support/fresh_process.h"

namespace fs = std::filesystem;

namespace {

// Puts the location last so that it can be left out, whereas kzErrNew wants it first. The caller
// owns the result until it passes it to a report call or releases it.
errorObject* Err(const char* source, kzErrSev sev, int number, const char* text,
                 const char* location = nullptr) {
  return kzErrNew(location, source, number, sev, text);
}

using test_support::ReadFile;

// Each test needs a process of its own (the reporting settings are process-
// wide, some decided once): the log goes to a fresh directory
// named by KZ_LOGDIR, under the program name "prog".
class KzReport : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place, so templ holds the real directory name only after the
  // call. The directory and program name must be set before anything is logged, since the log path
  // is derived from both.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kzreportXXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    os::SetEnv("KZ_LOGDIR", dir_.c_str());
    kzErrSetProgram("/usr/bin/prog");
  }
  // The log is closed before its directory is removed. The current chain is released and then
  // reset to null, so that no later report can pick up a freed error. The error_code overload
  // makes a failed removal harmless to the test result instead of throwing.
  void TearDown() override {
    kzErrLogClose();
    os::SetUiHooks(nullptr);
    kzErrSetUserCallback(nullptr);
    kzErrRelease(kzErrCurrent.error);
    kzErrCurrent = {nullptr, 0};
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string LogPath() const { return dir_ + "/prog.err"; }
  std::string Log() const { return ReadFile(LogPath()); }

  std::string dir_;
};

// Records what goes where when the process has no console.
struct Ui {
  // The hooks are plain function pointers with no user data, so what they record has to live in
  // static members.
  static inline std::vector<std::string> console, window, boxes;
  static inline bool has_window = false;
  static bool NoConsole() { return false; }
  static void NewConsole(const char* text) { console.push_back(text); }
  // Returning false tells the runtime that the text was not taken. The size counts the terminating
  // NUL, which is why the last byte is checked before the data is used as a C string.
  static bool Window(const char* title, uint32_t id, const void* data, size_t size) {
    if (!has_window) return false;
    EXPECT_STREQ(title, "I/O Window");
    EXPECT_EQ(id, 5700u);
    const char* text = static_cast<const char*>(data);
    EXPECT_EQ(text[size - 1], '\0');
    window.push_back(text);
    return true;
  }
  // Folds one call into a string that can be compared whole: caption, text, then a marker for
  // foreground boxes. A null caption becomes "-", so the text "front" shown in the foreground is
  // stored as "-|front|front".
  static void Box(const char* text, const char* caption, bool foreground) {
    boxes.push_back(std::string(caption ? caption : "-") + "|" + text +
                    (foreground ? "|front" : ""));
  }
  // The records are static and would carry over from an earlier use, so they are emptied before
  // the hooks go in. Tests that want a window set has_window afterwards, because it is reset here.
  static void Install() {
    console.clear(), window.clear(), boxes.clear();
    has_window = false;
    os::UiHooks hooks{NoConsole, NewConsole, Window, Box};
    os::SetUiHooks(&hooks);
  }
};

}  // namespace

TEST(KzErrFormat, TerseAndVerboseLayouts) {
  // The first argument becomes the head of the chain. Entries behind it are printed on their own
  // line with a leading "+", and releasing the head releases them too.
  errorObject* chain = kzErrChain(Err("kzlib", kzSevError, 1001, "first"),
                                  Err("kzlib", kzSevWarning, 1004, "second"));
  EXPECT_STREQ(kzErrFormat(chain, kzErrStyleTerse), "kzlib-E-1001: first\n+kzlib-W-1004: second");
  EXPECT_STREQ(kzErrFormat(chain, kzErrStyleVerbose),
               "kzlib: Error 1001: first\n+kzlib: Warning 1004: second");
  kzErrRelease(chain);

  // The rows cover the parts that drop out. Number 0 disappears with its separator, giving "app-I"
  // rather than "app-I-0"; an empty location counts as none; a null source or text prints as
  // nothing. The source USER_FORMATTED suppresses source, severity, number and location alike,
  // leaving the bare text.
  const struct {
    errorObject* e;
    const char* terse;
    const char* verbose;
  } table[] = {
      {Err("app", kzSevNote, 0, "plain"), "app-I: plain", "app: Note: plain"},
      {Err("app", kzSevInternal, 0, "t", "a.c, line 3"), "app-Z: a.c, line 3: t",
       "app: Internal Error: a.c, line 3: t"},
      {Err("app", kzSevStatus, 0, "t", ""), "app-S: t", "app: Status: t"},
      {Err("USER_FORMATTED", kzSevError, 12, "as is", "loc"), "as is", "as is"},
      {Err(nullptr, kzSevDisabled, 0, nullptr), "-D: ", ": Disabled: "},
  };
  for (const auto& row : table) {
    EXPECT_STREQ(kzErrFormat(row.e, kzErrStyleTerse), row.terse);
    EXPECT_STREQ(kzErrFormat(row.e, kzErrStyleVerbose), row.verbose);
    kzErrRelease(row.e);
  }
  // A null chain formats to an empty string, not to a null pointer, so callers can print the
  // result directly.
  EXPECT_STREQ(kzErrFormat(nullptr, kzErrStyleVerbose), "");
}

TEST(KzErrFormat, ContextsHaveTheirStyles) {
  // This test has no process of its own, so the style it changes is remembered here and put back
  // at the end. Otherwise later tests in the same process would see terse console text.
  const int stderr_style = kzErrGetContextStyle(kzErrCntxStderr);
  errorObject* e = Err("app", kzSevWarning, 5, "w");
  EXPECT_STREQ(kzErrConsoleText(e), "app: Warning 5: w");
  EXPECT_STREQ(kzErrFormatFor(e, kzErrCntxStatusLine), "app-W-5: w");
  EXPECT_STREQ(kzErrFormatFor(e, kzErrCntxAlertBox), "app-W-5: w");
  EXPECT_STREQ(kzErrFormatFor(e, kzErrCntxLogFile), "app: Warning 5: w");
  // A context number outside the known ones falls back to the verbose style.
  EXPECT_STREQ(kzErrFormatFor(e, 17), "app: Warning 5: w");
  kzErrSetContextStyle(kzErrCntxStderr, kzErrStyleTerse);
  kzErrSetContextStyle(kzErrCntxLogFile, kzErrStyleTerse);  // fixed: ignored
  // This variant hands out a copy that belongs to the caller and is given back with qStringFree;
  // the results of the other format calls are not freed.
  char* dup = kzErrFormatForDup(e, kzErrCntxStderr);
  EXPECT_STREQ(dup, "app-W-5: w");
  EXPECT_STREQ(kzErrFormatFor(e, kzErrCntxLogFile), "app: Warning 5: w");
  qStringFree(dup);
  kzErrRelease(e);
  kzErrSetContextStyle(kzErrCntxStderr, stderr_style);
}

// Numbered errors built from the runtime's own catalogue, in both layouts, on
// the console and in the log.
TEST_F(KzReport, NumberedCatalogueErrorsOnTheConsoleAndInTheLog) {
  FRESH_PROCESS_OR_RETURN();
  kzMsgFile* lib = kzMsgLib();
  // No severity is passed: it comes with the numbered message. The trailing argument fills the
  // message text, so "kmb" ends up as ".kmb file", and the first argument becomes the location.
  errorObject* chain = kzErrChain(kzErrBuild(nullptr, lib, 1001, "kmb"),
                                  kzErrBuild("in call to routine f()", lib, 1600, "%q"));
  EXPECT_STREQ(kzErrFormat(chain, kzErrStyleTerse),
               "kzlib-E-1001: No message file name was given for a .kmb file.\n"
               "+kzlib-E-1600: in call to routine f(): Malformed format `%q'.");
  // Changes the console style alone, so one report must come out terse on the console and verbose
  // in the log.
  kzErrSetContextStyle(kzErrCntxStderr, kzErrStyleTerse);
  ::testing::internal::CaptureStderr();
  kzErrReport(0, chain);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kzlib-E-1001: No message file name was given for a .kmb file.\n"
            "+kzlib-E-1600: in call to routine f(): Malformed format `%q'.\n");
  // The log is read without being closed first, so the text must have reached the file by the time
  // the report returns.
  EXPECT_EQ(Log(),
            "kzlib: Error 1001: No message file name was given for a .kmb file.\n"
            "+kzlib: Error 1600: in call to routine f(): Malformed format `%q'.\n");
  EXPECT_EQ(kzErrLogFilename(), test_support::EnginePath(dir_ + "/prog.err"));
}

TEST_F(KzReport, ReportTakesTheCurrentChainOver) {
  FRESH_PROCESS_OR_RETURN();
  kzErrCurrent = {Err("app", kzSevError, 0, "current"), 2};
  ::testing::internal::CaptureStderr();
  // The new error becomes the head and the pending chain is attached behind it, hence the "+"
  // before "current". The pending slot must then be empty, or the next report would show the same
  // errors again.
  kzErrReportText("app", kzSevWarning, "reported");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "app: Warning: reported\n+app: Error: current\n");
  EXPECT_EQ(kzErrCurrent.error, nullptr);

  // Reporting one error inside the current chain reports the whole chain.
  errorObject* inner = Err("app", kzSevError, 0, "inner");
  kzErrCurrent.error = kzErrChain(Err("app", kzSevError, 0, "outer"), inner);
  ::testing::internal::CaptureStderr();
  // inner is already the tail of the current chain. Attaching the chain behind it would create a
  // loop, so the expected output starts at the outer error and shows inner once.
  kzErrReport(0, inner);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "app: Error: outer\n+app: Error: inner\n");
  EXPECT_EQ(kzErrCurrent.error, nullptr);
  EXPECT_EQ(
      Log(),
      "app: Warning: reported\n+app: Error: current\napp: Error: outer\n+app: Error: inner\n");
}

TEST_F(KzReport, SeveritiesDecideWhatIsShownAndLogged) {
  FRESH_PROCESS_OR_RETURN();
  // Static because the callback below is a lambda without captures, the form that converts to a
  // plain function pointer, and it can still reach static locals.
  static std::vector<int> contexts;
  ::testing::internal::CaptureStderr();
  // Three severities take three routes: Disabled goes to the log but not the console, Status to
  // the console but not the log, and Fatal to both. The quiet call returns even for a fatal error,
  // so the test can go on.
  kzErrReportDefaultText("app", kzSevDisabled, "hidden");
  kzErrReportTextLoc("f.ini", "app", kzSevStatus, "status");
  kzErrReportQuiet(0, Err("app", kzSevFatal, 0, "quiet fatal"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "app: Status: f.ini: status\napp: Fatal: quiet fatal\n");
  EXPECT_EQ(Log(), "app: Disabled: hidden\napp: Fatal: quiet fatal\n");  // never Status

  // Once a callback is set it stands in for the console, so stderr stays empty even though it
  // returns 0. The Disabled report is filtered out before the callback, which leaves a single
  // recorded context.
  kzErrSetUserCallback([](int context, errorObject*) {
    contexts.push_back(context);
    return 0;
  });
  ::testing::internal::CaptureStderr();
  kzErrReport(2, Err("app", kzSevNote, 0, "to the callback"));
  kzErrReport(2, Err("app", kzSevDisabled, 0, "not even there"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(contexts, std::vector<int>{2});
}

TEST_F(KzReport, LogStartsAfreshAndFollowsTheLoggingSwitch) {
  FRESH_PROCESS_OR_RETURN();
  std::ofstream(LogPath()) << "left by an earlier run\n";
  kzErrLogOpen();
  EXPECT_FALSE(fs::exists(LogPath()));  // removed by the first open
  ::testing::internal::CaptureStderr();
  kzErrReportText("app", kzSevError, "one");
  EXPECT_EQ(Log(), "app: Error: one\n");

  kzErrLogSetLogging(0);
  EXPECT_EQ(kzErrLogGetLogging(), 0);
  // With the old file gone, its mere existence later would prove that something was written while
  // logging was off.
  fs::remove(LogPath());
  kzErrReportText("app", kzSevError, "not logged");
  errorObject* unlogged = Err("app", kzSevError, 0, "nor this");
  kzErrLog(unlogged);  // the caller keeps its error
  kzErrRelease(unlogged);
  EXPECT_FALSE(fs::exists(LogPath()));

  kzErrLogSetLogging(1);  // not the first open: the log is appended to
  kzErrReportText("app", kzSevError, "two");
  ::testing::internal::GetCapturedStderr();
  // "one" is missing because its file was deleted above, and the two errors sent while logging was
  // off are not written later.
  EXPECT_EQ(Log(), "app: Error: two\n");
}

TEST_F(KzReport, LogNameFallsBackToUnknownWithWarning1120) {
  FRESH_PROCESS_OR_RETURN();
  kzErrSetProgram(std::string(300, 'p').c_str());  // too long to split
  ::testing::internal::CaptureStderr();
  kzErrReportText("app", kzSevError, "e");
  std::string out = ::testing::internal::GetCapturedStderr();
  // Position 0 requires the warning to come before the error itself. The comparison stops after
  // the first three p's, so how the 300-character name is printed further on does not matter.
  EXPECT_EQ(
      out.find("kzErrLog: Warning 1120: Error creating name for error log file, trying `" + dir_ +
               "\\unknown.err' instead (I was given KZ_LOGDIR=`" + dir_ + "' and program=`ppp"),
      0u)
      << out;
  EXPECT_NE(out.find("app: Error: e\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ + "/unknown.err"), "app: Error: e\n");  // the warning itself is not logged
}

TEST_F(KzReport, LogThatCannotBeReopenedWarns) {
  FRESH_PROCESS_OR_RETURN();
  // The first open has to succeed while the directory still exists; the failure below is then a
  // re-open, which is what the expected warning says.
  kzErrLogOpen();
  std::string name = kzErrLogFilename();
  fs::remove_all(dir_);  // the directory is gone: the log cannot be created
  ::testing::internal::CaptureStderr();
  kzErrReportText("app", kzSevError, "lost");
  // Losing the log does not lose the message: the warning is shown first and the error still
  // follows on the console.
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "kzErrLog: Warning 1120: Can't re-open error log file `" + name + "'.\napp: Error: lost\n");
}

TEST_F(KzReport, OutputWithoutConsoleFollowsTheEnvironment) {
  FRESH_PROCESS_OR_RETURN();
  Ui::Install();
  EXPECT_EQ(kzHasConsole(), 0);
  // With neither variable set, text goes to a message box. The formatted call opens it in the
  // background, the plain text call in the foreground.
  kzErrOutput("%s-%d", "box", 1);
  kzErrOutputText("front");
  os::SetEnv("KZ_ERROR_IO", "1");
  // The window hook refuses here, and the text is not redirected to a box; the list of boxes below
  // still has just the first two.
  kzErrOutput("no window");  // dropped without any message
  Ui::has_window = true;
  kzErrOutput("to the window");
  // KZ_ERROR_IO is still set, so this shows that the console setting wins over the window. Both
  // variables take effect on the next call, so they are not read once and kept.
  os::SetEnv("KZ_ERROR_CONSOLE", "1");
  kzErrOutput("%s", std::string(9000, 'x').c_str());
  EXPECT_EQ(Ui::boxes, (std::vector<std::string>{"-|box-1", "-|front|front"}));
  EXPECT_EQ(Ui::window, std::vector<std::string>{"to the window"});
  ASSERT_EQ(Ui::console.size(), 1u);
  EXPECT_EQ(Ui::console[0], std::string(8095, 'x'));  // cut to the buffer
}

TEST_F(KzReport, ConsoleStreamFollowsTheSetting) {
  FRESH_PROCESS_OR_RETURN();
  ::testing::internal::CaptureStderr();
  // A line break is added when the text lacks one, is not doubled when it is there, and is all
  // that an empty text produces.
  kzErrOutputText("no break");
  kzErrOutputText("own break\n");
  kzErrOutputText("");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "no break\nown break\n\n");
  kzErrSetConsoleStdout(1);
  ::testing::internal::CaptureStdout();
  kzErrReportText("app", kzSevNote, "to stdout");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "app: Note: to stdout\n");
  kzErrSetConsoleStdout(0);
}

TEST_F(KzReport, LogReadsBack) {
  FRESH_PROCESS_OR_RETURN();
  // The first two lines form one chain, and the line starting with blanks and a colon extends the
  // second entry's text after a line break. "alone" has no "+" and starts a new chain. The line
  // that is no entry ends that chain, so "+x" begins a third one instead of joining "alone".
  std::ofstream(dir_ + "/in.err") << "kzlib: Error 1001: a.ini, line 3: first\n"
                                     "+app: Internal Error 5: second\n"
                                     "  : more of the second\n"
                                     "app: Note: alone\n"
                                     "not an entry\n"
                                     "+x: Warning: starts a chain\n";
  std::string path = dir_ + "/in.err";
  FILE* in = zvFopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  static std::vector<std::string> chains;
  // The reader hands over ownership, so the callback must release the chain, after the text has
  // been copied into the vector. Returning 1 asks for the next chain.
  auto collect = [](errorObject* chain, void*) {
    chains.push_back(kzErrFormat(chain, kzErrStyleTerse));
    kzErrRelease(chain);
    return 1;
  };
  EXPECT_EQ(kzErrLogRead(in, collect, nullptr), 1);
  zvFclose(in);
  EXPECT_EQ(chains, (std::vector<std::string>{
                        "kzlib-E-1001: a.ini, line 3: first\n+app-Z-5: second\nmore of the second",
                        "app-I: alone", "x-W: starts a chain"}));

  in = zvFopen(path.c_str(), "r");
  // Returning 0 stops the reading, and kzErrLogRead passes that on as its own result; a file read
  // to the end gave 1 above.
  auto stop = [](errorObject* chain, void*) {
    kzErrRelease(chain);
    return 0;
  };
  EXPECT_EQ(kzErrLogRead(in, stop, nullptr), 0);
  zvFclose(in);
}

TEST_F(KzReport, LogLinesParseOrAreRefused) {
  FRESH_PROCESS_OR_RETURN();
  struct Case {
    const char* line;
    const char* terse;  // null: not an entry
  };
  // Accepted lines show the slack: extra blanks around the severity are skipped, and the unknown
  // word "A" counts as Error. Refused lines show the limits: a blank must follow the colons,
  // source, severity and text must all be present, and the number may hold nothing but digits.
  const Case cases[] = {
      {"a: Error 12: b.ini, line 3: text", "a-E-12: b.ini, line 3: text"},
      {"a:   Warning   : x", "a-W: x"},
      {"a: A 99999999999: x", "a-E-2147483647: x"},  // the number stays within an int
      {"+: Note: x", "+-I: x"},                       // a "+" that is all the source
      {"a: Error:x", nullptr},
      {"a:Error: x", nullptr},
      {": Error: x", nullptr},
      {"a: 12: x", nullptr},
      {"a: Error: ", nullptr},
      {"a: Error 7x: y", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    errorObject* e = kzErrLogParseLine(c.line);
    if (!c.terse) {
      EXPECT_EQ(e, nullptr);
      kzErrRelease(e);
      continue;
    }
    // Stops the test before a null error is formatted.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(kzErrFormat(e, kzErrStyleTerse)), c.terse);
    kzErrRelease(e);
  }
}

TEST_F(KzReport, LogReadingTakesLinearTime) {
  FRESH_PROCESS_OR_RETURN();
  // Long runs of blanks once made the line match step back at every blank.
  const std::string blanks(1 << 20, ' ');
  const auto start = std::chrono::steady_clock::now();
  // The run of blanks leads to no severity, so the whole line is refused.
  EXPECT_EQ(kzErrLogParseLine(("a: " + blanks).c_str()), nullptr);
  // Here the blanks are followed by "x" where a number or colon must come, so a matcher that
  // backtracks would retry from every blank.
  EXPECT_EQ(kzErrLogParseLine(("a: Error" + blanks + "x").c_str()), nullptr);
  // The same runs are accepted when the syntax around them is right, and they are dropped from the
  // text, which is just "x".
  errorObject* e = kzErrLogParseLine(("a: Error" + blanks + "7:" + blanks + "x").c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(kzErrNumber(e), 7);
  EXPECT_STREQ(kzErrText(e), "x");
  kzErrRelease(e);
  // Each run has 2^20 blanks, so quadratic matching would need on the order of 2^40 steps and miss
  // the limit by far. The limit covers the three parses above, not the file below.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // One chain of many entries, each with a continuation line.
  const std::string path = dir_ + "/long.err";
  {
    std::ofstream out(path);
    out << "app: Error 1: first\n";
    // Each round adds an entry that joins the chain and a line that extends it, so the reader must
    // append to both the chain and its last text 20000 times.
    for (int i = 0; i < 20000; ++i) out << "+app: Note " << i << ": entry\n  : more " << i << "\n";
  }
  FILE* in = zvFopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  static int entries;
  static std::string last_text;
  auto count = [](errorObject* chain, void*) {
    // last_text is overwritten at every entry and so ends up with the tail of the chain, whose
    // continuation is the last one written.
    for (errorObject* p = chain; p; p = p->next) {
      ++entries;
      last_text = kzErrText(p);
    }
    kzErrRelease(chain);
    return 1;
  };
  EXPECT_EQ(kzErrLogRead(in, count, nullptr), 1);
  zvFclose(in);
  // The opening "first" entry plus the 20000 from the loop.
  EXPECT_EQ(entries, 20001);
  EXPECT_EQ(last_text, "entry\nmore 19999");
}

TEST_F(KzReport, TrackingCallbackShowsAndLoadsItsLibraryOnce) {
  FRESH_PROCESS_OR_RETURN();
  Ui::Install();
  kzErrSetTrackCallback();
  ::testing::internal::CaptureStderr();
  // Context 0 goes to a message box in the terse alert-box style, while context 1 needs the
  // tracking library. The two context 1 reports share one "Trouble" box, so the failed load is
  // remembered.
  kzErrReport(0, Err("app", kzSevWarning, 7, "w"));  // context 0: alert-box text, no console
  kzErrReport(1, Err("app", kzSevWarning, 8, "w"));  // no library here: 0, told once
  kzErrReport(1, Err("app", kzSevWarning, 9, "w"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Ui::boxes, (std::vector<std::string>{"-|app-W-7: w|front",
                                                 "Trouble|ERROR:  Could not load nvo70.so!"}));
  // The command library is missing too: its timed entry says so once.
  Ui::boxes.clear();
  // Both calls fail with -1, but the single box below shows that the message is not repeated.
  EXPECT_EQ(kzTimedExecWait("true", 1, 2), -1);
  EXPECT_EQ(kzTimedExecWait("true", 1, 2), -1);
  EXPECT_EQ(Ui::boxes, std::vector<std::string>{"Oh oh|ERROR:  Could not load kzew32.dll!"});
}

TEST_F(KzReport, PreferencesSetTheOutputUp) {
  FRESH_PROCESS_OR_RETURN();
  EXPECT_EQ(kzErrGetConsoleStdout(), 0);  // before the preferences: the error stream
  // Writable arrays, because argv holds char pointers that are not const.
  char prog[] = "/opt/bin/tool", style[] = "-err.style_stderr", terse[] = "terse",
       keep[] = "-err.keep_logfiles", three[] = "3", other[] = "-other";
  char* argv[] = {prog, style, terse, keep, three, other, nullptr};
  // Counts the six arguments without the closing null.
  int argc = 6;
  kzErrPrefInit(&argc, argv);
  // The style option and the keep option each take a value, so four of the six entries go. The
  // program name and "-other" remain, moved together.
  EXPECT_EQ(argc, 2);  // the err options were taken
  EXPECT_STREQ(argv[1], "-other");
  EXPECT_EQ(kzErrGetConsoleStdout(), 1);  // "stdout" is On by default
  EXPECT_EQ(kzErrGetContextStyle(kzErrCntxStderr), kzErrStyleTerse);
  EXPECT_EQ(kzErrGetContextStyle(kzErrCntxAlertBox), kzErrStyleTerse);
  EXPECT_EQ(kzErrGetKeepLogfiles(), 3);
  EXPECT_EQ((std::vector<int>{kzErrGetAction(kzSevStatus), kzErrGetAction(kzSevNote),
                              kzErrGetAction(kzSevWarning), kzErrGetAction(kzSevError)}),
            (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(kzErrLogGetLogging(), 1);
  ::testing::internal::CaptureStdout();
  kzErrReportText("app", kzSevWarning, "w");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "app-W: w\n");
  // The program name comes from argv[0] and replaces the "prog" that SetUp had set. The log stays
  // verbose although the console was set to terse.
  EXPECT_EQ(ReadFile(dir_ + "/tool.err"), "app: Warning: w\n");  // named after the program

  // A second set-up keeps the stored preference instead of flipping back.
  kzErrPrefInit(&argc, argv);
  EXPECT_EQ(kzErrGetConsoleStdout(), 1);
}

TEST_F(KzReport, PreferencesCanTurnLoggingOff) {
  FRESH_PROCESS_OR_RETURN();
  // Given without a value, these options flip their defaults, which are On, so both logging and
  // stdout end up Off.
  char prog[] = "prog", logging[] = "-err.logging", out[] = "-err.stdout";
  char* argv[] = {prog, logging, out, nullptr};
  int argc = 3;
  kzErrPrefInit(&argc, argv);
  EXPECT_EQ(kzErrLogGetLogging(), 0);
  EXPECT_EQ(kzErrGetConsoleStdout(), 0);
  ::testing::internal::CaptureStderr();
  kzErrReportText("app", kzSevError, "e");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "app: Error: e\n");
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST(KzExecWait, RunsTheCommandAndWaits) {
  EXPECT_EQ(kzExecWait("exit 0"), 0);
  EXPECT_NE(kzExecWait("exit 3"), 0);
  // A null command is refused with -1 and nothing is run.
  EXPECT_EQ(kzExecWait(nullptr), -1);
}

namespace {
// Meant to run inside EXPECT_EXIT, since the abort ends the process. The box hook prints to
// stderr, the one stream the death test can match; the console and window hooks are null because a
// box is expected here.
void AbortWithoutConsole() {
  os::UiHooks hooks{
      [] { return false; }, nullptr, nullptr,
      [](const char* text, const char*, bool) { std::fprintf(stderr, "box:%s", text); }};
  os::SetUiHooks(&hooks);
  kzAbortProcess(3);
}
}  // namespace

TEST(KzReportDeath, FatalErrorsEndWithTheBanner) {
  FRESH_PROCESS_OR_RETURN();
  // The statement runs in a child process, and both its exit code 3 and its stderr must match. The
  // asterisks are escaped because the text is a regular expression, and the anchors leave no room
  // for extra output before or after the banner.
  EXPECT_EXIT(
      kzErrReportDefaultText("kzMem", kzSevInternal, "Attempt to free unallocated space - 0"),
      ::testing::ExitedWithCode(3),
      "^\n\\*\\*\\* Fatal error encountered \\*\\*\\*\n"
      "kzMem: Internal Error: Attempt to free unallocated space - 0\n"
      "Abnormal program termination\n$");
  // Without a console the abort is a message box.
  EXPECT_EXIT(AbortWithoutConsole(), ::testing::ExitedWithCode(3),
              "^box:Abnormal program termination$");
}
