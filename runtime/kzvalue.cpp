// Typed values: the type records and reference counts, the operation sets for
// numbers, strings, enumerations, bit sets, objects and references, the
// built-in types, and conversion between types.
//
// Invariants:
// - Every parse either returns a value (also left in kzValueParsed) or raises a
//   numbered "kzlib" error of class 2 after freeing what it allocated; no parse
//   changes the caller's text.
// - Values of kind 2 are owned by whoever holds them: copy and free go through
//   the type. Kind 0 values are plain words.
// - Static types start with a reference count that balanced add-ref and release
//   calls never bring to zero, so only types made at run time are ever freed.
// File types live in kzvalue_file.cpp, string arrays and byte blocks in
// kzvalue_block.cpp.
#include "runtime/kzvalue.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/ascii.h"
#include "runtime/kzcvt.h"
#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzhash.h"
#include "runtime/kzmem.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"
#include "runtime/kzvalue_internal.h"
#include "runtime/zvdlc.h"

// Every route to a new value ends here: the parse routines and kzTypeConvert store their result
// through Parsed, and converting to kzVoidVT hands back whatever the slot holds. The slot owns
// nothing. An allocated value belongs to whoever received it from the parse, so the slot is only
// good until that holder frees the value.
kzValue kzValueParsed = nullptr;

namespace kzvalue_internal {

// Gives null when kzMsgLib itself is null, instead of calling through it.
kzMsgFile* Kzlib() { return kzMsgLib ? kzMsgLib() : nullptr; }

// Stores and returns in one step, so that a parse routine can end with it. It must come after the
// last check that can raise; a failed parse then leaves the previous result in the slot.
kzValue Parsed(kzValue value) {
  kzValueParsed = value;
  return value;
}

// The text is copied into a std::string and the buffer freed before returning, so callers have
// nothing to release if a later step raises. A type that cannot print leaves the buffer untouched,
// which gives an empty string. 32 is only the starting capacity; the buffer grows.
std::string PrintToString(const kzValueType* type, kzValue value) {
  kzStrBuf* buf = kzStrBufNew(32);
  kzTypePrintBuf(type, value, buf);
  std::string text = kzStrBufText(buf);
  kzStrBufFree(buf);
  return text;
}

}  // namespace kzvalue_internal

using namespace kzvalue_internal;

namespace {

// Lies halfway up the int range, which leaves room in both directions: 0x3FFFFFFF further add-refs
// still fit below the int limit.
constexpr int kStaticReferences = 0x40000000;

// Word values travel inside the pointer itself and must never be dereferenced. Going through
// intptr_t keeps the sign, so -5 put in by FromLong comes back as -5.
long AsLong(kzValue value) { return static_cast<long>(reinterpret_cast<intptr_t>(value)); }
kzValue FromLong(long value) { return reinterpret_cast<kzValue>(static_cast<intptr_t>(value)); }

// Lets the parse and print routines treat a null text as an empty one; the result is a literal in
// that case and must not be freed.
const char* NonNull(const char* text) { return text ? text : ""; }

// The end of a number read by the engineering reader, behind trailing white
// space; numbers in ini lines are often followed by blanks before a comment.
const char* SkipSpace(const char* p) {
  while (ascii::IsSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Adapter with the kzValueOutFn signature: context is the kzStrBuf that kzTypePrintBuf passed in.
void AppendOut(void* context, const char* text) {
  kzStrBufAppend(static_cast<kzStrBuf*>(context), text);
}

// ---- Integer set ----

kzValue IntParse(const char* text, void* data) {
  // The range comes from the type's data, so one routine serves all the integer types and differs
  // only in limits.
  const auto* range = static_cast<const kzIntRange*>(data);
  text = NonNull(text);
  const char* end = nullptr;
  // The number is read as a double, so the engineering notation is accepted for integers too.
  const double v = kzStrToDoubleEng(text, &end);
  // An unmoved end means that no number was found; anything but white space behind the number is
  // an error as well.
  if (end == text || *SkipSpace(end)) Fail(1400, text);
  // Written as a negated "inside" test so that a NaN, for which both comparisons are false, is
  // rejected too. The test runs before truncation: with a minimum of 1, 0.5 raises 1401, while 1.9
  // passes and becomes 1.
  if (!(v >= range->min && v <= range->max)) {
    Fail(1401, text, static_cast<int>(range->min), static_cast<int>(range->max));
  }
  return Parsed(FromLong(static_cast<long>(std::trunc(v))));
}

void IntPrint(kzValue value, void*, kzValueOutFn out, void* context) {
  // The temporary string lives until the call returns, so an output routine that wants to keep the
  // text has to copy it.
  out(context, std::to_string(AsLong(value)).c_str());
}

// Words own no storage, so freeing does nothing and copying returns the word itself. The
// preference set uses the same pair to hold pointers without owning them.
void WordFree(kzValue, void*) {}
kzValue WordCopy(kzValue value, void*) { return value; }

// ---- 64-bit integer set ----

kzValue Int64Parse(const char* text, void* data) {
  // Parsing goes through from_chars and not the double reader, because a double holds only 53
  // significant bits and would round large 64-bit values.
  const auto* range = static_cast<const kzInt64Range*>(data);
  text = NonNull(text);
  const char* start = SkipSpace(text);
  // from_chars takes no leading plus, so it is stepped over here. It is left in place before a
  // minus, which makes "+-5" fail as malformed instead of reading as -5.
  if (*start == '+' && start[1] != '-') ++start;
  // Trailing white space is cut off first, so that the number must reach exactly to end to be
  // accepted.
  const char* end = text + std::strlen(text);
  while (end > start && ascii::IsSpace(static_cast<unsigned char>(end[-1]))) --end;
  int64_t v = 0;
  const auto r = std::from_chars(start, end, v);
  // An overflow still moves r.ptr past all the digits. Letting it through here reports a
  // well-formed but too large number such as 99999999999999999999 as 1420 (range) and not 1400
  // (syntax).
  if (r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
      start == end) {
    Fail(1400, text);
  }
  // On overflow v keeps its 0, which may lie inside the range, so the error code has to be tested
  // as well as the limits.
  if (r.ec == std::errc::result_out_of_range || v < range->min || v > range->max) {
    Fail(1420, text, std::to_string(range->min).c_str(), std::to_string(range->max).c_str());
  }
  // Allocated only after every check has passed, so a raise has nothing to release.
  auto* p = static_cast<int64_t*>(kzMemAlloc(sizeof(int64_t), "kzInt64T"));
  *p = v;
  return Parsed(p);
}

void Int64Print(kzValue value, void*, kzValueOutFn out, void* context) {
  // A null value prints as 0, though Int64Copy keeps it null.
  out(context, value ? std::to_string(*static_cast<int64_t*>(value)).c_str() : "0");
}

// Counterpart of the kzMemAlloc calls that make 64-bit integers and doubles; strings come from
// another allocator and go through StringFree.
void MemFree(kzValue value, void*) { kzMemFree(value); }

kzValue Int64Copy(kzValue value, void*) {
  if (!value) return nullptr;
  auto* p = static_cast<int64_t*>(kzMemAlloc(sizeof(int64_t), "kzInt64T"));
  *p = *static_cast<int64_t*>(value);
  return p;
}

// ---- Floating-point set ----

kzValue FloatParse(const char* text, void* data) {
  const auto* range = static_cast<const kzFloatRange*>(data);
  text = NonNull(text);
  const char* end = nullptr;
  const double v = kzStrToDoubleEng(text, &end);
  if (end == text || *SkipSpace(end)) Fail(1402, text);
  // The negated test rejects NaN, and the finite limits of the built-in types reject infinities.
  if (!(v >= range->min && v <= range->max)) Fail(1403, text, range->min, range->max);
  return Parsed(kzDoubleNew(v));
}

void FloatPrint(kzValue value, void*, kzValueOutFn out, void* context) {
  out(context, kzCvtDtostr(value ? *static_cast<double*>(value) : 0.0, 0, 6, 0));
}

kzValue FloatCopy(kzValue value, void*) {
  return value ? kzDoubleNew(*static_cast<double*>(value)) : nullptr;
}

// ---- String set ----

kzStringCheck g_upperData{nullptr, "kzStringUpperVT"};
// These two records are recognised by address in StringParse, so a copy with the same contents
// would not fold letter case.
kzStringCheck g_lowerData{nullptr, "kzStringLowerVT"};

kzValue StringParse(const char* text, void* data) {
  const auto* check = static_cast<const kzStringCheck*>(data);
  text = NonNull(text);
  // The check sees the caller's text before any copy is made, so a refusal leaks nothing. The type
  // name kept in the record is there for this message.
  if (check && check->check && !check->check(text)) Fail(1408, NonNull(check->typeName), text);
  char* copy = kzStringDup(text);
  // Case is folded in the private copy; the caller's text stays as it was.
  if (check == &g_upperData) qjLINTARA_kzStrUpc(copy);
  if (check == &g_lowerData) kzStrLwr(copy);
  return Parsed(copy);
}

void StringPrint(kzValue value, void*, kzValueOutFn out, void* context) {
  out(context, NonNull(static_cast<const char*>(value)));
}

// qStringFree matches kzStringDup, which makes every string value in StringParse and StringCopy.
void StringFree(kzValue value, void*) { qStringFree(value); }
kzValue StringCopy(kzValue value, void*) { return kzStringDup(static_cast<const char*>(value)); }

// ---- Enumeration and bit-set sets ----

std::string JoinNames(const kzEnumData* e, const char* separator) {
  std::string list;
  for (int i = 0; i < e->count; ++i) {
    if (i) list += separator;
    list += NonNull(e->names[i]);
  }
  return list;
}

// False for an empty text, so callers may pass a true result straight to std::stol or std::stoull.
// Signs and blanks also make it false.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!ascii::IsDigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Index of a name given in full or as a unique abbreviation, letter case
// ignored; raises 1405 (ambiguous). -1 when no name matches.
int NameIndex(const kzEnumData* e, const std::string& word) {
  const int i = kzStrCaseAbbrevIndex(word.c_str(), e->names, e->count);
  // The search returns -2 for an ambiguous word: "o" fits both Off and On. Raising here leaves
  // callers with -1 as the only failure to handle.
  if (i == -2) Fail(1405, word.c_str());
  return i;
}

kzValue EnumParse(const char* text, void* data) {
  const auto* e = static_cast<const kzEnumData*>(data);
  char* copy = kzStringTrimDup(NonNull(text));
  // The trimmed copy moves into a std::string and is freed at once, before NameIndex or the error
  // below can raise.
  const std::string word = copy;
  qStringFree(copy);
  // Names are tried before numbers, so a table entry made of digits wins over the index of the
  // same value.
  int i = NameIndex(e, word);
  if (i < 0) {
    // A decimal index of the table.
    if (AllDigits(word) && word.size() < 10 && std::stol(word) < e->count) {
      // At most nine digits get here, which fits a long of 32 bits, so std::stol cannot overflow.
      // For Yes/No, "1" gives Yes and "2" raises 1404.
      i = static_cast<int>(std::stol(word));
    } else {
      Fail(1404, word.c_str(), JoinNames(e, ", ").c_str());
    }
  }
  return Parsed(FromLong(i));
}

void EnumPrint(kzValue value, void* data, kzValueOutFn out, void* context) {
  const auto* e = static_cast<const kzEnumData*>(data);
  const long i = AsLong(value);
  if (i >= 0 && i < e->count) {
    out(context, NonNull(e->names[i]));
  } else {
    // A value outside the table still prints visibly, 7 as "?7?", instead of reading past the
    // names.
    std::string unknown = "?";
    unknown += std::to_string(i);
    unknown += '?';
    out(context, unknown.c_str());
  }
}

// Frees the data of an enumeration made by kzTypeEnumNew.
void EnumFreeTypeData(kzValueType* type) {
  // Every name, the array and the record are separate blocks and are freed in that order, because
  // each is reached through the next. Tables with static names must not come here; the built-in
  // types avoid it by never reaching a count of zero.
  auto* e = static_cast<kzEnumData*>(type->data);
  if (!e) return;
  for (int i = 0; i < e->count; ++i) kzMemFree(const_cast<char*>(e->names[i]));
  kzMemFree(const_cast<const char**>(e->names));
  kzMemFree(e);
  type->data = nullptr;
}

// Builds a mask from names and decimal masks joined by blanks, bars or plus signs. With names A, B
// and C, "A | C" gives 1 + 4 = 5, and so does "A + 4". Repeated names change nothing, and an empty
// text gives 0. A name containing a separator cannot be matched whole, since the text is split
// first.
kzValue BitSetParse(const char* text, void* data) {
  const auto* e = static_cast<const kzEnumData*>(data);
  text = NonNull(text);
  static const char kSeparators[] = " \t\n\r\f|+";
  uint64_t mask = 0;
  const char* p = text;
  while (*p) {
    const size_t skip = std::strspn(p, kSeparators);
    p += skip;
    const size_t length = std::strcspn(p, kSeparators);
    // Only separators were left, as after a trailing plus sign.
    if (length == 0) break;
    const std::string piece(p, length);
    p += length;
    if (AllDigits(piece)) {
      // A bit mask taken as it is; one beyond 32 bits sets unnamed bits.
      if (piece.size() > 10 || std::stoull(piece) > UINT32_MAX) Fail(1407, text);
      // The length test comes first in the check above, so std::stoull never sees more than ten
      // digits and cannot overflow.
      mask |= std::stoull(piece);
    } else {
      const int i = NameIndex(e, piece);
      if (i < 0) Fail(1404, piece.c_str(), JoinNames(e, ", ").c_str());
      // Bit i stands for name i, and the mask has 32 bits, so names from index 32 on cannot be
      // expressed.
      if (i >= 32) Fail(1407, text);
      mask |= uint64_t{1} << i;
    }
  }
  // Rejects bits above the last name: with three names, 9 >> 3 leaves 1 and raises 1407. From 32
  // names on every bit is allowed, and the mask already fits.
  if (e->count < 32 && (mask >> e->count) != 0) Fail(1407, text);
  return Parsed(FromLong(static_cast<long>(static_cast<uint32_t>(mask))));
}

void BitSetPrint(kzValue value, void* data, kzValueOutFn out, void* context) {
  const auto* e = static_cast<const kzEnumData*>(data);
  // Only the low 32 bits count, which undoes whatever sign a long gave to bit 31.
  uint32_t mask = static_cast<uint32_t>(AsLong(value));
  std::string text;
  for (int i = 0; i < e->count && i < 32; ++i) {
    if (mask & (uint32_t{1} << i)) {
      if (!text.empty()) text += " + ";
      text += NonNull(e->names[i]);
      // Named bits are removed as they are printed, so what remains after the loop is exactly the
      // unnamed part. With names A, B and C, 5 prints as "A + C" and 9 as "A + 8"; 0 prints as an
      // empty text.
      mask &= ~(uint32_t{1} << i);
    }
  }
  // Bits without names print as a number, so that the text reads back.
  if (mask) {
    if (!text.empty()) text += " + ";
    text += std::to_string(mask);
  }
  out(context, text.c_str());
}

// ---- Object set ----

kzValue ObjectParse(const char* text, void* data) {
  const auto* r = static_cast<const kzObjectRoutines*>(data);
  // CanParse sees ObjectParse as a parser whatever the routines are, so an object type without one
  // is refused only here, with 1408.
  if (!r || !r->parse) return kzValueNoParse(text, data);
  return Parsed(r->parse(NonNull(text)));
}

void ObjectPrint(kzValue value, void* data, kzValueOutFn out, void* context) {
  const auto* r = static_cast<const kzObjectRoutines*>(data);
  if (r && r->print) r->print(value, out, context);
}

void ObjectFree(kzValue value, void* data) {
  const auto* r = static_cast<const kzObjectRoutines*>(data);
  if (r && r->free && value) r->free(value);
}

kzValue ObjectCopy(kzValue value, void* data) {
  const auto* r = static_cast<const kzObjectRoutines*>(data);
  // Without a copy routine both holders share one pointer. A type that supplies a free routine
  // therefore needs a copy routine too, or each holder would free the same object.
  return r && r->copy && value ? r->copy(value) : value;
}

// ---- Type, reference and database sets ----

void RefPrint(kzValue value, void* data, kzValueOutFn out, void* context) {
  const auto* r = static_cast<const kzRefRoutines*>(data);
  // Null values, missing routines and null names all print as an empty text.
  out(context, value && r && r->name ? NonNull(r->name(value)) : "");
}

void RefFree(kzValue value, void* data) {
  const auto* r = static_cast<const kzRefRoutines*>(data);
  if (value && r && r->release) r->release(value);
}

kzValue RefCopy(kzValue value, void* data) {
  const auto* r = static_cast<const kzRefRoutines*>(data);
  // Copying a reference takes one more count on the same object, and RefFree gives it back; the
  // pointer that addRef returns becomes the copy.
  return value && r && r->addRef ? r->addRef(value) : value;
}

const char* TypeName(const void* type) { return static_cast<const kzValueType*>(type)->name; }
void* TypeAddRef(void* type) { return kzTypeAddRef(static_cast<kzValueType*>(type)); }
void TypeRelease(void* type) { kzTypeRelease(static_cast<kzValueType*>(type)); }

const char* ErrName(const void* error) { return kzErrText(static_cast<const errorObject*>(error)); }
void* ErrAddRef(void* error) {
  // The argument is returned here because RefCopy uses the result as the copied value.
  kzErrAddRef(static_cast<errorObject*>(error));
  return error;
}
void ErrRelease(void* error) { kzErrRelease(static_cast<errorObject*>(error)); }

const char* DlcName(const void* library) { return zvDlcFileName(static_cast<const zvDlc*>(library)); }
void* DlcAddRef(void* library) { return zvDlcAddRef(static_cast<zvDlc*>(library)); }
void DlcRelease(void* library) { zvDlcRelease(static_cast<zvDlc*>(library)); }

// ---- Type data of the built-in types ----

kzIntRange g_positiveInt{1, INT32_MAX};
kzIntRange g_unsignedInt{0, INT32_MAX};
// Symmetric limits: INT32_MIN itself is rejected.
kzIntRange g_int{-INT32_MAX, INT32_MAX};
kzIntRange g_char{0, 1023};
kzInt64Range g_int64{INT64_MIN, INT64_MAX};
// The lower limit is inclusive, so 0 is accepted, unlike in g_positiveInt.
kzFloatRange g_positiveFloat{0, DBL_MAX};
kzFloatRange g_float{-DBL_MAX, DBL_MAX};
kzStringCheck g_string{nullptr, "kzStringVT"};
kzStringCheck g_restOfLine{nullptr, "kzStringRestOfLineVT"};
kzStringCheck g_restOfLine1{nullptr, "kzStringRestOfLine1VT"};
kzStringCheck g_const{nullptr, "kzStringConstVT"};
// Blanks count as content, since StringParse does not trim the text before the check.
int NotEmpty(const char* text) { return text && *text; }
kzStringCheck g_notEmpty{NotEmpty, "kzStringNotEmptyVT"};

// In these tables the position of a name is its value, so reordering or inserting entries changes
// what stored numbers mean.
const char* const kYesNo[] = {"No", "Yes"};
const char* const kOnOff[] = {"Off", "On"};
const char* const kTrueFalse[] = {"False", "True"};
const char* const kSev[] = {"Error", "Status", "Note", "Warning", "Fatal", "Internal", "Disabled"};
const char* const kCntx[] = {"Stderr", "StatusLine", "AlertBox", "LogFile"};
const char* const kAction[] = {"statusLine", "alertBox", "disabled"};
const char* const kStyle[] = {"terse", "verbose"};
const char* const kStroke[] = {"Fixed",       "Roman",  "RomanItalic",   "RomanBold",
                               "RomanBoldItalic", "SansSerif", "Script", "SansSerifBold",
                               "ScriptBold",  "Gothic", "OldEnglish"};
// The order is regular: the size gives 0 to 3, b adds 4, i adds 8 and f adds 16. "mediumbif" is 2
// + 4 + 8 + 16 = 30.
const char* const kFont[] = {
    "tiny",     "small",     "medium",     "large",     "tinyb",     "smallb",    "mediumb",
    "largeb",   "tinyi",     "smalli",     "mediumi",   "largei",    "tinybi",    "smallbi",
    "mediumbi", "largebi",   "tinyf",      "smallf",    "mediumf",   "largef",    "tinybf",
    "smallbf",  "mediumbf",  "largebf",    "tinyif",    "smallif",   "mediumif",  "largeif",
    "tinybif",  "smallbif",  "mediumbif",  "largebif"};

// The counts are written by hand and must equal the array lengths, because the loops over names
// trust them.
kzEnumData g_yesNo{2, kYesNo};
kzEnumData g_onOff{2, kOnOff};
kzEnumData g_trueFalse{2, kTrueFalse};
kzEnumData g_sev{7, kSev};
kzEnumData g_cntx{4, kCntx};
kzEnumData g_action{3, kAction};
kzEnumData g_style{2, kStyle};
kzEnumData g_stroke{11, kStroke};
kzEnumData g_font{32, kFont};

kzRefRoutines g_typeRoutines{TypeName, TypeAddRef, TypeRelease};
kzRefRoutines g_errRoutines{ErrName, ErrAddRef, ErrRelease};
kzRefRoutines g_dlcRoutines{DlcName, DlcAddRef, DlcRelease};

// ---- Converter table: (from, to) -> routine ----

struct TypePair {
  const kzValueType* from;
  const kzValueType* to;
};

// The low four address bits are dropped as they vary little between records. The factor 31 makes
// the hash depend on direction: shifted addresses 2 and 5 give 67, and 5 and 2 give 157.
uint32_t PairHash(const void* key) {
  const auto* p = static_cast<const TypePair*>(key);
  const auto a = reinterpret_cast<uintptr_t>(p->from);
  const auto b = reinterpret_cast<uintptr_t>(p->to);
  return static_cast<uint32_t>((a >> 4) * 31u + (b >> 4));
}
int PairEqu(const void* stored, const void* key) {
  const auto* a = static_cast<const TypePair*>(stored);
  const auto* b = static_cast<const TypePair*>(key);
  return a->from == b->from && a->to == b->to;
}
// The key that kzTypeConverterAdd passes is a local variable, so the table needs a copy that
// outlives the call; PairFree releases it.
void* PairCopy(const void* key) {
  auto* p = static_cast<TypePair*>(kzMemAlloc(sizeof(TypePair), "kzTypeConverter"));
  *p = *static_cast<const TypePair*>(key);
  return p;
}
void PairFree(void* key) { kzMemFree(key); }

kzHashTable* g_converters = nullptr;

// Clearing the pointer lets a conversion during a later exit step fall through to the built-in
// rules instead of using a freed table.
void FreeConverters(void*) {
  kzHashFree(g_converters, nullptr);
  g_converters = nullptr;
}

bool IsSet(const kzValueType* type, const kzValueOps& ops) { return type && type->ops == &ops; }

// Types without operations, such as kzVoidVT, and those whose parser is the refusing
// kzValueNoParse both count as unparseable.
bool CanParse(const kzValueType* type) {
  return type && type->ops && type->ops->parse && type->ops->parse != kzValueNoParse;
}

// Raises 1401 unless low <= value <= high (limits shown within the int range).
void CheckRange(long value, long low, long high) {
  if (value < low || value > high) {
    // The message takes int limits, so wider bounds are clamped for display only; the comparison
    // above uses the full values.
    Fail(1401, std::to_string(value).c_str(), static_cast<int>(std::max<long>(low, INT32_MIN)),
         static_cast<int>(std::min<long>(high, INT32_MAX)));
  }
}

}  // namespace

// ---- Operation sets ----

const kzValueOps kzValueOpsInt = {KZ_VALUE_WORD, IntParse, IntPrint, WordFree, WordCopy, nullptr};
const kzValueOps kzValueOpsInt64 = {KZ_VALUE_ALLOCATED, Int64Parse, Int64Print,
                                    MemFree,            Int64Copy,  nullptr};
const kzValueOps kzValueOpsFloat = {KZ_VALUE_ALLOCATED, FloatParse, FloatPrint,
                                    MemFree,            FloatCopy,  nullptr};
const kzValueOps kzValueOpsString = {KZ_VALUE_ALLOCATED, StringParse, StringPrint,
                                     StringFree,         StringCopy,  nullptr};
const kzValueOps kzValueOpsEnum = {KZ_VALUE_WORD, EnumParse, EnumPrint,
                                   WordFree,      WordCopy,  EnumFreeTypeData};
const kzValueOps kzValueOpsBitSet = {KZ_VALUE_WORD, BitSetParse, BitSetPrint,
                                     WordFree,      WordCopy,    EnumFreeTypeData};
const kzValueOps kzValueOpsObject = {KZ_VALUE_ALLOCATED, ObjectParse, ObjectPrint,
                                     ObjectFree,         ObjectCopy,  nullptr};
const kzValueOps kzValueOpsType = {KZ_VALUE_ALLOCATED, kzValueNoParse, RefPrint,
                                   RefFree,            RefCopy,        nullptr};
const kzValueOps kzValueOpsRef = {KZ_VALUE_ALLOCATED, kzValueNoParse, RefPrint,
                                  RefFree,            RefCopy,        nullptr};
// Prints like a reference but takes no count: copies are the same pointer and freeing does
// nothing, so the object must be kept alive by someone else.
const kzValueOps kzValueOpsPref = {KZ_VALUE_ALLOCATED, kzValueNoParse, RefPrint,
                                   WordFree,           WordCopy,       nullptr};

kzValue kzValueNoParse(const char* text, void*) { Fail(1408, "(no parser)", NonNull(text)); }

// ---- Built-in types ----

#define KZ_STATIC_TYPE(name, ops, data) \
  kzValueType name = {#name, &(ops), (data), kStaticReferences}

KZ_STATIC_TYPE(kzPositiveIntVT, kzValueOpsInt, &g_positiveInt);
KZ_STATIC_TYPE(kzUnsignedIntVT, kzValueOpsInt, &g_unsignedInt);
KZ_STATIC_TYPE(kzIntVT, kzValueOpsInt, &g_int);
KZ_STATIC_TYPE(kzCharVT, kzValueOpsInt, &g_char);
KZ_STATIC_TYPE(kzInt64VT, kzValueOpsInt64, &g_int64);
KZ_STATIC_TYPE(kzPositiveFloatVT, kzValueOpsFloat, &g_positiveFloat);
KZ_STATIC_TYPE(kzFloatVT, kzValueOpsFloat, &g_float);
KZ_STATIC_TYPE(kzStringVT, kzValueOpsString, &g_string);
KZ_STATIC_TYPE(kzStringUpperVT, kzValueOpsString, &g_upperData);
KZ_STATIC_TYPE(kzStringLowerVT, kzValueOpsString, &g_lowerData);
KZ_STATIC_TYPE(kzStringRestOfLineVT, kzValueOpsString, &g_restOfLine);
KZ_STATIC_TYPE(kzStringRestOfLine1VT, kzValueOpsString, &g_restOfLine1);
KZ_STATIC_TYPE(kzStringConstVT, kzValueOpsString, &g_const);
KZ_STATIC_TYPE(kzStringNotEmptyVT, kzValueOpsString, &g_notEmpty);
KZ_STATIC_TYPE(kzYesNoVT, kzValueOpsEnum, &g_yesNo);
KZ_STATIC_TYPE(kzOnOffVT, kzValueOpsEnum, &g_onOff);
KZ_STATIC_TYPE(kzTrueFalseVT, kzValueOpsEnum, &g_trueFalse);
KZ_STATIC_TYPE(kzErrSevVT, kzValueOpsEnum, &g_sev);
KZ_STATIC_TYPE(kzErrCntxVT, kzValueOpsEnum, &g_cntx);
KZ_STATIC_TYPE(kzErrActionVT, kzValueOpsEnum, &g_action);
KZ_STATIC_TYPE(kzErrStyleVT, kzValueOpsEnum, &g_style);
KZ_STATIC_TYPE(qvStkVT, kzValueOpsEnum, &g_stroke);
KZ_STATIC_TYPE(qvFontVT, kzValueOpsEnum, &g_font);
KZ_STATIC_TYPE(kzTypespecVT, kzValueOpsType, &g_typeRoutines);
KZ_STATIC_TYPE(kzErrVT, kzValueOpsRef, &g_errRoutines);
KZ_STATIC_TYPE(zvDlcVT, kzValueOpsRef, &g_dlcRoutines);
// Without operations these types can be neither parsed nor printed and are not allocated. They
// serve as markers compared by address, as kzTypeConvert does with kzVoidVT.
kzValueType kzVoidVT = {"kzVoidVT", nullptr, nullptr, kStaticReferences};
kzValueType kzCallbackVT = {"kzCallbackVT", nullptr, nullptr, kStaticReferences};
kzValueType kzAnyVT = {"kzAnyVT", nullptr, nullptr, kStaticReferences};

// ---- Types ----

kzValueType* kzTypeAddRef(kzValueType* type) {
  if (type) ++type->references;
  return type;
}

void kzTypeRelease(kzValueType* type) {
  if (!type || --type->references > 0) return;
  // The type data goes first, since its routine reads the record that is freed last. The name is
  // freed as well, so a type made at run time needs a name from the same allocator, as
  // kzTypeEnumNew gives it.
  if (type->ops && type->ops->freeTypeData) type->ops->freeTypeData(type);
  kzMemFree(const_cast<char*>(type->name));
  kzMemFree(type);
}

kzValueType* kzTypeEnumNew(const char* name, const char* const* names, int count) {
  if (count < 0) count = 0;
  auto* e = static_cast<kzEnumData*>(kzMemAlloc(sizeof(kzEnumData), "kzTsEnum"));
  // At least one slot is requested, so an empty enumeration never asks for a block of zero bytes.
  auto** copies = static_cast<const char**>(
      kzMemAlloc(static_cast<int>(sizeof(char*)) * (count > 0 ? count : 1), "kzTsEnum"));
  // Missing names become empty strings in blocks of their own, so that EnumFreeTypeData can free
  // every entry alike.
  for (int i = 0; i < count; ++i) copies[i] = kzStrCpy(names && names[i] ? names[i] : "");
  e->count = count;
  e->names = copies;
  auto* type = static_cast<kzValueType*>(kzMemAlloc(sizeof(kzValueType), "kzTsEnum"));
  type->name = kzStrCpy(NonNull(name));
  type->ops = &kzValueOpsEnum;
  type->data = e;
  // This one reference belongs to the caller, who gives it up with kzTypeRelease.
  type->references = 1;
  return type;
}

int kzTypeIsBoolean(const kzValueType* type) {
  // Decided by address, so an enumeration made at run time with the names No and Yes is not
  // boolean.
  return type == &kzYesNoVT || type == &kzOnOffVT || type == &kzTrueFalseVT;
}

kzValue kzTypeParse(const kzValueType* type, const char* text) {
  if (!CanParse(type)) Fail(1408, type ? NonNull(type->name) : "(none)", NonNull(text));
  // Stores the result once more, which also covers parse routines of other modules that do not use
  // Parsed.
  return Parsed(type->ops->parse(text, type->data));
}

void kzTypePrint(const kzValueType* type, kzValue value, kzValueOutFn out, void* context) {
  if (type && type->ops && type->ops->print && out) type->ops->print(value, type->data, out, context);
}

void kzTypePrintBuf(const kzValueType* type, kzValue value, kzStrBuf* buf) {
  if (buf) kzTypePrint(type, value, AppendOut, buf);
}

kzValue kzTypeCopy(const kzValueType* type, kzValue value) {
  // Words and types without a copy routine return the value itself, so the caller can treat the
  // result as its own in either case.
  if (!kzTypeAllocated(type) || !type->ops->copy) return value;
  return type->ops->copy(value, type->data);
}

void kzTypeFreeValue(const kzValueType* type, kzValue value) {
  if (kzTypeAllocated(type) && type->ops->freeValue) type->ops->freeValue(value, type->data);
}

int kzTypeAllocated(const kzValueType* type) {
  return type && type->ops && type->ops->kind == KZ_VALUE_ALLOCATED;
}

// ---- Values ----

kzValue kzValueStr(const char* text) { return const_cast<char*>(text); }
kzValue kzValueInt(long value) { return FromLong(value); }
long kzValueToInt(kzValue value) { return AsLong(value); }
const char* kzValueToStr(kzValue value) { return static_cast<const char*>(value); }

kzValue kzDoubleNew(double value) {
  auto* p = static_cast<double*>(kzMemAlloc(sizeof(double), "Double"));
  *p = value;
  return p;
}

kzValue kzInt64New(uint32_t low, int32_t high) {
  auto* p = static_cast<int64_t*>(kzMemAlloc(sizeof(int64_t), "kzInt64T"));
  *p = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return p;
}

// ---- Conversion ----

void kzTypeConverterAdd(kzValueType* from, kzValueType* to, kzTypeConverterFn routine) {
  if (!g_converters) {
    g_converters = kzHashCreate(11, PairHash, PairEqu, PairCopy, PairFree);
    kzHashSetDynamic(g_converters, 2.0, 2.0);
    // Registered only when a table is created, so repeated calls do not queue the clean-up again.
    kzOnExit(FreeConverters, nullptr);
  }
  // The key holds bare addresses and takes no reference, so both types must outlive their entry.
  const TypePair key{from, to};
  kzHashInsert(g_converters, &key, reinterpret_cast<void*>(routine));
}

kzValue kzTypeConvert(kzValueType* from, kzValueType* to, kzValue value) {
  // Nothing is converted: the caller gets the latest parsed value, whatever its type.
  if (to == &kzVoidVT) return kzValueParsed;
  if (g_converters) {
    const TypePair key{from, to};
    // Registered routines come before all built-in rules and can therefore replace them.
    if (void* routine = kzHashLookup(g_converters, &key)) {
      return Parsed(reinterpret_cast<kzTypeConverterFn>(routine)(from, to, value));
    }
  }
  const bool fromNames = IsSet(from, kzValueOpsEnum) || IsSet(from, kzValueOpsBitSet);
  if (fromNames && IsSet(to, kzValueOpsInt)) {
    const auto* range = static_cast<const kzIntRange*>(to->data);
    // Names and numbers share the same word, so after the range check the value passes unchanged;
    // Yes becomes 1.
    CheckRange(AsLong(value), range->min, range->max);
    return Parsed(value);
  }
  if (IsSet(from, kzValueOpsInt) && IsSet(to, kzValueOpsBitSet)) {
    const int count = static_cast<const kzEnumData*>(to->data)->count;
    // The limit is the mask with every named bit set: three names allow 0 to 7.
    CheckRange(AsLong(value), 0, count >= 32 ? 0xFFFFFFFFL : (1L << count) - 1);
    return Parsed(value);
  }
  if (IsSet(from, kzValueOpsInt) && IsSet(to, kzValueOpsEnum)) {
    CheckRange(AsLong(value), 0, static_cast<const kzEnumData*>(to->data)->count - 1);
    return Parsed(value);
  }
  // Carried over by value, because the words differ: Yes printed as text would match neither Off
  // nor On.
  if (kzTypeIsBoolean(from) && kzTypeIsBoolean(to)) return Parsed(value);

  // Last resort for every other pair: the value is printed and the text parsed again, so the
  // integer 12 reaches a float type as "12". The source value is not freed and stays with its
  // owner.
  const std::string text = PrintToString(from, value);
  if (!CanParse(to)) Fail(1409, NonNull(to ? to->name : nullptr), NonNull(from ? from->name : nullptr), text.c_str());
  // The text is a std::string: it is freed whether or not the parse raises.
  return kzTypeParse(to, text.c_str());
}

// Tells whether the printed form of a value can be parsed by its own type. Types outside the
// listed sets, and null arguments, count as passing with 1. The value itself is not changed, and
// the reparsed one is freed at once.
int kzTypeRoundTrip(kzValueType* type, kzValue* value) {
  if (!type || !value) return 1;
  const bool checked = IsSet(type, kzValueOpsInt) || IsSet(type, kzValueOpsFloat) ||
                       IsSet(type, kzValueOpsString) || IsSet(type, kzValueOpsFile) ||
                       IsSet(type, kzValueOpsEnum) || IsSet(type, kzValueOpsBitSet);
  if (!checked) return 1;
  const std::string text = PrintToString(type, *value);
  // An error of the failed class is swallowed and turns into 0; the parsed result is not compared
  // with the original.
  return kzErrTrySwallow(kzErrClassFailed, [&] {
           kzTypeFreeValue(type, kzTypeParse(type, text.c_str()));
         })
             ? 1
             : 0;
}
