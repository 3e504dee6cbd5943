// The debug consoles of the storage manager.
//
// Addresses typed into the database browser are only ever handed to the
// handle check, which looks them up and never reads them, so a wrong number
// is refused without touching memory. Words are cut to the 63 characters of
// their buffers and over-long lines are cut, not split into further commands.
#include "storage/console/console.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/zvstream.h"
#include "storage/console/console_input.h"
#include "storage/console/dumps.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/texts.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_files.h"
#include "storage/objects/objects.h"
#include "storage/objects/wq_api.h"
#include "storage/views/startup.h"

// Runs line-driven menus over the storage manager's records. ozmDebugger reads a command and hands
// over to the database browser, the class browser or the driver, which loop on their own prompt
// until a quit command or the end of input. Their selections sit in one shared state, g, as plain
// pointers into records owned elsewhere, so object pointers go through the handle check before
// their fields are read. The driver finds its project through the current master and can log its
// commands to a file. The two function pointers here start null, and while they are, their
// commands report ozmStFAILURE.
int (*ozmiDriverReadProjectList)(const char* directory) = nullptr;
ozmiObject* (*ozmiDriverOpenProject)(const char* path, const char* name, const char* view,
                                     uint32_t mode, int* status) = nullptr;

namespace {

// The rest of a longer word is skipped, not taken as the next one: a 70-character name yields its
// first 63 characters.
constexpr size_t kWord = 63;        // a word's buffer holds 63 characters
constexpr size_t kShortLine = 63;   // debugger, class browser, driver
// Leaves room for a command and a full word: "d ", followed by a 63-character file name, already
// takes 65 characters.
constexpr size_t kLongLine = 254;   // database browser

// Process-wide console state.
struct ConsoleState {
  // Command r goes ahead only while this holds ozmStSUCCESS or ozmStALREADY_INIT, so the result of
  // the latest i decides.
  int initStatus = ozmStINIT;  // the debugger's last initialisation
  ozmiObject* current = nullptr;  // database browser
  // These four narrow from master to class. Choosing a master also moves the database, schema and
  // class; choosing a database moves the schema and class.
  MasterTable* master = nullptr;  // class browser
  DatabaseTable* database = nullptr;
  SchemaTable* schema = nullptr;
  ClassTable* cls = nullptr;
  ozmiObject* library = nullptr;  // driver
  // The last object that op or oo opened. A failed open leaves the earlier one in place, and ph
  // checks the handle before it dumps it.
  ozmiObject* opened = nullptr;
  // Entries 0 to listed - 1 come from the latest listing. Later ones may be left over from a
  // longer listing, so an index has to be compared with listed first.
  ozmiObject* table[OZM_DRIVER_TABLE] = {};
  int listed = 0;
  // Null while no commands are being saved. The console owns the stream, and CloseCommandFile is
  // the place that gives it up.
  FILE* commandFile = nullptr;
};
ConsoleState g;

// Uses fputs, so a percent sign in the text has no special meaning and no line end is added.
void Print(const char* text) { std::fputs(text, stdout); }

// A main master stands for a started storage manager. The consoles merely print a notice without
// one and still accept commands, so the commands must cope with a null master.
bool Initialised() { return ozmiGlobals.mainMaster != nullptr; }

// Changes A to Z alone and leaves other bytes as they are, independent of the locale. A negative
// char would be undefined input for tolower.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Used for the driver's commands and for database names. The class browser compares its commands
// and master names exactly.
bool SameNoCase(const std::string& a, const char* b) { return ozmStrCaseCmp(a.c_str(), b) == 0; }

// The words of a line: the command first, absent words empty.
std::vector<std::string> Words(const std::string& line, size_t count) {
  std::vector<std::string> words = ozmi::ConsoleWords(line, count, kWord);
  // Pads with empty strings so that callers can index up to count - 1 unchecked; the driver reads
  // w[4] even when just the command was typed.
  words.resize(count);
  return words;
}

// Reads an address typed as "%p"; null when the text is none.
void* Address(const std::string& text) {
  void* p = nullptr;
  if (text.empty() || std::sscanf(text.c_str(), "%p", &p) != 1) return nullptr;
  return p;
}

// Has to pass before a typed address is cast to ozmiObject and dumped or made current.
bool IsObject(const void* p) { return ozmiCheckHandle(p, ozmiTypeOBJECT) == ozmStSUCCESS; }

// Prints the failure message itself, so callers test for null and do no more. The name is copied
// because zvFopen is given a writable buffer. A stream that is returned belongs to the caller, who
// closes it with zvFclose.
FILE* OpenOutput(const std::string& name) {
  std::string own = name;
  FILE* f = own.empty() ? nullptr : zvFopen(own.data(), "w");
  if (f == nullptr) std::printf("Error opening output file: %s\n", name.c_str());
  return f;
}

// ---- Debugger ----

void DebuggerCommands() {
  Print("\nWQ Debugger Commands:\n");
  Print("  i           ozmInit()\n");
  Print("  r <fname>   ozmInit2(..., fname, ...)\n");
  Print("  d           Database browser\n");
  Print("  c           Class browser\n");
  Print("  a           WQ API driver\n");
  Print("  q           ozmExit(), Exit\n");
}

// ---- Database browser ----

void BrowserCommands() {
  Print("\nWQ Database Browser Commands:\n");
  Print("  m           master object\n");
  Print("  i <oid>     print object info\n");
  Print("  g <oid>     goto object\n");
  Print("  p           parent\n");
  Print("  f           first child\n");
  Print("  l           last child\n");
  Print("  o           older sibling\n");
  Print("  y           younger sibling\n");
  Print("  c           class browser\n");
  Print("  v           print current View\n");
  Print("  s           print Search path\n");
  Print("  d <fname>   dump full database to file\n");
  Print("  h <fname>   print database hierarchy starting at curid\n");
  Print("  t <fname>   traverse database starting at curid\n");
  Print("  of          print open file count starting fr curid\n");
  Print("  r           return to previous menu\n");
}

// Moves the current object; prints the one-line form or the message.
void Move(ozmiObject* to, const char* none) {
  // A move that leads nowhere keeps the current object: p on an object without a parent prints the
  // message and the next command still starts from the same place.
  if (to == nullptr) {
    Print(none);
    return;
  }
  g.current = to;
  ozmDumpObjLine(to, 0, stdout);
}

// ---- Class browser ----

void ClassCommands() {
  Print("\nWQ Class Browser Commands:\n");
  Print("  w           where\n");
  Print("  sm <master> select master\n");
  Print("  sd <db>     select database\n");
  Print("  sc <class>  select class\n");
  Print("  mi          print master info\n");
  Print("  di          print database info\n");
  Print("  si          print schema info\n");
  Print("  ci          print class info\n");
  Print("  pf          print class flags\n");
  Print("  r           return to previous menu\n");
}

const char* NameOr(const char* name, const char* none) { return name != nullptr ? name : none; }

// Keeps the three selections consistent: the schema is the database's own and the class is the
// first in that schema's list. A null database, a missing schema or an empty class list leaves
// null from that point on.
void SelectDatabase(DatabaseTable* db) {
  g.database = db;
  g.schema = db != nullptr ? db->schema : nullptr;
  g.cls = g.schema != nullptr && g.schema->classes != nullptr ? g.schema->classes->target : nullptr;
}

// ---- Driver ----

void DriverCommands() {
  Print("\nAPI Commands:\n");
  Print("  ip <file>           Init Projects from project.lst\n");
  Print("  sp <name>           Select Project\n");
  Print("  sl <name>           Select Library\n");
  Print("  so <class> <name>   Select Object\n");
  Print("  op <p> <n> <m>      Open Project\n");
  Print("  oo <r> <m>          Open Object\n");
  Print("  scv <name>          Set Current View\n");
  Print("  rcf <fn>            Read Command File\n");
  Print("  scf <fn>            Save Commands to File\n");
  Print("  ccf <fn>            Close Command File\n");
  Print("  db                  Database Browser\n");
  Print("  r                   Return to previous menu\n");
}

void Record(const std::vector<std::string>& words) {
  if (g.commandFile == nullptr) return;
  std::string line;
  // Joins the words with single blanks and leaves out empty ones, so "oo   ref  r" is saved as "oo
  // ref r". Upper and lower case stay as typed.
  for (const std::string& w : words) {
    if (w.empty()) continue;
    if (!line.empty()) line += ' ';
    line += w;
  }
  line += '\n';
  std::fputs(line.c_str(), g.commandFile);
  // Flushed after each command, so the file holds the commands up to the last one even if the
  // process ends abruptly.
  std::fflush(g.commandFile);
}

void CloseCommandFile() {
  if (g.commandFile != nullptr) zvFclose(g.commandFile);
  // Cleared so that a second close does nothing and Record stops writing to a closed stream.
  g.commandFile = nullptr;
}

// The current master wins over the main one. The result is null before the storage manager has
// started, and the callers below test for that.
MasterTable* CurrentMaster() {
  return ozmiGlobals.curMaster != nullptr ? ozmiGlobals.curMaster : ozmiGlobals.mainMaster;
}

// The application database's object and the class of its projects.
ozmiObject* ApplicationObject() {
  MasterTable* master = CurrentMaster();
  DatabaseTable* db = master != nullptr ? ozmiFindDatabase(master, "Fenmark") : nullptr;
  return db != nullptr ? db->dbObj : nullptr;
}

ClassTable* MasterClass(const char* name) {
  MasterTable* master = CurrentMaster();
  return master != nullptr ? ozmiFindMasterClass(master, name) : nullptr;
}

// Looks up the current PROJECT object below the application object, the same object on which sp
// sets its choice. Null when the master, the application object or the class is missing.
ozmiObject* CurrentProject() {
  ozmiObject* app = ApplicationObject();
  ClassTable* project = MasterClass("PROJECT");
  return app != nullptr && project != nullptr ? ozmFindCurObj(app, project) : nullptr;
}

// Lists the children of the class ("  %p %s") into the driver's table and
// answers the one chosen after the prompt; null for none or out of range.
ozmiObject* Choose(ozmiObject* parent, ClassTable* cls, const char* prompt,
                   const std::vector<std::string>& words, bool recordEach) {
  // Reset before the parent and class are tested, so that without them the list is empty and any
  // number is refused.
  g.listed = 0;
  if (parent != nullptr && cls != nullptr) {
    for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger) {
      // Compares class records by address, so a child is listed when it has exactly this class,
      // not one related to it.
      if (c->cls != cls) continue;
      std::printf("  %p %s\n", static_cast<void*>(c), NameOr(c->name, ""));
      // The listing shows no numbers, so the user counts from 0. With 70 matches, 0 to 63 can be
      // chosen, while 64 to 69 are answered as out of range.
      if (g.listed < OZM_DRIVER_TABLE) g.table[g.listed++] = c;
      // Saves the command once per listed child: with three libraries, sl is written three times.
      // For sp this is off, and the command is saved once by the caller.
      if (recordEach) Record(words);
    }
  }
  Print(prompt);
  std::string answer;
  if (!ozmi::ReadConsoleLine(kShortLine, &answer)) return nullptr;
  char* end = nullptr;
  const long n = std::strtol(answer.c_str(), &end, 10);
  // An end pointer still at the start means that no digits were read. Parsing stops at the first
  // other character, so "2x" chooses 2. A number too large for a long becomes LONG_MAX and fails
  // the range test.
  if (answer.empty() || end == answer.c_str() || n < 0 || n >= g.listed) {
    Print("Selection out of range.\n");
    return nullptr;
  }
  return g.table[n];
}

// Runs one driver command: true when the driver is to be left.
bool DriverCommand(const std::vector<std::string>& w) {
  // Expects five words, as ozmApiDriver supplies them, because op reads up to w[4].
  const std::string& cmd = w[0];
  int st = ozmStSUCCESS;
  if (SameNoCase(cmd, "r") || SameNoCase(cmd, "x") || SameNoCase(cmd, "q")) return true;
  if (SameNoCase(cmd, "ip")) {
    st = ozmiDriverReadProjectList != nullptr ? ozmiDriverReadProjectList(w[1].c_str()) : ozmStFAILURE;
    std::printf("%s\n", ozmStatusMessage(st));
    Record(w);
  } else if (SameNoCase(cmd, "op")) {
    // Without an installed function the comma expression sets the status to ozmStFAILURE and
    // yields null, so the message below has a status to show either way.
    ozmiObject* project = ozmiDriverOpenProject != nullptr
                              ? ozmiDriverOpenProject(w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                      ozmModeFromText(w[4].c_str()), &st)
                              : (st = ozmStFAILURE, nullptr);
    if (project != nullptr) g.opened = project;
    std::printf("%s\n", ozmStatusMessage(st));
    Record(w);
  } else if (SameNoCase(cmd, "oo")) {
    ozmiObject* obj = ozmOpenByRef(w[1].c_str(), ozmModeFromText(w[2].c_str()), &st);
    if (obj != nullptr) g.opened = obj;
    std::printf("%s\n", ozmStatusMessage(st));
    Record(w);
  } else if (SameNoCase(cmd, "sp")) {
    ozmiObject* app = ApplicationObject();
    ozmiObject* chosen = Choose(app, MasterClass("PROJECT"), "\nSelect Proj: ", w, false);
    // A chosen object implies a non-null app: Choose lists nothing for a null parent and then
    // refuses all numbers.
    if (chosen != nullptr) ozmSetCurObj(app, chosen);
    Record(w);
  } else if (SameNoCase(cmd, "sl")) {
    ozmiObject* chosen = Choose(CurrentProject(), MasterClass("LIBRARY"), "\nSelect Lib: ", w, true);
    if (chosen != nullptr) g.library = chosen;
  } else if (SameNoCase(cmd, "scf")) {
    // The old file is closed before the new one is tried, so a failed scf also ends the earlier
    // recording. Mode "w" empties an existing file.
    CloseCommandFile();
    std::string own = w[1];
    g.commandFile = own.empty() ? nullptr : zvFopen(own.data(), "w");
    if (g.commandFile != nullptr) {
      std::printf("Saving commands to file: %s\n", w[1].c_str());
    } else {
      std::printf("Error opening command file: %s\n", w[1].c_str());
    }
  } else if (SameNoCase(cmd, "ccf")) {
    CloseCommandFile();
  } else if (SameNoCase(cmd, "scv") || SameNoCase(cmd, "rcf") || SameNoCase(cmd, "db")) {
    Record(w);
  } else if (SameNoCase(cmd, "ph")) {
    // The hierarchy below the object the driver opened last.
    if (g.opened != nullptr && IsObject(g.opened)) ozmDumpHierarchy(g.opened, 0, 1, stdout);
  }
  return false;
}

}  // namespace

// ---- Debugger ----

void ozmDebugger(void) {
  // Its own i starts the storage manager again, which must not nest it.
  static bool running = false;
  if (running) return;
  // The destructor clears the flag on both ways out, q and the end of input, so the debugger can
  // be started again later.
  struct Running {
    Running() { running = true; }
    ~Running() { running = false; }
  } scope;
  Print("\nHexlane Debugger.\n");
  std::string line;
  for (;;) {
    if (!Initialised()) Print("WQ Unititialized!");
    Print("\nWQ Debugger $Cmd: ");
    if (!ozmi::ReadConsoleLine(kShortLine, &line)) return;
    const std::vector<std::string> w = Words(line, 2);
    if (w[0].empty()) {
      DebuggerCommands();
      continue;
    }
    // Just the first letter counts, in either case, so "Init" runs the same command as i.
    switch (Lower(w[0][0])) {
      case 'i':
        g.initStatus = ozmInit(1, "520", 0);
        std::printf("\nInit status: (%d) %s.", g.initStatus, ozmStatusMessage(g.initStatus));
        break;
      case 'r':
        // Started by this debugger's i, or found started by it.
        if ((g.initStatus == ozmStSUCCESS || g.initStatus == ozmStALREADY_INIT) &&
            ozmiGlobals.mainMaster != nullptr) {
          int st = ozmStSUCCESS;
          ozmInit2(ozmiGlobals.mainMaster->name, w[1].c_str(), 1, "520", 0, 0, &st);
          std::printf("\nInit2 status: (%d) %s.", st, ozmStatusMessage(st));
        } else {
          Print("\nError: Hexlane must first be initilized with ozmInit.");
        }
        break;
      case 'd':
        ozmDbBrowser();
        break;
      case 'c':
        ozmClassBrowser(nullptr);
        break;
      case 'a':
        ozmApiDriver();
        break;
      case 'q':
        return;
      default:
        Print("Bad command.\n");
        DebuggerCommands();
        break;
    }
  }
}

// Started at the end of a successful start-up under OZMDEBUG INTER.
static const bool g_debuggerInstalled = [] {
  // Runs during static initialisation, so the hook is in place without start-up code having to
  // call into the consoles.
  ozmiDebugConsoleHook = ozmDebugger;
  return true;
}();

// ---- Database browser ----

void ozmDbBrowser(void) {
  Print("\nHexlane Database Browser. \n");
  // Each visit starts without a current object; m or g has to set one before the moves lead
  // anywhere.
  g.current = nullptr;
  std::string line;
  for (;;) {
    if (!Initialised()) Print("WQ Unititialized!");
    std::printf("\nDatabase Browser $Cmd (%p): ", static_cast<void*>(g.current));
    if (!ozmi::ReadConsoleLine(kLongLine, &line)) return;
    const std::vector<std::string> w = Words(line, 2);
    const std::string& cmd = w[0];
    if (cmd.empty()) {
      BrowserCommands();
      continue;
    }
    // Moves need a current object; before m or g there is none.
    ozmiObject* cur = g.current != nullptr && IsObject(g.current) ? g.current : nullptr;
    // Tested ahead of the switch, which looks at the first letter alone and would take this for o,
    // the move to the older sibling.
    if (cmd == "of") {
      if (cur != nullptr) ozmListOpenFiles(cur, stdout);
      continue;
    }
    switch (Lower(cmd[0])) {
      case 'm': {
        MasterTable* master = CurrentMaster();
        Move(master != nullptr ? master->rootObj : nullptr, "No master object.\n");
        break;
      }
      case 'i': {
        void* oid = w[1].empty() ? static_cast<void*>(cur) : Address(w[1]);
        if (!IsObject(oid)) {
          std::printf("Object not open: %p\n\n", oid);
        } else {
          ozmDumpObject(static_cast<ozmiObject*>(oid), stdout);
        }
        break;
      }
      case 'g': {
        void* oid = Address(w[1]);
        if (IsObject(oid)) {
          Move(static_cast<ozmiObject*>(oid), "");
        } else {
          std::printf("Object not open: %p\n (%p)\n", oid, static_cast<void*>(g.current));
        }
        break;
      }
      case 'p':
        Move(cur != nullptr ? cur->parent : nullptr, "No parent.\n");
        break;
      case 'f':
        Move(cur != nullptr ? cur->firstChild : nullptr, "No children.\n");
        break;
      case 'l':
        Move(cur != nullptr ? cur->lastChild : nullptr, "No children.\n");
        break;
      case 'o':
        Move(cur != nullptr ? cur->older : nullptr, "No older siblings.\n");
        if (g.current != nullptr) ozmListOpenFiles(g.current, stdout);
        break;
      case 'y':
        Move(cur != nullptr ? cur->younger : nullptr, "No younger siblings.\n");
        break;
      case 'c':
        ozmClassBrowser(cur);
        break;
      case 'd':
        // Covers the open objects from the current one through its younger siblings, with the open
        // ones below them. A file name is required, unlike for h.
        if (FILE* f = OpenOutput(w[1])) {
          ozmDumpOpenObjects(cur, f);
          zvFclose(f);
        }
        break;
      case 'h':
        if (w[1].empty()) {
          // The limit counts levels below the current object, which is level 0, so up to 101
          // levels are printed.
          ozmDumpHierarchy(cur, 0, 100, stdout);
        } else if (FILE* f = OpenOutput(w[1])) {
          ozmDumpHierarchy(cur, 0, 100, f);
          zvFclose(f);
        }
        break;
      case 't':
        if (FILE* f = OpenOutput(w[1])) {
          // Writes the current object and all below it, open or not, but not its siblings.
          ozmDumpTree(cur, f);
          zvFclose(f);
        }
        break;
      case 'r':
        return;
      default:
        Print("Bad command.\n");
        BrowserCommands();
        break;
    }
  }
}

// ---- Class browser ----

void ozmClassBrowser(ozmiObject* obj) {
  Print("\nHexlane Class Browser. \n");
  // The handle check comes first because the fields are read right after it. An object without a
  // database leaves the database, schema and master null but still sets the class.
  if (obj != nullptr && IsObject(obj)) {
    g.database = obj->database;
    g.schema = g.database != nullptr ? g.database->schema : nullptr;
    g.master = g.database != nullptr ? g.database->master : nullptr;
    g.cls = obj->cls;
  } else {
    g.database = nullptr;
    g.schema = nullptr;
    g.master = nullptr;
    g.cls = nullptr;
  }
  std::string line;
  for (;;) {
    Print("\nClass Broswer $Cmd: ");
    if (!ozmi::ReadConsoleLine(kShortLine, &line)) return;
    const std::vector<std::string> w = Words(line, 2);
    const std::string& cmd = w[0];
    if (cmd.empty()) {
      ClassCommands();
    } else if (cmd == "w") {
      std::printf("\nMaster  : %s", NameOr(g.master ? g.master->name : nullptr, "(NULL)"));
      std::printf("\nDatabase: %s", NameOr(g.database ? g.database->name : nullptr, "(NULL)"));
      std::printf("\nClass   : %s", NameOr(g.cls ? g.cls->name : nullptr, "(NULL)"));
    } else if (cmd == "sm") {
      MasterTable* found = nullptr;
      // The loop stops at the first match. Master names may be null, hence the test before the
      // comparison.
      for (MasterTable* m = ozmiGlobals.firstMaster; m != nullptr && found == nullptr; m = m->next)
        if (m->name != nullptr && w[1] == m->name) found = m;
      if (found == nullptr) {
        std::printf("Invalid master name: %s\nCurrent master: %s (%p) \n", w[1].c_str(),
                    NameOr(g.master ? g.master->name : nullptr, "(NULL)"),
                    static_cast<void*>(g.master));
      } else {
        g.master = found;
        // The old database belonged to the previous master, so the selection moves on to the first
        // database of the new one.
        SelectDatabase(found->firstDatabase);
      }
    } else if (cmd == "sd") {
      DatabaseTable* found = nullptr;
      if (g.master != nullptr)
        for (DatabaseTable* d = g.master->firstDatabase; d != nullptr && found == nullptr; d = d->next)
          if (SameNoCase(w[1], d->name)) found = d;
      if (found == nullptr) {
        std::printf("Invalid database name: %s\nCurrent database: %s (%p) \n", w[1].c_str(),
                    NameOr(g.database ? g.database->name : nullptr, "(NULL)"),
                    static_cast<void*>(g.database));
      } else {
        SelectDatabase(found);
      }
    } else if (cmd == "sc") {
      // Searches the selected schema, so sd or sm decides which classes can be found. A failed
      // search keeps the class chosen before.
      ClassTable* found = ozmiFindClass(g.schema, w[1].c_str());
      if (found == nullptr) {
        std::printf("Invalid class name: %s\nCurrent class: %s (%p) \n", w[1].c_str(),
                    NameOr(g.cls ? g.cls->name : nullptr, "(NULL)"), static_cast<void*>(g.cls));
      } else {
        g.cls = found;
      }
    } else if (cmd == "mi") {
      ozmDumpMaster(g.master, stdout);
    } else if (cmd == "di") {
      ozmDumpDatabase(g.database, stdout);
    } else if (cmd == "si") {
      ozmDumpSchema(g.schema, stdout);
    } else if (cmd == "ci") {
      ozmDumpClass(g.cls, stdout);
    } else if (cmd == "pf") {
      // nothing
    } else if (cmd == "r") {
      return;
    } else {
      Print("Bad command.\n");
      ClassCommands();
    }
  }
}

ClassTable* ozmPickClass(ClassTable* cls, int direction) {
  if (cls == nullptr) return nullptr;
  const ClassList* list = direction != 0 ? cls->children : cls->parents;
  std::printf(direction != 0 ? "Child classes of class %s:\n" : "Parent classes of class %s:\n",
              NameOr(cls->name, ""));
  std::vector<ClassTable*> shown;
  for (const ClassList* e = list; e != nullptr; e = e->next) {
    std::printf("%2d %s\n", static_cast<int>(shown.size()),
                NameOr(e->target ? e->target->name : nullptr, ""));
    // Stored even when the target is null, so that positions in the vector match the printed
    // numbers. Choosing such an entry returns null.
    shown.push_back(e->target);
  }
  Print("\nClass: ");
  std::string answer;
  // The end of input and a blank answer both give null without a message; a wrong number also
  // prints one.
  if (!ozmi::ReadConsoleLine(kShortLine, &answer) || Words(answer, 1)[0].empty()) return nullptr;
  char* end = nullptr;
  const long n = std::strtol(answer.c_str(), &end, 10);
  if (end == answer.c_str() || n < 0 || n >= static_cast<long>(shown.size())) {
    Print("Selection out of range.\n");
    return nullptr;
  }
  return shown[n];
}

// ---- Driver ----

void ozmApiDriver(void) {
  Print("\nHexlane Interactive API Driver\n");
  std::string line;
  std::string last;
  for (;;) {
    if (!Initialised()) Print("WQ Unititialized!");
    // The project is looked up again for each prompt, so a change made by sp shows at once.
    std::printf("\nAPI $Cmd (P=%p, L=%p): ", static_cast<void*>(CurrentProject()),
                static_cast<void*>(g.library));
    if (!ozmi::ReadConsoleLine(kShortLine, &line)) break;
    // One command and up to four arguments, as op needs: path, name, view and mode.
    const std::vector<std::string> w = Words(line, 5);
    last = w[0];
    if (DriverCommand(w)) break;
  }
  if (!last.empty()) Print("Bad command.\n");
  DriverCommands();
}

void ozmiResetConsoles(void) {
  // Must come before the reset, which overwrites the stream pointer and would leave the file open
  // with nothing to close it by.
  CloseCommandFile();
  g = ConsoleState{};
}
