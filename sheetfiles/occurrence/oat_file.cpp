// The ".oat" reader: a version line, then context lines (C, N, P with an
// instance text), attribute lines (A NAME=VALUE), sheet lines (|S), dates (R,
// |R) and symbol lines (SN, SO), read into the records of one top design.
//
// Every field is split from a std::string with bounds (a word keeps at most
// 31 characters, an SN token 255), so no line can overflow anything.
#include "sheetfiles/occurrence/oat_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/core/application_host.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/err_report.h"
#include "model/names/block_names.h"
#include "model/texts/attribute.h"
#include "model/texts/string_mode.h"
#include "runtime/ascii.h"
#include "runtime/kzhash.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "sheetfiles/io/read_state_internal.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/data_source.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheetfiles/occurrence/oat_records_internal.h"
#include "storage/library/fileid.h"
#include "storage/library/libinit.h"
#include "storage/objects/object_files.h"

namespace Qrl::SheetFiles::Occurrence {

namespace {

// Reads an occurrence file into the shared records of a top design and keeps the resulting set
// with the block. A load serves the cached set while it is current. Otherwise it picks a stream
// (one registered for the block, one opened through the file-id layer, or one opened by path),
// checks the version line and feeds the remaining logical lines to a Reader. The Reader is a state
// machine: a C, N or P line sets the path, sheet and context number that later A, |S, R and |R
// lines use, and an SN line sets the symbol for later SO lines, so line order carries meaning.
constexpr int kMsgOatVersion = 1514;  // file name, version text
constexpr int kMsgOatNotVersion = 1515;  // file name
constexpr int kHighestVersion = 3;
constexpr size_t kWordLimit = 31;
constexpr size_t kTokenLimit = 255;

OatPathFn g_finder = nullptr;
// Keyed by the block's address. The streams are borrowed, so erasing an entry does not close its
// file.
std::unordered_map<const block*, FILE*>& OpenStreams() {
  static auto* streams = new std::unordered_map<const block*, FILE*>();  // never destroyed
  return *streams;
}

bool IsWordEnd(char c) { return c == ' ' || c == '\t' || c == '\b' || c == '\r' || c == '\n' || c == '\v'; }
// A form feed is trimmed at the ends of a line but does not end a word inside it.
bool IsBlank(char c) { return IsWordEnd(c) || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The first word (upper-cased, at most 31 characters) and the trimmed rest.
std::pair<std::string, std::string_view> SplitWord(std::string_view line) {
  size_t end = 0;
  while (end < line.size() && !IsWordEnd(line[end])) ++end;
  // The rest starts at end, not at the limit, so the characters cut from an overlong word are
  // dropped and do not leak into the operand.
  std::string word(line.substr(0, std::min(end, kWordLimit)));
  for (char& c : word) c = ascii::ToUpper(c);
  return {word, Trim(line.substr(end))};
}

// Tokens split at any of the separators, each cut to the limit.
std::vector<std::string> Tokens(std::string_view text, std::string_view separators, size_t limit) {
  std::vector<std::string> out;
  size_t start = 0;
  // Running one step past the last character flushes the final token without a second copy of the
  // code. The i > start test drops empty tokens, so "a", two blanks and "b" give just "a" and "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) out.emplace_back(text.substr(start, std::min(i - start, limit)));
      start = i + 1;
    }
  }
  return out;
}

bool ParseVersion(std::string_view text, int& version) {
  // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
  // Signs, dots and blanks are refused: "3" gives 3, while "1.0" fails.
  if (text.empty() || text.size() > 9) return false;
  version = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    version = version * 10 + (c - '0');
  }
  return true;
}

class Reader {
 public:
  Reader(block* b, std::string top) : b_(b), top_(std::move(top)) {}

  // Takes one logical line and dispatches on the first letter of its upper-cased word. The trimmed
  // line is not empty and starts with a character that is not blank, so word[0] exists.
  void Line(std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty()) return;
    // This test sees the line before upper-casing, so "|s" is skipped although a lower-case "c"
    // still reads as a context line. "|#" and "|X" pass here but match nothing in the switch.
    if (line[0] == '|' && line.size() > 1 && line[1] != 'S' && line[1] != '#' && line[1] != 'X' && line[1] != 'R')
      return;
    auto [word, operand] = SplitWord(line);
    switch (word[0]) {
      case 'C':
      case 'N':
      case 'P':
        Context(word[0], operand);
        break;
      case 'A':
        Attribute(operand);
        break;
      case '|':
        if (word == "|S") SheetLine(operand);
        if (word == "|R") Date(line, operand, true);
        break;
      case 'R':
        Date(line, operand, false);
        break;
      case 'S':
        Symbol(word, operand);
        break;
      default:
        break;
    }
  }

  WhichHats* Set() const noexcept { return set_; }

 private:
  // The set is made by the first C, N, P, SN or SO line, so a file holding nothing but its version
  // line yields no set. The allocator returns an existing set of the same name, so reading again
  // adds to that one.
  WhichHats* EnsureSet() {
    if (set_ == nullptr) set_ = qjHatAllocWhichHats(top_.c_str(), nullptr);
    return set_;
  }

  // Starts a new context: the sheet and context number of the previous one are forgotten, and the
  // full instance text is kept in prefix_ because the keys of later lines are built from it.
  void Context(char letter, std::string_view operand) {
    context_ = 0;
    sheet_ = -1;
    netContext_ = letter == 'N';
    prefix_ = std::string(1, letter) + " " + std::string(operand);
    EnsureSet();
    // Without a parent instance ("C $1I5", or "P $1I5\A" where the one separator precedes the pin)
    // the object lies on the top design itself. Its path is "", and that record must exist before
    // FindContextPath runs, because the lookup creates nothing.
    const size_t separators = std::count(operand.begin(), operand.end(), '\\');
    if ((letter != 'P' && separators == 0) || (letter == 'P' && separators == 1)) {
      WhichSymbols* own = qjHatAllocWhichSymbols(set_, b_->GetName(), b_->GetLibrary());
      qjHatAllocWhichPaths(own, "");
    }
    if (letter == 'N') {
      netText_ = std::string(operand);
      // A net named like "CLK" carries no sheet number, so its path is looked up when the |S line
      // arrives. A text like "$1N5" is resolved at once.
      if (operand.empty() || operand[0] != '$') return;  // the |S line resolves it
    }
    path_ = FindContextPath(set_, letter, operand, &sheet_);
  }

  // Stores one NAME=VALUE under the current context. The line is ignored when no context line came
  // before it, when the context's path is unknown, or when the value is empty.
  void Attribute(std::string_view operand) {
    const std::string text(operand);
    const std::string value = q_attr_value(text.c_str());
    if (path_ == nullptr || value.empty() || prefix_.size() < 2) return;
    const std::string name = q_attr_name(text.c_str());
    if (sheet_ != -1) sheetRecord_ = qjHatAllocWhichSheets(path_, sheet_);
    const char letter = prefix_[0];
    // substr(2) skips the letter and its blank, leaving the instance text to split at its last
    // separator.
    auto [pathPart, last] = SplitLast(std::string_view(prefix_).substr(2));
    std::string key;
    if (letter == 'P') {
      // A pin is only unique together with its instance. After "P $1I2\$3I4\A", an attribute
      // PINTYPE gets the key "P $3I4\A PINTYPE".
      key = "P " + SplitLast(pathPart).second + "\\" + last + " " + name;
    } else if (letter == 'N') {
      // The value is part of a net's key, so one net can hold several values of the same name,
      // each as an item with its own list of contexts.
      key = "N " + last + " " + name + " " + value;
    } else {
      key = "C " + last + " " + name;
    }
    // A net with neither sheet nor object number belongs to the path as a whole, so its item goes
    // into the path's table. The first entry for a key stays.
    if (letter == 'N' && sheet_ == -1 && context_ == 0) {
      if (kzHashLookup(path_->pathTable, key.c_str()) == nullptr)
        kzHashInsert(path_->pathTable, key.c_str(), qjHatNewHashItem(value.c_str(), 0));
      return;
    }
    if (sheetRecord_ == nullptr) return;
    auto* item = static_cast<WhichHatHashItems*>(kzHashLookup(sheetRecord_->attributes, key.c_str()));
    if (item == nullptr) {
      kzHashInsert(sheetRecord_->attributes, key.c_str(), qjHatNewHashItem(value.c_str(), context_));
    } else {
      // The item keeps its first value. A repeat of the key only adds the current context number,
      // and a number already listed is not added twice.
      qjHatAddContext(item, context_);
    }
  }

  // Binds the current context to one object of a sheet: the reference gives both the sheet and the
  // context number for the lines that follow.
  void SheetLine(std::string_view operand) {
    if (netContext_) {
      const size_t at = netText_.rfind('\\');
      // The reference replaces the net's own name and keeps the instances before it. Net text
      // "$1I2\CLK" with "|S $3N45" becomes "$1I2\$3N45", which leads to path "$1I2", sheet 3 and
      // then context 45.
      const std::string text = at == std::string::npos ? std::string(operand) : netText_.substr(0, at + 1) + std::string(operand);
      path_ = FindContextPath(set_, 'N', text, &sheet_);
    }
    const std::string reference(operand);
    int sheet = 1;
    uint32_t number = 0;
    // A reference that does not start with "$" leaves the context number as it was.
    if (qjHatInameGetValues(reference.c_str(), &sheet, nullptr, &number) == 0) return;
    sheet_ = sheet;
    context_ = static_cast<int32_t>(number);
    if (path_ != nullptr) sheetRecord_ = qjHatAllocWhichSheets(path_, sheet_);
  }

  // Records a date for the current context. After "C $1I2\$3I4", a |R line stores just its operand
  // under "C $3I4 DATE", while an R line stores the whole line under "C $1I2\$3I4 DATE".
  void Date(std::string_view line, std::string_view operand, bool bar) {
    if (path_ == nullptr || prefix_.size() < 2) return;
    if (sheet_ != -1) sheetRecord_ = qjHatAllocWhichSheets(path_, sheet_);
    std::string key, value;
    if (bar) {
      value = std::string(operand);
      key = "C " + SplitLast(std::string_view(prefix_).substr(2)).second + " DATE";
    } else {
      value = std::string(line);
      key = prefix_ + " DATE";
    }
    if (sheetRecord_ == nullptr || sheetRecord_->dates == nullptr) return;
    // The first date of a key wins; later ones are dropped.
    if (kzHashLookup(sheetRecord_->dates, key.c_str()) != nullptr) return;
    kzHashInsert(sheetRecord_->dates, key.c_str(), qjHatNewHashItem(value.c_str(), context_));
  }

  void Symbol(const std::string& word, std::string_view operand) {
    EnsureSet();
    if (word == "SN") {
      const std::vector<std::string> tokens = Tokens(operand, "\t\b ", kTokenLimit);
      if (tokens.empty()) return;
      // Kept before the parse and the block lookup can fail, so that the message in Orphaned can
      // name the symbol.
      symbolToken_ = tokens[0];
      // A token has at most 255 characters, so name and sheet have room for any part of it and the
      // terminator.
      char library[33] = "", name[256] = "", sheet[256] = "";
      if (q_lib_sym_parse(tokens[0].c_str(), library, name, sheet, nullptr) == 0) return;
      block* symbol = Qrl::Core::q_get_data_source()->GetSymbolBlock(library, name, sheet);
      if (symbol == nullptr) return;
      // The record gets its own copies of the name and library, which is why the block can be
      // released right after.
      symbol_ = qjHatAllocWhichSymbols(set_, symbol->GetName(), symbol->GetLibrary());
      q_free_block(symbol);
    } else if (word == "SO") {
      // No SN line has produced a symbol yet, so the paths on this line have nowhere to go. The
      // user is told, once for each such line.
      if (symbol_ == nullptr) {
        Orphaned();
        return;
      }
      // Paths are not cut to a length here, since a shortened path would name a different
      // instance.
      for (const std::string& p : Tokens(operand, "\t\b\r\n ", std::string::npos)) qjHatAllocWhichPaths(symbol_, p.c_str());
    }
  }

  void Orphaned() const {
    IApplicationHost* host = GetApplicationHost();
    if (host == nullptr) return;
    // A std::string must not be built from a null pointer, so a block without a name gives an
    // empty one.
    const std::string name = b_->GetName() != nullptr ? b_->GetName() : "";
    const std::string text = "OATs for missing symbol " + symbolToken_ +
                             " have been orphaned.\n    Close schematic without saving.\n    Fix alias mismatch in "
                             "the following:\n        Vellamor\n        The lintara.ini file\n        The " +
                             name + " schematic file\n        The " + name + ".oat file";
    host->ShowMessage(text.c_str());
  }

  block* b_;
  std::string top_;
  WhichHats* set_ = nullptr;
  // Path of the current context. Null when the lookup found none, and then attribute and date
  // lines are skipped.
  WhichPaths* path_ = nullptr;
  WhichSheets* sheetRecord_ = nullptr;
  // Sheet number of the current context, -1 while none is known.
  int sheet_ = -1;
  // Object number from the last |S line, 0 until one is read for the context.
  int32_t context_ = 0;
  bool netContext_ = false;
  WhichSymbols* symbol_ = nullptr;
  // Context letter, a blank and the instance text; empty until the first context line.
  std::string prefix_;
  std::string netText_;
  std::string symbolToken_;
};

// Returns a reference into the block's file words, so assigning to the result changes what the
// block holds.
WhichHats*& Cache(block* b) { return reinterpret_cast<WhichHats*&>(b->FileWords().word3); }

// The cached set while it is still loaded (sets are freed on reloads).
WhichHats* CachedSet(block* b) {
  for (WhichHats* set = qjHatState().sets; set != nullptr; set = set->next) {
    // Compares addresses only. The cached pointer may refer to a set already freed and must not be
    // read through before it is found in the list.
    if (set == Cache(b)) return set;
  }
  return nullptr;
}

// Reads the stream; false when the version line refuses the file.
bool ReadStream(FILE* stream, const char* fileName, block* b, const char* top, WhichHats** out) {
  std::string line;
  *out = nullptr;
  // An empty stream is accepted with a null set, so the caller clears the cache instead of keeping
  // the old set.
  if (!ReadLogicalLine(stream, line)) return true;
  Reader reader(b, top != nullptr ? top : "");
  auto [word, operand] = SplitWord(Trim(line));
  // A blank first line passes without a version check, and reading goes on with the next line.
  if (!word.empty()) {
    if (word[0] != 'V') {
      qErrReport(kMsgOatNotVersion, fileName);
      return false;
    }
    int version = 0;
    if (!ParseVersion(operand, version) || version < 1 || version > kHighestVersion) {
      // The operand is a view into the line without a terminator of its own, so the message gets a
      // copy.
      const std::string text(operand);
      qErrReport(kMsgOatVersion, fileName, text.c_str());
      return false;
    }
  }
  while (ReadLogicalLine(stream, line)) reader.Line(line);
  *out = reader.Set();
  return true;
}

}  // namespace

void SetOatPathFinder(OatPathFn finder) { g_finder = finder; }

// A block read from a project's files finds its occurrence file through the
// file-id layer: the occurrence-attribute file (kind 5) of its name beside
// its file id, as the library's class of such files places it (found without
// regard to case).
bool ThroughFileIds(const block* b) {
  return g_finder == nullptr && q_cur_project != nullptr && b->GetFileObject() != nullptr;
}

std::string OatPathOf(const block* b) {
  if (b == nullptr) return std::string();
  if (g_finder != nullptr) return g_finder(b);
  const std::string name = b->GetName() != nullptr ? b->GetName() : "";
  // TargetPath takes a non-const block, hence the cast.
  const std::string own = GetWriteServices().TargetPath(const_cast<block*>(b));
  const size_t at = own.find_last_of('\\');
  // at + 1 keeps the separator. An own path "proj\sch\cpu.1" and the name "cpu" give
  // "proj\sch\cpu.oat"; an own path without a separator falls through to "sch\cpu.oat".
  if (at != std::string::npos) return own.substr(0, at + 1) + name + ".oat";
  return "sch\\" + name + ".oat";
}

}  // namespace Qrl::SheetFiles::Occurrence

using namespace Qrl::SheetFiles::Occurrence;

// Whoever closes a registered stream must first clear it here with null, or the next load would
// read from a closed FILE.
void qjHatSetOatStream(block* b, FILE* stream) {
  if (b == nullptr) return;
  if (stream == nullptr) {
    OpenStreams().erase(b);
  } else {
    OpenStreams()[b] = stream;
  }
}

WhichHats* qjHatNoLevelBlockLoadHats(const char* fileName, block* b, const char* top) {
  if (qjHatModeOn() == 0 || b == nullptr) return nullptr;
  // The cached set is served only when it is still in the list of loaded sets and the file has not
  // changed since.
  if (CachedSet(b) != nullptr && qjBlockOatsFileOutOfSync(b) == 0) return Cache(b);
  FILE* stream = nullptr;
  bool own = false;
  ozmiObject* file = nullptr;  // opened here through the file-id layer
  // A registered stream comes first, then the file-id layer, then the path. Only what is opened
  // here is closed below.
  if (auto it = OpenStreams().find(b); it != OpenStreams().end()) {
    stream = it->second;
  } else if (ThroughFileIds(b)) {
    int status = 0;
    file = qjpFileAuxOpen(b->GetFileObject(), Q_FILE_OAT, b->GetName(), b->GetSheetId(), ozmModeREAD, &status);
    // A file this process holds open already stays as it is.
    if (status == ozmStALREADY_OPEN) file = nullptr;
    stream = file != nullptr ? ozmObjGetStream(file) : nullptr;
  } else {
    stream = zvFopen(OatPathOf(b).c_str(), "r");
    own = stream != nullptr;
  }
  if (stream == nullptr) {
    // A file object can be open without giving a stream; it still has to be closed.
    if (file != nullptr) qjpFileClose(file, 1);
    Cache(b) = nullptr;
    return nullptr;
  }
  WhichHats* set = nullptr;
  const bool accepted = ReadStream(stream, fileName != nullptr ? fileName : "", b, top, &set);
  if (own) zvFclose(stream);
  if (file != nullptr) qjpFileClose(file, 1);  // its lock state kept
  if (!accepted) return nullptr;  // the cache keeps what it held
  Cache(b) = set;
  return set;
}

WhichHats* qjHatNoLevelLoadDaHats(block* b, int mode, const char* top) {
  if (qjHatModeOn() == 0 || b == nullptr) return nullptr;
  if (mode == 1 && b->GetKind() != KIND_SCHEMATIC) return nullptr;
  const std::string file = OatPathOf(b);
  return qjHatNoLevelBlockLoadHats(file.c_str(), b, top != nullptr ? top : b->GetName());
}

int qjHatSetTheHats(block* b) {
  if (qjHatModeOn() == 0 || b == nullptr || b->GetKind() != KIND_SCHEMATIC) return 0;
  const std::string file = OatPathOf(b);
  // A registered stream counts as a file to read, whatever the test on disk says.
  const bool open = OpenStreams().count(b) != 0;
  const bool exists = ThroughFileIds(b) ? qjpFileAuxExists(b->GetFileObject(), Q_FILE_OAT, b->GetName(),
                                                           b->GetSheetId()) != 0
                                        : zvFileExists(file.c_str()) != 0;
  if (!open && !exists && !b->isReadOnly()) return 0;
  return qjHatNoLevelBlockLoadHats(file.c_str(), b, b->GetName()) != nullptr ? 1 : 0;
}
