// The built-in grammar of the definition language, built at compile time from
// its notation: a form's items in order, ( a | b ) one of the alternatives,
// { a | b } any number of them, [ a ] optional, 'word' a literal, (once) an
// item the grammar listings show as once-only.
//
// Rows are numbered in notation order. A plain item is one S_REQ row; a group
// is a head row (S_GRPHEAD) with one row per further alternative chained by the
// alternative links, all flagged S_REQG, S_REPG or S_OPTG|S_OPT, and S_LIT,
// S_ONCE or S_OPT per item inside ( ) and { }. Only a group's head carries the
// sequence's next link. Every form's chain ends with its end-of-form row.
#include <array>
#include <cstdint>
#include <string_view>

#include "storage/deflang/bnf.h"

namespace {

// Counts the placeholder row 0, so the notation yields 356 rows of its own. Any edit that adds or
// drops an item must change this number too: NewRow stops at one row too many, Build at one too
// few.
constexpr int kRowCount = 357;
constexpr int kObjectsPerPage = 4095;

// Keywords as listed, without their first rows yet. Every keyword is active
// except the two placeholders.
constexpr bnfKeyword kListed[BNFK_COUNT] = {
#define BNF_KEYWORD_ENTRY(index, name, type) {#name, (index) > 1, type, 0},
    BNF_KEYWORDS(BNF_KEYWORD_ENTRY)
#undef BNF_KEYWORD_ENTRY
};

// A keyword's number is its position in kListed, so the index written in each list entry must
// equal that position. A list that is too short fails as well, because reading past the array is
// not allowed in a constant expression.
constexpr bool IndicesInOrder() {
  constexpr int indices[] = {
#define BNF_KEYWORD_INDEX(index, name, type) index,
      BNF_KEYWORDS(BNF_KEYWORD_INDEX)
#undef BNF_KEYWORD_INDEX
  };
  for (int i = 0; i < BNFK_COUNT; ++i)
    if (indices[i] != i) return false;
  return sizeof indices / sizeof indices[0] == BNFK_COUNT;
}
static_assert(IndicesInOrder(), "keyword list out of order");

// One line per form or choice: "keyword: contents".
constexpr std::string_view kNotation =
    "dollarGoal: ( masterDatabase | viewList | objectList | config )\n"
    "masterDatabase: identifier stringtoken stringtoken integertoken { external } { "
    "symbolTable | storageManagerTable (once) | databaseTable (once) | "
    "schemaTable (once) | classTable (once) | comment }\n"
    "external: stringValue\n"
    "storageManagerTable: { storageManagerDef | comment }\n"
    "storageManagerDef: identifier ( 'SM_CALVANE' | 'SM_BRISEL' | 'SM_NONE' ) { "
    "versionDepth (once) | policies (once) | property | comment }\n"
    "storageManagerRef: identifier { policies (once) | versionDepth (once) | property | "
    "comment }\n"
    "policies: ( 'NONE' | 'QUERY' | 'CIN_DELETE' | 'NO_OVERWRITE' | 'NO_COPY' )\n"
    "databaseTable: { databaseDef }\n"
    "databaseDef: identifier { schemaRef (once) | lockMode (once) | sortMode (once) | "
    "flags (once) | storageManagerRef (once) | property | comment }\n"
    "versionDepth: integertoken\n"
    "lockMode: ( 'ozmLockModeNONE' | 'ozmLockModeFILE' | 'ozmLockModeDIR' | "
    "'ozmLockModeALL' )\n"
    "lockTest: ( 'ozmLockTestDEFAULT' | 'ozmLockTestUSERID' | 'ozmLockTestPID' | "
    "'ozmLockTestHOSTNAME' | 'ozmLockTestFACID' | 'ozmLockTestFACVER' | 'ozmLockTestALL' "
    ")\n"
    "sortMode: { 'ozmSortModeNONE' | 'ozmSortModeNAME' | 'ozmSortModeNAMEREV' | "
    "'ozmSortModeMOD' | 'ozmSortModeMODREV' | 'ozmSortModeVER' | 'ozmSortModeVERREV' | "
    "'ozmSortModeDATE' | 'ozmSortModeDATEREV' }\n"
    "schemaRef: identifier\n"
    "symbolTable: ( 'UNIX' | 'PCDOS' | 'ALL' ) { symbolDef }\n"
    "symbolDef: identifier stringtoken\n"
    "comment: { stringtoken }\n"
    "schemaTable: { schemaDef }\n"
    "classTable: { classDef }\n"
    "classProc: identifier stringValue\n"
    "classDef: identifier integertoken { relPath (once) | classLabel (once) | "
    "defName (once) | defSubdir (once) | defModifier (once) | maxNameLength (once) | "
    "lockTest (once) | physType (once) | objectType (once) | view | classProc | "
    "parentClasses (once) | childClasses (once) | toolType | flags (once) | relationship "
    "| property | comment }\n"
    "maxNameLength: integertoken\n"
    "view: stringValue { storageManagerRef | iniClass (once) | viewClass (once) | "
    "classRef | searchPathList (once) | viewFlags (once) | property | comment }\n"
    "iniClass: identifier\n"
    "viewClass: identifier\n"
    "classLabel: stringValue\n"
    "flags: { 'ozmFlagNONE' | 'ozmFlagRELNAME' | 'ozmFlagNUMMOD' | 'ozmFlagFENMARK_NAME' "
    "| 'ozmFlagEXCL_NAME' | 'ozmFlagEXCL_PATH' | 'ozmFlagEXCLUSIVE' | 'ozmFlagNOLOCK' | "
    "'ozmFlagLOCK' | 'ozmFlagHIDDEN' | 'ozmFlagCREATE_ERR' | 'ozmFlagMETADATA' | "
    "'ozmFlagDEFER_META' | 'ozmFlagNO_META_LOCK' | 'ozmFlagMEGAFILE' | "
    "'ozmFlagNO_MEGA_CACHE' | 'ozmFlagNO_DIR_CACHE' | 'ozmFlagFENMARK_INI' | "
    "'ozmFlagMULTI_INI' | 'ozmFlagCLASS_META' | 'ozmFlagUPDATE_META' | "
    "'ozmFlagIGNORE_DEFAULT' | 'ozmiFlagPROTECTED' | 'ozmFlagCREATE_VIEW_DIR' | "
    "'ozmFlagCREATE_DIR' | 'ozmFlagARCH_NONE' | 'ozmFlagARCH_REF' | 'ozmFlagARCH_ALL' | "
    "'ozmFlagNOCASE' | 'ozmFlagUPCASE' | 'ozmFlagDNCASE' }\n"
    "toolType: stringValue\n"
    "defName: stringValue\n"
    "defSubdir: stringValue\n"
    "defModifier: stringValue\n"
    "physType: ( 'ozmPhysTypeNULL' | 'ozmPhysTypeDIR' | 'ozmPhysTypeFILE' | "
    "'ozmPhysTypeMEGA' | 'ozmPhysTypePSEUDO' )\n"
    "objectType: ( 'ozmTypeNULL' | 'ozmTypeUNKNOWN' | 'ozmTypeCOMPOSITE' | "
    "'ozmTypePRIMITIVE' )\n"
    "parentClasses: { classRef }\n"
    "classRef: identifier { storageManagerRef (once) | flags (once) }\n"
    "childClasses: { classRef }\n"
    "schemaDef: identifier integertoken { classRef | property | comment }\n"
    "stringValue: ( stringtoken | stringRef )\n"
    "stringRef: identifier\n"
    "relationship: identifier relType relOrd { classRef }\n"
    "relType: ( 'ozmRelTypeCOMPOSITE' | 'ozmRelTypeEQUIV' | 'ozmRelTypeASSOC' )\n"
    "relOrd: ( 'ozmOrdType1TO1' | 'ozmOrdType1TON' | 'ozmOrdTypeNTO1' | 'ozmOrdTypeNTON' "
    "| 'ozmOrdType0TO1' | 'ozmOrdType0TON' | 'ozmOrdTypeNTO0' )\n"
    "property: identifier { stringValue | comment }\n"
    "viewList: { view }\n"
    "searchPathList: { searchPath }\n"
    "searchPath: stringValue searchType { path (once) | partialPath (once) | "
    "archiveTo (once) | archivedFrom (once) | searchFlags (once) | alias | "
    "workspace (once) }\n"
    "workspace: identifier { versionDepth (once) | policies (once) | property | comment "
    "}\n"
    "archiveTo: stringValue\n"
    "archivedFrom: stringValue\n"
    "alias: stringValue\n"
    "path: stringValue\n"
    "partialPath: ( 'INIPATH' | 'CWD' | 'PARENT' | 'ABSOLUTE' | envVar (once) ) [ "
    "stringValue ]\n"
    "envVar: stringValue\n"
    "relPath: { 'NONE' | 'GETINI' | 'INIPATH' | 'FDIR' | 'PATH' | 'CWD' | 'PARENT' | "
    "'GRANDPARENT' | 'ABSOLUTE' | 'ABSMETA' | 'ENVVAR' } [ stringValue ]\n"
    "searchType: ( 'NONE' | 'PRIMARY' | 'WRITABLE' | 'READWRITE' | 'READONLY' | "
    "'MEGAFILE' )\n"
    "searchFlags: integertoken\n"
    "viewFlags: { 'ozmViewFlagNONE' | 'ozmViewFlagDISABLED' | 'ozmViewFlagSP_NAME_REQ' | "
    "'ozmViewFlagSP_NO_MEGA' | 'ozmViewFlagSP_NO_WRITE' | 'ozmViewFlagSP_NO_PRIM' | "
    "'ozmViewFlagINI_NO_COPY' | 'ozmViewFlagINI_COPY_WRITE' }\n"
    "objectList: identifier stringtoken [ stringtoken ] { object | property }\n"
    "object: identifier { object | objectClass (once) | objectName (once) | "
    "objectModifier (once) | objectVersion (once) | objectType (once) | physType (once) "
    "| objectState (once) | objectMode (once) | objectPath (once) | created (once) | "
    "relation | curView (once) | iniFile | property }\n"
    "relation: stringtoken { flags (once) | target | property | comment }\n"
    "target: stringtoken\n"
    "created: stringtoken [ stringtoken ]\n"
    "objectClass: stringtoken\n"
    "objectName: stringtoken { stringtoken }\n"
    "objectModifier: stringtoken\n"
    "objectPath: stringtoken\n"
    "objectVersion: integertoken\n"
    "objectState: { 'ozmStateUNKNOWN' | 'ozmStateOPEN' | 'ozmStateNOTOPEN' | "
    "'ozmStateLOCKED' | 'ozmStateUNLOCKED' | 'ozmStateFROZEN' }\n"
    "objectMode: ( 'ozmModeNONE' | 'ozmModeUNKNOWN' | 'ozmModeREAD' | "
    "'ozmModeREAD_WRITE' )\n"
    "config: { object | property | comment }\n"
    "iniFile: stringtoken\n"
    "curView: stringtoken\n";

// The finished result of the build. The keywords are a copy of kListed, in which Builder::Line
// fills in the first rows.
struct Tables {
  std::array<bnfGrammarRow, kRowCount> rows{};
  std::array<bnfKeyword, BNFK_COUNT> keywords{};
};

// A fault in the notation stops the compilation here.
constexpr void Check(bool ok, const char* /*why*/) {
  // A throw cannot be part of a constant evaluation, so reaching it is a compile error. The text
  // is not used; it is there to be read at the failing call.
  if (!ok) throw 0;
}

// The keyword names, and an open-addressing table of them: compilers bound
// the work of a constant evaluation, so look-ups must be cheap.
constexpr std::array<std::string_view, BNFK_COUNT> kNames = [] {
  std::array<std::string_view, BNFK_COUNT> names{};
  for (int i = 0; i < BNFK_COUNT; ++i) names[i] = kListed[i].name;
  return names;
}();

// Must stay above the number of keywords: both probe loops end at an empty slot, so a full table
// would leave an unknown name circling without end.
constexpr int kSlots = 512;

// Unsigned on purpose, since signed overflow would end the constant evaluation while unsigned
// arithmetic wraps. "CWD" gives 67, then 67*31+87 = 2164, then 2164*31+68 = 67152, and 67152 % 512
// is slot 80.
constexpr int Slot(std::string_view name) {
  unsigned h = 0;
  for (char c : name) h = h * 31 + static_cast<unsigned char>(c);
  return static_cast<int>(h % kSlots);
}

// Linear probing: a name whose slot is taken moves on to the next free one, wrapping at the end.
// -1 marks an empty slot, as 0 is a valid keyword number.
constexpr std::array<int16_t, kSlots> kByName = [] {
  std::array<int16_t, kSlots> slots{};
  for (int16_t& s : slots) s = -1;
  for (int i = 0; i < BNFK_COUNT; ++i) {
    int h = Slot(kNames[i]);
    while (slots[h] >= 0) h = (h + 1) % kSlots;
    slots[h] = static_cast<int16_t>(i);
  }
  return slots;
}();

// Follows the same probe path as the filling of kByName, so an empty slot proves the name is not
// listed. The comparison respects letter case, which keeps the literal 'PATH' apart from the
// keyword path.
constexpr int FindKeyword(std::string_view name) {
  for (int h = Slot(name);; h = (h + 1) % kSlots) {
    Check(kByName[h] >= 0, "unknown keyword");
    if (kNames[kByName[h]] == name) return kByName[h];
  }
}

// Reads the notation, one word at a time.
struct Reader {
  std::string_view text;
  size_t pos = 0;

  // Passes over spaces only. The line end must stay visible, because it closes a keyword's
  // contents.
  constexpr void SkipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  constexpr bool AtLineEnd() {
    SkipBlanks();
    return pos >= text.size() || text[pos] == '\n';
  }
  // A failed attempt consumes nothing but blanks, so callers can try one bracket after another at
  // the same place.
  constexpr bool Take(char c) {
    SkipBlanks();
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  }
  constexpr bool Take(std::string_view word) {
    SkipBlanks();
    // The first character is compared before a substring is made, which keeps the frequent misses
    // cheap for the compiler. The word must not be empty.
    if (pos >= text.size() || text[pos] != word[0] || text.substr(pos, word.size()) != word)
      return false;
    pos += word.size();
    return true;
  }
  // Stops before a colon, so "path:" yields "path" and leaves the ":" to be taken. Brackets and
  // bars do not end a word, so the notation needs blanks around them; quotes stay on the word for
  // GroupItem to strip.
  constexpr std::string_view Word() {
    SkipBlanks();
    size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\n' && text[pos] != ':') ++pos;
    return text.substr(start, pos - start);
  }
};

struct Builder {
  Tables t;
  int row = 1;  // row 0 stays the placeholder

  // Rows are handed out consecutively and start with their links at 0. That can mean "none"
  // because no item ever gets row 0.
  constexpr int NewRow(int keyword, int flags) {
    Check(row < kRowCount, "too many rows");
    t.rows[row] = bnfGrammarRow{keyword, flags, 0, 0, 0, nullptr};
    return row++;
  }

  // An item of a group: 'literal' or keyword, either maybe followed by (once).
  constexpr int GroupItem(Reader& in, int groupFlags, bool head) {
    std::string_view word = in.Word();
    // More than two characters are needed, so a bare pair of quotes is no literal and fails in the
    // keyword look-up.
    bool literal = word.size() > 2 && word.front() == '\'' && word.back() == '\'';
    if (literal) word = word.substr(1, word.size() - 2);
    int keyword = FindKeyword(word);
    // Checked both ways: a literal written without quotes and a quoted form or token name each
    // stop the build. The keyword types must therefore be in the table before the first line is
    // read.
    Check((t.keywords[keyword].type == KW_LIT) == literal, "literal quoting");
    bool once = in.Take("(once)");
    int flags = groupFlags | (head ? S_GRPHEAD : 0);
    // In [ ] each item is simply S_OPT. Elsewhere a literal is S_LIT even if marked (once), and
    // other items are S_ONCE or S_OPT: in { versionDepth (once) | property } the first row gets
    // S_REPG, S_GRPHEAD and S_ONCE, the second S_REPG and S_OPT.
    if (groupFlags == S_OPTG)
      flags |= S_OPT;
    else
      flags |= literal ? S_LIT : once ? S_ONCE : S_OPT;
    return NewRow(keyword, flags);
  }

  // A group up to its closing bracket; returns its head row.
  constexpr int Group(Reader& in, char close, int groupFlags) {
    // The opening bracket is already taken by the caller. For ( 'UNIX' | 'PCDOS' | 'ALL' ) with
    // head n, row n links to n+1 and n+1 to n+2, whose alternative stays 0. An empty group fails
    // here, as the bracket is no keyword.
    int head = GroupItem(in, groupFlags, true);
    int last = head;
    while (!in.Take(close)) {
      Check(in.Take('|'), "expected | or the group's end");
      int alt = GroupItem(in, groupFlags, false);
      t.rows[last].alt = alt;
      last = alt;
    }
    return head;
  }

  // One "keyword: contents" line.
  constexpr void Line(Reader& in) {
    int owner = FindKeyword(in.Word());
    Check(in.Take(':'), "expected :");
    bnfKeyword& kw = t.keywords[owner];
    Check(kw.type == KW_FORM || kw.type == KW_COMPOSITE, "only forms and choices have rows");
    Check(kw.firstRow == 0, "keyword defined twice");
    // Set before the contents are read, so it names the first row made for this line. Rows refer
    // to keywords by number, not to other lines' rows, so a form may use itself or one defined
    // further down.
    kw.firstRow = row;
    int previous = 0;
    while (!in.AtLineEnd()) {
      int head;
      if (in.Take('('))
        head = Group(in, ')', S_REQG);
      else if (in.Take('{'))
        head = Group(in, '}', S_REPG);
      else if (in.Take('['))
        head = Group(in, ']', S_OPTG);
      else
        head = NewRow(FindKeyword(in.Word()), S_REQ);
      // Links from the previous item's head, leaving the other alternatives without a next row;
      // the parser returns from them to the head, which continues the sequence. For "( a | b ) { c
      // }" from row n, n links to n+2 and n+1 to nothing.
      if (previous) t.rows[previous].next = head;
      previous = head;
    }
    if (kw.type == KW_FORM) {
      // The required end row is what makes the parser insist on the form's ")". A choice gets
      // none: it reads no "(" of its own, so its last item simply ends with next 0.
      int end = NewRow(BNFK_xendofformx, S_REQ);
      if (previous) t.rows[previous].next = end;
    }
    ++in.pos;  // the line end
  }
};

constexpr Tables Build() {
  Builder b;
  // Must precede the first line, because Line and GroupItem check the keyword types.
  for (int i = 0; i < BNFK_COUNT; ++i) b.t.keywords[i] = kListed[i];
  Reader in{kNotation};
  while (in.pos < in.text.size()) b.Line(in);
  Check(b.row == kRowCount, "row count");
  // Each form or choice needs a line of its own. Without one its first row would stay 0, and the
  // parser would start its contents at the placeholder row.
  for (const bnfKeyword& kw : b.t.keywords)
    Check((kw.type != KW_FORM && kw.type != KW_COMPOSITE) || kw.firstRow != 0, "no rows");
  return b.t;
}

// Being constexpr, the tables are ready before any code runs, so other static initializers can use
// them whatever their order.
constexpr Tables kTables = Build();

}  // namespace

// Holds pointers into kTables rather than copies. Those arrays last as long as the program but are
// constant, so rows or keywords that are to be changed must first be copied.
const bnfGrammarDesc bnfGrammar = {kTables.rows.data(), kRowCount, kTables.keywords.data(),
                                   BNFK_COUNT, kObjectsPerPage};
