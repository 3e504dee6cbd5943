// Block names, library prefixes of typed names and the name checks.
//
// Invariants:
// - Inputs are copied into bounded work buffers (542 characters) before they
//   are taken apart; outputs are written with bounded copies (library 32,
//   name and sheet 255 characters), so no input overruns a buffer.
// - Every result text is owned by the function that returned it and lives
//   until that function's next call.
// - The checks report through qErrReport and answer 0; they never raise.
#include "model/names/block_names_internal.h"

#include <cstring>
#include <string>
#include <string_view>

#include "model/core/block.h"
#include "model/core/err_report.h"
#include "model/core/library_services.h"
#include "model/names/lib_names.h"
#include "model/texts/attribute_internal.h"
#include "runtime/ascii.h"
#include "runtime/kzcvt.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"

namespace {

// Builds the printable names of blocks from library, name, sheet number or file object, and takes
// typed names apart into the same pieces. Most builders copy their result into a slot that holds
// it until it is replaced, so callers must not free it or keep it for long. Typed names lose their
// library prefix at the last colon; schematic and symbol names share ParseBlockName, which fills
// omitted pieces from what the caller passed in. It relies on qjValidFileName, which splits a name
// as a path and checks it for device names, illegal characters and a bad extension.
constexpr int kWorkSize = 543;     // input copies: 542 characters
constexpr size_t kLibraryMax = 32;  // library names
constexpr size_t kNameMax = 254;    // names taken from the input

// One q_alloc_string result, released at the next call of its function.
class ResultSlot {
 public:
  // Allocates and fills the new text before the old one is freed, so s may point into the text
  // this slot still holds.
  char* Set(std::string_view s) {
    char* fresh = q_alloc_string(static_cast<int>(s.size() + 1));
    std::memcpy(fresh, s.data(), s.size());
    fresh[s.size()] = '\0';
    qStringFree(text_);
    text_ = fresh;
    return text_;
  }

 private:
  char* text_ = nullptr;
};

ResultSlot g_fileName, g_libcompName, g_buildName, g_libBlockName, g_dirName;

Qrl::Model::ILibraryServices& Storage() { return Qrl::Model::GetLibraryServices(); }

const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

const char* SheetText(const block& b) { return static_cast<const char*>(b.GetSheetName()); }

bool HasLibrary(const block& b) { return b.GetLibrary() != nullptr && *b.GetLibrary() != '\0'; }

// Bounded copy into a caller buffer of `size` bytes (nothing for null).
void Put(char* out, std::string_view s, size_t size) {
  // Callers pass null for outputs they don't want. Otherwise size must be at least 1, since size -
  // 1 would wrap at 0, and s must not overlap out because of the memcpy.
  if (out == nullptr) return;
  const size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

std::string_view Cut(std::string_view s, size_t max) { return s.substr(0, max); }

// name.extension as zvPathCompose writes it, also past its length limit.
std::string WithExtension(const char* name, const char* extension) {
  // When composing fails, the trimmed parts are joined by hand, with the dot only if both are
  // non-empty: "R" and "1" give "R.1", "R" and "" give "R".
  char composed[ZV_PATH_MAX] = "";
  if (zvPathCompose(composed, nullptr, nullptr, name, extension) == ZV_OK) return composed;
  const std::string_view n = attr_detail::Trim(OrEmpty(name));
  const std::string_view e = attr_detail::Trim(OrEmpty(extension));
  std::string r(n);
  if (!n.empty() && !e.empty()) r.append(".").append(e);
  return r;
}

// Letters, digits and the signs $ & # @ ! % ' ` ( ) + - { } _ ^ ~.
bool LegalNameChars(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    // The cast keeps bytes above 127 from reaching the character tests as negative numbers.
    // Blanks, dots, colons and slashes are not in the list and make the name illegal.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (ascii::IsAlnum(c)) continue;
    if (c == 0 || std::strchr("$&#@!%'`()+-{}_^~", c) == nullptr) return false;
  }
  return true;
}

bool IsDevice(const char* name) {
  char upper[ZV_PATH_MAX];
  Put(upper, name, sizeof upper);
  return zvPathIsNotDevice(upper) == 0;
}

// Trims the text in place: the trimmed text starts at its first character.
void TrimInPlace(char* s) {
  const std::string_view t = attr_detail::Trim(s);
  std::memmove(s, t.data(), t.size());
  s[t.size()] = '\0';
}

// Moves the text after `colon` to the start of s.
void TakeRest(char* s, char* colon) { std::memmove(s, colon + 1, std::strlen(colon + 1) + 1); }

bool StartsWithPathChar(const char* s) { return *s == '\\' || *s == '/' || *s == '.'; }

}  // namespace

// ---- Block names ----

char* q_file_name(const block* b) {
  if (b == nullptr) return nullptr;
  // A block with a file object is named by that file's spec; only without one is a path composed
  // from the primary directory, name and sheet.
  if (b->GetFileObject() != nullptr) return g_fileName.Set(Storage().FileSpec(b->GetFileObject()));
  char path[ZV_PATH_MAX] = "";
  qjMakeFileName(path, nullptr, Storage().PrimaryDirectory().c_str(), b->GetName(), SheetText(*b));
  return g_fileName.Set(path);
}

char* q_libcomp_name(const block* b) {
  if (b == nullptr) return nullptr;
  char* merged = q_merge_lib_comp(b->GetLibrary(), b->GetName());
  // The slot takes its own copy, so the merged string can be freed right after.
  char* result = g_libcompName.Set(OrEmpty(merged));
  qStringFree(merged);
  return result;
}

char* qjBuildBlockName(const char* library, const char* name, const char* sheet) {
  const std::string withSheet = WithExtension(name, sheet);
  if (library == nullptr || *library == '\0') return g_buildName.Set(withSheet);
  return g_buildName.Set(std::string(library) + ":" + withSheet);
}

// Shares its result slot with qjBuildBlockName, so a call to either function replaces the text the
// other returned.
char* q_libcompext_name(const block* b) {
  if (b == nullptr) return nullptr;
  return qjBuildBlockName(b->GetLibrary(), b->GetName(), SheetText(*b));
}

// Goes through q_libcompext_name or q_file_name and copies the text to its own slot. The call
// therefore also replaces the last result of the function it went through.
char* q_lib_block_name(const block* b) {
  if (b == nullptr) return nullptr;
  return g_libBlockName.Set(HasLibrary(*b) ? q_libcompext_name(b) : q_file_name(b));
}

char* qjBlockFullName(const block* b, int form) {
  if (b == nullptr) return nullptr;
  // Form 1 has a string of its own. The other forms hand out the slot of the function they call,
  // so a direct call to that function ends the returned text as well.
  switch (form) {
    case 1: {
      static std::string* full = new std::string();  // deliberately leaked; grows as needed
      *full = std::string(OrEmpty(b->GetName())) + "." + SheetText(*b);
      return full->data();
    }
    case 3:
      return q_libcompext_name(b);
    case 5:
      return q_file_name(b);
    case 7:
      return q_lib_block_name(b);
    default:
      return q_libcomp_name(b);
  }
}

char* qjBlockDirName(const block* b) {
  if (b == nullptr) return nullptr;
  // The library wins over the file's directory, and the primary directory is the last resort, so a
  // non-null block gets no null here.
  if (HasLibrary(*b)) return g_dirName.Set(b->GetLibrary());
  if (b->GetFileObject() != nullptr) return g_dirName.Set(Storage().FileDirectory(b->GetFileObject()));
  return g_dirName.Set(Storage().PrimaryDirectory());
}

// Every call writes the same 16-byte buffer, so a second call overwrites the first result. A null
// block gives an empty string, not null.
char* q_file_extension(const block* b) {
  static char extension[16];
  if (b == nullptr) {
    extension[0] = '\0';
  } else if (b->GetKind() == KIND_PIN) {
    Put(extension, q_dtypes[KIND_PIN].name != nullptr ? q_dtypes[KIND_PIN].name : "PIN", sizeof extension);
  } else {
    kzCvtItoaBuf(b->GetSheetName().__Number(), extension);
  }
  return extension;
}

// Has no hand-made join like WithExtension: the result is whatever zvPathCompose left in the
// buffer, which starts out empty.
char* q_blk_node_name(const char* name, const char* extension) {
  char composed[ZV_PATH_MAX] = "";
  zvPathCompose(composed, nullptr, nullptr, name, extension);
  return kzStrConcatStatic(composed, nullptr);
}

char* q_blk_full_name(const char* name, int number) { return q_blk_node_name(name, kzCvtItoa(number)); }

// Yields the directory of the block's file. Unlike qjBlockDirName it has no fallback and answers
// null for a block without a file object.
char* qjBlockFilePath(const block* b) {
  if (b == nullptr || b->GetFileObject() == nullptr) return nullptr;
  static std::string* path = new std::string();  // deliberately leaked
  *path = Storage().FileDirectory(b->GetFileObject());
  return path->data();
}

// A local symbol counts as having no library even when its library name is set; a null block
// answers 0.
int qjBlockHasNoLibrary(const block* b) {
  if (b == nullptr) return 0;
  return !HasLibrary(*b) || b->GetIsLocalSymbol() ? 1 : 0;
}

// ---- Names typed by the user ----

char* q_input_get_library(char* input, const char* defaultLibrary, char* library) {
  // Emptied first, so that the early returns below leave no stale library name with the caller.
  Put(library, "", kLibraryMax + 1);
  if (input == nullptr) return nullptr;
  TrimInPlace(input);
  if (*input == '\0') return nullptr;
  const std::string_view fallback = OrEmpty(defaultLibrary);
  std::string lib;
  // The last colon separates, so "a:b:R" gives library "a:b" and name "R". The library is copied
  // to lib before TakeRest shifts the input, because `before` is a view into that same buffer.
  if (char* colon = std::strrchr(input, ':'); colon != nullptr) {
    // ":R" asks for the default library, "(dev):R" and "dev:R" both give "dev", and "a/b:R" gives
    // none.
    if (colon == input) {
      lib = fallback;
    } else {
      const std::string_view before(input, static_cast<size_t>(colon - input));
      if (before.find_first_of("/\\") != std::string_view::npos) {
        lib.clear();  // a path, not a library
      } else if (before.size() >= 2 && before.front() == '(' && before.back() == ')') {
        lib = before.substr(1, before.size() - 2);
      } else {
        lib = before;
      }
    }
    TakeRest(input, colon);
  } else if (StartsWithPathChar(input)) {
    lib = fallback;
  }
  // "!" stands for no library, also when it came in as the default.
  if (lib == "!") lib.clear();
  Put(library, Cut(lib, kLibraryMax), kLibraryMax + 1);
  return input;
}

// Answers the library buffer only when a prefix was typed, else null. With a colon present the
// prefix is cut off the input in either case, so after "!:R" the input reads "R" though the answer
// is null.
char* q_input_get_sel_library(char* input, char* library) {
  Put(library, "", kLibraryMax + 1);
  if (input == nullptr) return nullptr;
  TrimInPlace(input);
  char* colon = std::strrchr(input, ':');
  if (*input == '\0' || colon == nullptr) return nullptr;
  const std::string lib(Cut(std::string_view(input, static_cast<size_t>(colon - input)), kLibraryMax));
  TakeRest(input, colon);
  if (lib == "!") return nullptr;
  Put(library, lib, kLibraryMax + 1);
  return library;
}

// ---- Checks ----

int q_valid_sheet_num(const char* sheet) {
  sheet = OrEmpty(sheet);
  // Only the leading number counts here: 999 passes, 1000 is refused.
  if (attr_detail::ReadLeadingInt(sheet) >= 1000) {
    qErrReport(1194, sheet);
    return 0;
  }
  if (!zvPathExtValid(sheet)) qErrReport(1202, sheet);
  return 1;
}

// Makes no qErrReport call itself, unlike qjValidFileName, and needs a numeric extension below
// 1000.
int q_valid_symbol_name(const char* name) {
  if (name == nullptr) return 0;
  char dir[ZV_PATH_MAX] = "", base[ZV_PATH_MAX] = "", ext[ZV_PATH_MAX] = "";
  if (zvPathSplit(name, nullptr, dir, base, ext) != ZV_OK) return 0;
  if (IsDevice(base) || !LegalNameChars(base) || *base == '\0' || !zvPathNameValid(base)) return 0;
  return zvPathExtValid(ext) && kzStrIsNumber(ext) && attr_detail::ReadLeadingInt(ext) < 1000 ? 1 : 0;
}

int qjValidFileName(const char* input, int kind, char* library, char* name, char* extension) {
  if (input == nullptr) return 0;
  char work[kWorkSize];
  // Works on a copy because the splitting needs a writable buffer while the input is const.
  kzStrNCpy(work, input, kWorkSize);
  const std::string lib = q_split_lib_comp(work);
  // The library is checked before the name is split, and its report shows the whole input; the
  // later reports show the work buffer.
  if (!lib.empty() && !Storage().LibraryExists(lib.c_str())) {
    qErrReport(1236, input);
    return 0;
  }
  char dir[ZV_PATH_MAX] = "", base[ZV_PATH_MAX] = "", ext[ZV_PATH_MAX] = "";
  if (zvPathSplit(work, nullptr, dir, base, ext) != ZV_OK) {
    qErrReport(1200, work);
    return 0;
  }
  if (IsDevice(base)) {
    qErrReport(1153, work);
    return 0;
  }
  if (*base == '\0' || !LegalNameChars(base)) {
    qErrReport(1086, work);
    return 0;
  }
  // A pin takes no extension or "pin" in any case, and a refusal here is not reported. Other kinds
  // may omit the extension, but one that is given must pass as a sheet number.
  if (kind == KIND_PIN) {
    if (*ext != '\0' && !attr_detail::EqualNoCase(ext, "pin")) return 0;
  } else if (*ext != '\0' && !q_valid_sheet_num(ext)) {
    return 0;
  }
  if (!zvPathNameValid(base)) {
    qErrReport(1200, work);
    return 0;
  }
  // Outputs are written only once all checks have passed, and null ones are skipped. The name and
  // extension buffers must hold ZV_PATH_MAX bytes.
  Put(library, Cut(lib, kLibraryMax), kLibraryMax + 1);
  Put(name, base, ZV_PATH_MAX);
  Put(extension, ext, ZV_PATH_MAX);
  return 1;
}

int q_valid_block_name(const char* name) {
  // An empty name is accepted only while there are no symbol blocks; otherwise it goes through the
  // normal check, which refuses an empty base name.
  if ((name == nullptr || *name == '\0') && q_dtypes[KIND_SYMBOL].blocks.empty()) return 1;
  return qjValidFileName(OrEmpty(name), KIND_SCHEMATIC, nullptr, nullptr, nullptr);
}

namespace {

// The sheet number a symbol kind letter stands for, or null.
const char* KindLetterSheet(const std::string& s) {
  if (s == "C") return "1";
  if (s == "D") return "2";
  if (s == "A") return "3";
  if (s == "P") return "101";
  return nullptr;
}

// library, name and sheet are read as well as written: on entry they hold the values that stand in
// for omitted pieces, on return the parsed ones. For example "dev:amp.2" gives "dev", "amp" and
// "2".
int ParseBlockName(const char* input, char* library, char* name, char* sheet, bool symbol,
                   const char* defaultSuffix) {
  if (input == nullptr) return 0;
  char work[kWorkSize];
  kzStrNCpy(work, input, kWorkSize);
  std::string lib;
  if (char* colon = std::strrchr(work, ':'); colon != nullptr) {
    lib = Cut(std::string_view(work, static_cast<size_t>(colon - work)), kLibraryMax);
    TakeRest(work, colon);
  }
  // A typed library wins over the incoming one; a bare ":" prefix counts as none typed.
  if (lib.empty() && library != nullptr) lib = Cut(library, kLibraryMax);
  // Copies of the incoming values, since the caller's buffers are overwritten at the end.
  const std::string incomingName(Cut(OrEmpty(name), kNameMax));
  const std::string incomingSheet(OrEmpty(sheet));

  std::string newName;
  const char* rest = work;
  // Input such as ".2" names no block: the incoming name stays and the text after the first
  // character becomes the sheet.
  if (StartsWithPathChar(rest)) {
    newName = incomingName;
  } else {
    char token[kNameMax + 1];
    const char* end = kzStrToken(rest, token, static_cast<int>(sizeof token), "\\/.");
    if (end == nullptr) return 0;
    if (!qjValidFileName(token, KIND_SCHEMATIC, nullptr, nullptr, nullptr)) return 0;
    newName = token;
    rest = end;
  }
  if (!lib.empty() && !Storage().LibraryExists(lib.c_str())) {
    qErrReport(2005, lib.c_str());
    return 0;
  }

  std::string sheetText;
  // rest stands on the separator, which + 1 skips. Upper-casing lets a typed "c" match the kind
  // letter "C", which becomes sheet "1".
  if (*rest != '\0') {
    sheetText = rest + 1;
    for (char& c : sheetText) c = ascii::ToUpper(c);
  } else if (symbol && defaultSuffix != nullptr && *defaultSuffix != '\0') {
    // The suffix is expected with its separator, so ".2" gives "2"; it is not upper-cased like
    // typed text.
    sheetText = defaultSuffix + 1;
  } else {
    // With no sheet typed, the same name keeps its incoming sheet while a different name starts at
    // "1". The comparison is case-sensitive.
    sheetText = newName == incomingName ? incomingSheet : "1";
  }
  if (kzStrIsNumber(sheetText.c_str())) {
    // Kind letters are tried only for symbols; a schematic sheet that is not a number is reported
    // as 1104.
    if (!q_valid_sheet_num(sheetText.c_str())) return 0;
  } else if (const char* number = symbol ? KindLetterSheet(sheetText) : nullptr; number != nullptr) {
    sheetText = number;
  } else {
    qErrReport(1104, sheetText.c_str());
    return 0;
  }

  // A refusal before this point leaves the caller's three buffers as they came in.
  Put(library, lib, kLibraryMax + 1);
  Put(name, newName, ZV_PATH_MAX);
  Put(sheet, sheetText, ZV_PATH_MAX);
  // Checks name and sheet once more as one composed file name, as the token check above saw the
  // name without its sheet.
  const std::string composed = WithExtension(newName.c_str(), sheetText.c_str());
  return qjValidFileName(composed.c_str(), KIND_SYMBOL, nullptr, nullptr, nullptr);
}

}  // namespace

int q_lib_sch_parse(const char* input, char* library, char* name, char* sheet) {
  return ParseBlockName(input, library, name, sheet, false, nullptr);
}

int q_lib_sym_parse(const char* input, char* library, char* name, char* sheet, const char* defaultSuffix) {
  return ParseBlockName(input, library, name, sheet, true, defaultSuffix);
}

// Parses into empty scratch buffers and drops the pieces, so nothing is inherited: "R" is checked
// with no library and sheet "1".
int qjBlockNameIsValid(int symbol, const char* input) {
  char library[kLibraryMax + 1] = "";
  char name[ZV_PATH_MAX] = "";
  char sheet[ZV_PATH_MAX] = "";
  return symbol == 0 ? q_lib_sch_parse(input, library, name, sheet)
                     : q_lib_sym_parse(input, library, name, sheet, nullptr);
}

int qjSymbolNameIsValid(const char* input) { return qjBlockNameIsValid(1, input); }
