// The live remains of the legacy settings files and the parts of the legacy
// keyword code that the later file routines build on.
//
// The attribute-name lists start empty and nothing in the system adds to them.
// The keyword table is process-wide and unlocked, like the rest of the legacy
// interface.
#include "model/texts/legacy_settings.h"

#include <cstdio>
#include <cstring>

#include "model/core/cell.h"
#include "model/core/globals.h"
#include "model/core/text_lines.h"
#include "model/texts/attribute.h"
#include "model/texts/legacy_keywords.h"
#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/jx.h"
#include "runtime/kzstr.h"
#include "runtime/zvfdir.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "settings/app_configuration.h"
#include "settings/cont_line.h"

namespace {

// Reads legacy keyword files into one process-wide table, keeps lists of attribute names and
// words, and creates the project and user preferences files from a template. qjScanLegacyIni
// passes each logical line to ScanLine, which records the tag by keyword index;
// qjMarkUnsetKeywords then gives state 3 to entries no scan has touched. The preferences routines
// share g_userPrefsPath: qjCreateUserPrefs clears it, the search-path walk sets it through
// qjFindUserPrefsDir, and the file is then created there if it cannot be read. Messages reach
// standard output through qjPrintFileMessage, directly or from jxLogText, which prints only while
// a log context is set.
cell* g_forceUpper = nullptr;
cell* g_allowMixed = nullptr;
cell* g_tooltip = nullptr;
cell* g_words = nullptr;

// Appends a q_alloc_string copy of the text at the end of the list.
void Append(cell*& list, const char* text) {
  cell* c = q_alloc_cell();
  c->value = kzStringDup(text);
  // Walking the address of the link, not the cell, lets an empty list and a filled one take the
  // same path: the final store lands in the head or in the last cell's next.
  cell** tail = &list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = c;
}

// Upper-cases the name; 0 when the list holds an equal name, else appends it.
int AddUpperName(cell*& list, char* name) {
  if (name == nullptr) return 0;
  // The caller's buffer is changed even when the name turns out to be a duplicate. Stored names
  // went through the same conversion, so "Pin" is found when "PIN" is already listed.
  qjLINTARA_kzStrUpc(name);
  for (cell* c = list; c != nullptr; c = c->next) {
    if (qjLINTARA_kzStrEqu(static_cast<const char*>(c->value), name)) return 0;
  }
  Append(list, name);
  return 1;
}

// The position in this table is the keyword's identity: g_keywords uses the same index, and so do
// Name, Value and State. Some keywords begin others, such as "grid" and "gridon", so an exact
// match has to win over a prefix match.
constexpr const char* kKeywords[] = {
    "line", "circle", "box", "arc", "text", "label", "attribute", "net", "component", "pin", "frame", "grid",
    "dotsize", "textsize", "textorigin", "buswidth", "sheetsize", "sdistance", "autolog", "route", "adistance",
    "bubblesize", "scope", "boxsize", "text_threshold", "new_attr_vis", "bus_dotsize", "borderon", "gridon",
    "headeron", "comptexton", "texton", "labelon", "attron", "bell", "detail", "snaptopin", "unique_label",
    "valueson", "context_window", "undo", "nameson", "pnumson", "sorton", "rnumson", "dboxon", "xtraerrs",
    "selection_layer", "border_layer", "value_layer", "anno_layer", "symbol_qualifiers", "dir", "netname",
    "defsheet", "blocktype", "attr_reset", "oattribute", "design_search_mode", "attr_promote", "coarse_grid",
    "dynamic_xy", "begin_nets_in_space", "oats", "rippers_on", "thick_nets", "db_err_verbose", "selnameon",
    "fubpintypeon", "window_background", "full_vhdl_checks", "auto_text_orien", "auto_ripper_bus_segment",
    "auto_ripper_bus_segment_length", "partial_unlimited_text_length", "placeholder", "wir_cont_char",
    "unlimited_text", "long_line_errors", "oatstools_file_bypass", "preserve_case", "force_value_upper",
    "default_value_upper", "allow_value_mixed", "force_value_upper_file", "allow_value_mixed_file",
    "no_undo_cba_move", "non_undoable_move", "pintype_arrows", "component_tooltips", "net_tooltips",
    "euro_arrows", "def_usesheet1", "defmethod", "check_comp_dates", "crosscursor", "orientation", "highlight",
    "labelthreshold", "pin_tooltips", "show_tooltip_for", "bigcross", "io_pins", "onsheet_pins",
    "offsheet_pins", "power_pins", "ground_pins", "net_spacing", "grid_highlight_interval", "oatcheck",
    "net_length", "dotsize_three_segments", "labelbrackets", "euro_date", "absolute_oats", "dynamic_plotsize",
    "project_plot_on_pc", "constraint", "attr_on_split", "label_on_split", "series_resistor_sym",
    "parallel_resistor_sym", "capacitor_sym", "ground_sym", "power_sym", "mru_size", "cns_file_name",
    "exclude_globals_fm_unique_on_copy", "strokes", "dynamic_panning", "stroke_delay", "midstroke",
    "halbard_zoom", "key_binding_file", "schematic_tabs", "resolve_global"};
constexpr int kKeywordCount = static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]);
static_assert(kKeywordCount == 136);

struct KeywordEntry {
  std::string value;
  int state = 0;
};

KeywordEntry g_keywords[kKeywordCount];

std::string g_userPrefsPath;  // chosen by qjFindUserPrefsDir
std::string g_projectFile = "tarn.ini";
std::string g_projectPrefsName;

// The log context of jxLogText; nothing in the system sets it.
std::string g_logFile;
std::string g_logContext;
std::string g_logArgument;  // message 1213 takes it as a text
kzStrBuf* g_logText = nullptr;  // the last text given to jxLogText

char g_headerPrinted = 0;  // the file message header line is out
char* g_answer = nullptr;  // qjPrompt's answer, kept until the next call

// A file message at level 2, where q_quiet plays no part.
void PrintFileMessage(const char* path, const char* message) { qjPrintFileMessage(path, message, 2); }

// Copies the readable file `from` into a new file `to` line by line (lines of
// at most 2048 characters), through `keep` when given; false when `to` cannot
// be created.
bool CopyLines(const char* from, const char* to, void (*keep)(FILE*, const char*)) {
  // The target is opened before the source, so a null or unreadable source still leaves an empty
  // new file and counts as success.
  FILE* out = zvFopen(to, "w");
  if (out == nullptr) return false;
  if (FILE* in = from ? zvFopen(from, "r") : nullptr) {
    char line[2048];
    while (zvFgets(line, sizeof line, in) != nullptr) {
      if (keep) keep(out, line);
      else zvFputs(line, out);
    }
    zvFclose(in);
  }
  // Closing can be the first moment a write error shows, so its result decides the answer.
  return zvFclose(out) == 0;
}

bool Readable(const std::string& path) {
  FILE* f = path.empty() ? nullptr : zvFopen(path.c_str(), "r");
  if (f == nullptr) return false;
  zvFclose(f);
  return true;
}

// The template "lintara.ini" on the search path; empty when it is not found.
std::string FindTemplate() {
  char found[ZV_PATH_MAX] = {};
  return zvFdirFind("lintara.ini", 3, found) == 0 ? std::string(found) : std::string();
}

}  // namespace

int q_load_config(void) {
  // The settings levels are found from the current directory by Load itself.
  Qrl::iAppConfiguration::Instance().Load();
  return -1;
}

// The getters hand out the live head, not a copy. A null head means an empty list, and the cells
// still belong to the list.
cell* GetForceUpperAttrList(void) { return g_forceUpper; }
cell* GetAllowMixedAttrList(void) { return g_allowMixed; }
cell* GetTooltipAttrList(void) { return g_tooltip; }

int qjPrintFileMessage(const char* path, const char* message, int level) {
  if (level != 2 && q_quiet != 0) return q_quiet;
  // The first message that passes the quiet check uses up the header, even when its path is null;
  // later paths are not printed until ResetHeaderFlag.
  if (g_headerPrinted == 0) {
    g_headerPrinted = 1;
    if (path != nullptr) std::printf("%s\n", path);
  }
  std::printf("%s\n", message ? message : "");
  return 0;
}

int jxLogText(const char* text, int withHeader) {
  // The buffer is made once and reused. The text is copied into it before message 1213 is built,
  // and the copy is what gets printed; it is kept even when the missing log context ends the call
  // early.
  if (g_logText == nullptr) g_logText = kzStrBufNew(256);
  kzStrBufClear(g_logText);
  kzStrBufAppend(g_logText, text);
  if (g_logFile.empty() || g_logContext.empty()) return 1;
  if (withHeader) PrintFileMessage(g_logFile.c_str(), jxMsgBuild(1213, g_logArgument.c_str(), g_logContext.c_str()));
  PrintFileMessage(g_logFile.c_str(), kzStrBufText(g_logText));
  return 1;
}

int jxLogMsg(int number, int withHeader) {
  // The message is built without arguments; empty texts stand in for any it
  // expects, so that its conversions never read missing arguments.
  return jxLogText(jxMsgBuild(number, "", "", "", "", ""), withHeader);
}

char* qjPrompt(const char* question) {
  // The pointer returned by the previous call dies here, so a caller that needs an answer for
  // longer must copy it.
  qStringFree(g_answer);
  g_answer = nullptr;
  char copy[513] = {};
  // Copying at most 512 characters into 513 zeroed bytes keeps the terminator; a longer question
  // is cut.
  if (question != nullptr) std::strncpy(copy, question, 512);
  jxLogText(copy, 1);
  char line[80] = {};
  if (q_getline(line, sizeof line, os::StandardInput()) == nullptr) line[0] = '\0';
  // The cut is at the first separator, not after leading ones: "yes please" gives "yes", but "
  // yes" gives an empty answer.
  line[std::strcspn(line, " \t\r\n")] = '\0';
  g_answer = kzStringDup(line);
  return g_answer;
}

int qjAddForceUpperAttr(char* name) { return AddUpperName(g_forceUpper, name); }
int qjAddAllowMixedAttr(char* name) { return AddUpperName(g_allowMixed, name); }
int qjAddTooltipAttr(char* name) { return AddUpperName(g_tooltip, name); }

cell* qjTakeTooltipAttrList(void) {
  // Detaching the head passes the cells to the caller, and the next qjAddTooltipAttr starts a new
  // list.
  cell* list = g_tooltip;
  g_tooltip = nullptr;
  return list;
}

int qjAddWord(char* line) {
  if (line == nullptr) return 0;
  qjLINTARA_kzStrUpc(line);
  kzStrBuf* word = kzStrBufNew(64);
  // A line without any word yields null and adds nothing. Only the first word is stored, though
  // the whole line has been upper-cased in place.
  if (qjNextWordBuf(line, word) != nullptr) {
    bool present = false;
    for (cell* c = g_words; c != nullptr && !present; c = c->next) {
      present = kzStrCaseEqu(static_cast<const char*>(c->value), kzStrBufText(word)) != 0;
    }
    if (!present) Append(g_words, kzStrBufText(word));
  }
  kzStrBufFree(word);
  return 0;
}

void qjAddMixedSignalNames(void) {
  if (!IsMixed("#")) return;
  // Writable arrays are needed because the add routine upper-cases its argument in place. They may
  // be local since the list stores its own copy, and a repeated call finds both names and adds
  // nothing.
  char nc[] = "NC", signal[] = "SIGNAL";
  qjAddAllowMixedAttr(nc);
  qjAddAllowMixedAttr(signal);
}

int qjXthickLinesOn(void) {
  static int answer = -1;  // not decided yet
  // This test comes before the decision, so calls made too early answer 0 without fixing the
  // result. Once decided, later changes to q_netname_list have no effect.
  if (q_legacy_ini_loaded == 0) return 0;
  if (answer < 0) {
    answer = 0;
    for (const cell* c = q_netname_list; c != nullptr && answer == 0; c = c->next) {
      const char* name = static_cast<const char*>(c->value);
      if (name != nullptr && qjLINTARA_kzStrEqu(name, "XTHICK_LINES")) answer = 1;
    }
  }
  return answer;
}

char* qjNextWordBuf(const char* text, kzStrBuf* buf) {
  if (text == nullptr) return nullptr;
  // Backspace and vertical tab separate words here, while ScanLine splits only at blanks, tabs and
  // carriage returns.
  return kzStrBufToken(text, buf, " \t\b\r\n\v");
}

int qjTarnIniExists(void) {
  FILE* f = zvFopen("tarn.ini", "r");
  if (f == nullptr) return 0;
  zvFclose(f);
  return 1;
}

void qjScanLegacyIni(const char* path, const char* tag) {
  if (path == nullptr) return;
  std::string name = path;  // zvFopen may rewrite a URL path in place
  FILE* in = zvFopen(name.data(), "r");
  if (in == nullptr) {
    // This is printed directly at level 2, so it appears even under q_quiet and without a log
    // context, unlike the rejected tokens below.
    qjPrintFileMessage(nullptr, jxMsgBuild(1019, path), 2);
    return;
  }
  kzStrBuf* line = kzStrBufNew(256);
  std::vector<std::string> rejected;
  while (qjReadContLine(line, in, nullptr) != 0) {
    rejected.clear();
    Qrl::LegacyKeywords::ScanLine(kzStrBufText(line), tag, rejected);
    for (const std::string& token : rejected) jxLogText(jxMsgBuild(2036, token.c_str()), 0);
  }
  kzStrBufFree(line);
  zvFclose(in);
}

void qjMarkUnsetKeywords(void) {
  for (KeywordEntry& k : g_keywords) {
    // Only the state changes; the value text stays as it is. After a Reset and a scan naming just
    // "grid", that entry keeps 2 and the other 135 become 3.
    if (k.state != 1 && k.state != 2 && k.state != 3) k.state = 3;
  }
}

void qjCopyProjectLine(FILE* stream, const char* line) {
  if (stream == nullptr || line == nullptr) return;
  static const char* const kSkipped[] = {"dir", "[p]", "."};
  kzStrBuf* word = kzStrBufNew(64);
  const char* rest = line;
  bool skip = true;
  for (const char* expected : kSkipped) {
    rest = qjNextWordBuf(rest, word);
    // Running out of words or meeting a different one means the line is kept, so blank lines are
    // copied too. "DIR [p] . more" is dropped, because nothing after the third word is looked at.
    if (rest == nullptr || !kzStrCaseEqu(kzStrBufText(word), expected)) {
      skip = false;
      break;
    }
  }
  kzStrBufFree(word);
  // The bytes are written unformatted, so a percent sign in the line has no special meaning.
  if (!skip) os::StreamWrite(line, 1, std::strlen(line), stream);
}

const char* qjUserPrefsName(void) {
  static std::string name;
  const char* user = os::GetEnv("USERNAME");
  if (user == nullptr) return nullptr;
  size_t b = 0, e = std::strlen(user);
  while (b < e && ascii::IsSpace(static_cast<unsigned char>(user[b]))) ++b;
  while (e > b && ascii::IsSpace(static_cast<unsigned char>(user[e - 1]))) --e;
  // Trimming turns " ab " into "ab_prefs.ini"; a USERNAME of blanks alone gives "_prefs.ini".
  name.assign(user + b, e - b);
  name += "_prefs.ini";
  return name.c_str();
}

int qjFindUserPrefsDir(const char* dir) {
  const char* name = qjUserPrefsName();
  if (dir == nullptr || name == nullptr) return 1;
  std::string path = dir;
  // An empty directory gets no separator, which leaves the bare file name relative to the current
  // directory instead of pointing at the root.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  bool usable = false;
  if (FILE* f = zvFopen(path.c_str(), "r")) {
    zvFclose(f);
    usable = true;
  } else if (zvFileCreateAll(path.c_str(), 3) == 0) {
    // The file was created only to prove that the directory can be written. If it stayed,
    // qjCreateUserPrefs would find it readable and never copy the template into it.
    zvFileRemove(path.c_str(), 3);
    usable = true;
  }
  if (!usable) return 1;
  g_userPrefsPath = path;
  return 0;
}

int qjCreateProjectIni(void) {
  if (Readable(g_projectFile)) return 0;
  std::string source = FindTemplate();
  // Without a template the project file is still created, but empty, and the result is 0.
  if (!CopyLines(source.empty() ? nullptr : source.c_str(), g_projectFile.c_str(), qjCopyProjectLine)) return -1;
  PrintFileMessage(nullptr, ("Creating " + g_projectFile).c_str());
  return 0;
}

int qjCreateUserPrefs(void) {
  // Clearing first keeps a path chosen by an earlier call from surviving a walk that finds no
  // usable directory.
  g_userPrefsPath.clear();
  zvFdirForEach(qjFindUserPrefsDir);
  // The 0 covers two cases, file present and no directory found; a caller that must tell them
  // apart checks g_userPrefsPath, as qjAddDefaultPrefsConstruct does.
  if (g_userPrefsPath.empty() || Readable(g_userPrefsPath)) return 0;
  std::string source = FindTemplate();
  if (!CopyLines(source.empty() ? nullptr : source.c_str(), g_userPrefsPath.c_str(), nullptr)) return -1;
  PrintFileMessage(nullptr, ("$USERNAME_prefs.ini not found.Creating one in " + g_userPrefsPath).c_str());
  return 0;
}

int qjAddDefaultPrefsConstruct(const char* projectPath) {
  if (qjCreateUserPrefs() == -1) {
    PrintFileMessage(nullptr, "Error Creating or Locating default preferences file");
    return -1;
  }
  if (g_userPrefsPath.empty()) {
    PrintFileMessage(nullptr, "Error Locating default preferences file");
    return -1;
  }
  FILE* project = projectPath ? zvFopen(projectPath, "a") : nullptr;
  if (project == nullptr) {
    PrintFileMessage(nullptr, "Unable to add default construct to tarn.ini");
    return -1;
  }
  // The leading line feed keeps the construct off an unfinished last line. $USERNAME is written
  // literally, and the file is not searched for an existing construct, so each call that gets here
  // appends another.
  zvFputs("\ndefault $USERNAME_prefs.ini\n", project);
  zvFclose(project);
  g_projectPrefsName = "$USERNAME_prefs.ini";
  PrintFileMessage(nullptr, "No default construct found.Adding 'default $USERNAME_prefs.ini'");
  // The search runs again and its result is returned, so a -1 from here comes after the project
  // file was already extended.
  return qjCreateUserPrefs();
}

namespace Qrl::LegacyKeywords {

int Count() { return kKeywordCount; }

const char* Name(int index) { return index >= 0 && index < kKeywordCount ? kKeywords[index] : nullptr; }

const std::string& Value(int index) {
  // A static empty string gives an out-of-range index something valid to refer to.
  static const std::string kNone;
  return index >= 0 && index < kKeywordCount ? g_keywords[index].value : kNone;
}

int State(int index) { return index >= 0 && index < kKeywordCount ? g_keywords[index].state : 0; }

cell* Words() { return g_words; }

const std::string& ChosenUserPrefsPath() { return g_userPrefsPath; }

const std::string& ProjectPrefsName() { return g_projectPrefsName; }

void SetLogContext(const std::string& file, const std::string& context, const std::string& argument) {
  g_logFile = file;
  g_logContext = context;
  g_logArgument = argument;
}

void ResetHeaderFlag() { g_headerPrinted = 0; }

void Reset() {
  // Only the keyword table is reset; the word list, the attribute lists and the chosen paths stay.
  for (KeywordEntry& k : g_keywords) k = KeywordEntry();
}

void ScanLine(const char* line, const char* tag, std::vector<std::string>& rejected) {
  if (line == nullptr) return;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  const char* p = line;
  while (*p != '\0') {
    while (blank(*p)) ++p;
    // The bar ends the line only at the start of a token: in "grid |box" the rest is ignored, but
    // "grid|box" is read as one token.
    if (*p == '|' || *p == '\n') return;
    const char* start = p;
    while (*p != '\0' && *p != '\n' && !blank(*p)) ++p;
    // An empty token means trailing blanks ran into the end of the text.
    if (p == start) break;
    std::string token(start, p);
    int index = kzStrAbbrevIndex(token.c_str(), kKeywords, kKeywordCount);
    if (index < 0) {
      rejected.push_back(std::move(token));
      continue;
    }
    // A keyword named again simply takes the newer tag, so the last file scanned wins.
    g_keywords[index].value = tag ? tag : "";
    g_keywords[index].state = 2;
  }
}

}  // namespace Qrl::LegacyKeywords
