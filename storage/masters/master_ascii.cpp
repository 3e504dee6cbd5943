// The ascii master definition file: a masterDatabase form of the definition
// language read into a master in fixed passes (externals, symbols, classes,
// schemas, storage managers, databases, then the class families, which may
// name any class of the file).
//
// A pass reports each failed definition and goes on; it answers its failure
// count, or a negative result when it cannot go on. The file's name is
// recorded in the master before its definitions, so a file (or a cycle of
// externals) is read at most once into a master.
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/install_dirs.h"
#include "runtime/zvfdir.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/core/versions.h"
#include "storage/deflang/bnf_tree.h"
#include "storage/deflang/bnf_walk_internal.h"
#include "storage/masters/classes.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"

namespace {

// ---- Trace conditions ----
bool DbRead1() { return (ozmTraceMask & 0x20) != 0; }
// Either bit will do, so 0x20 alone switches on both this test and DbRead1, while 0x40 alone gives
// the detail messages without the per-definition headings that DbRead1 guards.
bool DbRead12() { return (ozmTraceMask & 0x60) != 0; }
// A mask of exactly 1 counts as no trace here; 2, 3 or 0x20 all pass.
bool TraceAbove1() { return ozmTraceMask != 0 && ozmTraceMask != 1; }

// Externals nest at most this deep (a longer chain is refused as a failure).
constexpr int kMaxExternalDepth = 32;
// Number of external reads now in progress, shared by the nested calls of ozmiReadAsciiMaster. The
// caller raises it just before the recursive call and lowers it just after, so the early returns
// inside the nested read need no care of their own.
int externalDepth = 0;

// ---- Tree access ----
// Each child with the keyword, in order.
template <class F>
void ForEach(bnfObjTable* t, bnfObject* form, int keyword, F f) {
  // The callback has no way to stop the walk. A caller that must give up sets a captured result
  // and returns at once from the later calls, which is why so many lambdas below begin with a test
  // of it.
  ForChildren(t, form, [&](bnfObject* c, int k) {
    if (k == keyword) f(c);
  });
}

// Null when the form has no such child; callers take that as an optional part left out and keep
// the field as it is.
bnfObject* Child(bnfObjTable* t, bnfObject* form, int keyword) {
  return bnfFindChild(t, form, keyword, nullptr);
}

// Accepts a null object, so the result of bnfFirstChild can be handed on without a test, even for
// an empty form.
const char* IdentOf(bnfObjTable* t, bnfObject* o) {
  const char* text = nullptr;
  return o != nullptr && bnfGetIdent(t, o, &text) == 0 ? text : nullptr;
}

// The identifier that begins a form (its name), or null.
const char* FormName(bnfObjTable* t, bnfObject* form) {
  // The name is found by position, not by keyword: it must be the first child, and a first child
  // that is not an identifier gives null.
  return IdentOf(t, bnfFirstChild(t, form, nullptr, nullptr));
}

// The literal keyword of a child, or -1.
int LiteralOf(bnfObjTable* t, bnfObject* o) {
  // Many children of a form are not literals (names, class references). They answer -1, which lets
  // callers run over mixed children and pass the result straight to ValueOf, where it falls
  // through to the default.
  int keyword = -1;
  return bnfGetLiteral(t, o, &keyword) == 0 ? keyword : -1;
}

// The first literal among a form's children, or -1.
int FirstLiteral(bnfObjTable* t, bnfObject* form) {
  // The walk goes on to the last child, but once found is no longer negative it is kept. For
  // children name, literal A, literal B the values seen are -1, A, B and the answer is A.
  int found = -1;
  ForChildren(t, form, [&](bnfObject* c, int) {
    if (found < 0) found = LiteralOf(t, c);
  });
  return found;
}

// The quoted string that is the form's first child, or null.
const char* QuotedFirst(bnfObjTable* t, bnfObject* form) {
  // Null also covers a first child that is not a string; ozmiDefView reports such a view as a
  // failure, and an external without a name fails in the nested read.
  const char* text = nullptr;
  return bnfChildString(t, form, &text) == 0 ? text : nullptr;
}

// The text value of a one-value form (classLabel, defName, ...).
const char* FormText(bnfObjTable* t, bnfObject* form, MasterTable* master) {
  // The value may be a quoted string or a reference to a symbol, so symbols must be in the master
  // before a class text that names them is read.
  return ozmiDefStringValue(t, bnfFirstChild(t, form, nullptr, nullptr), master);
}

// ---- Literal tables ----
struct WordValue {
  int keyword;
  int value;
};

// The size is deduced from the table, so rows can be added without touching a count. The default
// of 0 suits callers that OR the results, since an unknown word then adds nothing; a caller that
// must tell an unknown word from a real value passes its own default.
template <size_t N>
int ValueOf(const WordValue (&table)[N], int keyword, int otherwise = 0) {
  for (const WordValue& w : table)
    if (w.keyword == keyword) return w.value;
  return otherwise;
}

// Looked up with -1 as the default, so that an unknown word is refused by ozmiDefStorMgrs instead
// of passing for a kind.
constexpr WordValue kStorMgrKinds[] = {
    {BNFK_SM_CALVANE, ozmSmCALVANE}, {BNFK_SM_BRISEL, ozmSmBRISEL}, {BNFK_SM_NONE, ozmSmNONE}};
// Each policy sets the same bit in the low and in the next byte, and the values are combined with
// OR: QUERY with NO_COPY gives 0x1010 | 0x4040 = 0x5050. NONE adds nothing and does not cancel the
// others.
constexpr WordValue kPolicies[] = {{BNFK_QUERY, 0x1010},        {BNFK_CIN_DELETE, 0x8080},
                                   {BNFK_NO_OVERWRITE, 0x2020}, {BNFK_NO_COPY, 0x4040},
                                   {BNFK_NONE, 0}};
// One mode per database: the value is assigned from the first literal of the form, not combined.
constexpr WordValue kLockModes[] = {{BNFK_ozmLockModeNONE, ozmLockModeNONE},
                                    {BNFK_ozmLockModeFILE, ozmLockModeFILE},
                                    {BNFK_ozmLockModeDIR, ozmLockModeDIR},
                                    {BNFK_ozmLockModeALL, ozmLockModeALL}};
// Combined with OR over the words of one sortMode form, unlike the lock modes.
constexpr WordValue kSortModes[] = {
    {BNFK_ozmSortModeNONE, ozmSortModeNONE},       {BNFK_ozmSortModeNAME, ozmSortModeNAME},
    {BNFK_ozmSortModeNAMEREV, ozmSortModeNAMEREV}, {BNFK_ozmSortModeMOD, ozmSortModeMOD},
    {BNFK_ozmSortModeMODREV, ozmSortModeMODREV},   {BNFK_ozmSortModeVER, ozmSortModeVER},
    {BNFK_ozmSortModeVERREV, ozmSortModeVERREV},   {BNFK_ozmSortModeDATE, ozmSortModeDATE},
    {BNFK_ozmSortModeDATEREV, ozmSortModeDATEREV}};
// Added with OR to the lock test a class already has. ozmLockTestDEFAULT is left out on purpose of
// the lookup: DefClass handles it apart, because it replaces the value instead of adding to it.
constexpr WordValue kLockTests[] = {
    {BNFK_ozmLockTestUSERID, ozmLockTestUSERID}, {BNFK_ozmLockTestPID, ozmLockTestPID},
    {BNFK_ozmLockTestHOSTNAME, ozmLockTestHOSTNAME}, {BNFK_ozmLockTestFACID, ozmLockTestFACID},
    {BNFK_ozmLockTestFACVER, ozmLockTestFACVER}, {BNFK_ozmLockTestALL, ozmLockTestALL}};
// Combined with OR into one rule. NONE has no row, since ozmiDefRelPath must let it override the
// other words and not merely add 0.
constexpr WordValue kRelPaths[] = {
    {BNFK_ABSOLUTE, ozmRelPathABSOLUTE}, {BNFK_CWD, ozmRelPathCWD},
    {BNFK_FDIR, ozmRelPathFDIR},         {BNFK_PARENT, ozmRelPathPARENT},
    {BNFK_GRANDPARENT, ozmRelPathGRANDPARENT}, {BNFK_INIPATH, ozmRelPathINIPATH},
    {BNFK_GETINI, ozmRelPathGETINI},     {BNFK_PATH, ozmRelPathPATH},
    {BNFK_ABSMETA, ozmRelPathABSMETA}};
// Bit 0x2 has no word here; ozmiDefView sets it when the view holds a storage manager reference.
// The value 0x1400 of INI_COPY_WRITE contains the 0x400 of INI_NO_COPY, so a test of 0x400 alone
// is true for both.
constexpr WordValue kViewFlags[] = {
    {BNFK_ozmViewFlagDISABLED, 0x1},     {BNFK_ozmViewFlagSP_NAME_REQ, 0x4},
    {BNFK_ozmViewFlagSP_NO_MEGA, 0x8},   {BNFK_ozmViewFlagSP_NO_WRITE, 0x10},
    {BNFK_ozmViewFlagSP_NO_PRIM, 0x20},  {BNFK_ozmViewFlagINI_NO_COPY, 0x400},
    {BNFK_ozmViewFlagINI_COPY_WRITE, 0x1400}};

// A class flag word: the bits it clears and sets, and whether a redefined
// class refuses it.
struct ClassFlagWord {
  int keyword;
  // Removed before the set bits are added, so a word can replace an earlier choice from its own
  // group.
  uint32_t clear;
  uint32_t set;
  // When true, the word counts only in the first definition of a class; a later definition gets a
  // warning and the flag stays as it was.
  bool onlyNew;
};
// The three case words exclude each other within the bits 0x1C00: each clears the other two and
// sets its own, so the last one wins. UPCASE sets 0x1000; a following DNCASE clears 0x1400 and
// sets 0x800, leaving 0x800. LOCK has no bit of its own and just removes the 0x4 of NOLOCK.
// EXCLUSIVE is EXCL_NAME and EXCL_PATH together, and DEFER_META carries the 0x1 of METADATA with
// it. A new word that excludes others must name their bits in its clear column.
constexpr ClassFlagWord kClassFlags[] = {
    {BNFK_ozmFlagRELNAME, 0, 0x100, true},
    {BNFK_ozmFlagNUMMOD, 0, 0x200, true},
    {BNFK_ozmFlagFENMARK_NAME, 0, 0x8000000, true},
    {BNFK_ozmFlagEXCL_NAME, 0, 0x2000, false},
    {BNFK_ozmFlagEXCL_PATH, 0, 0x4000, false},
    {BNFK_ozmFlagEXCLUSIVE, 0, 0x6000, false},
    {BNFK_ozmFlagNOLOCK, 0, 0x4, false},
    {BNFK_ozmFlagLOCK, 0x4, 0, false},
    {BNFK_ozmFlagHIDDEN, 0, 0x2, true},
    {BNFK_ozmFlagCREATE_ERR, 0, 0x8, true},
    {BNFK_ozmFlagMETADATA, 0, 0x1, true},
    {BNFK_ozmFlagDEFER_META, 0, 0x40001, false},
    {BNFK_ozmFlagNO_META_LOCK, 0, 0x400000, true},
    {BNFK_ozmFlagMEGAFILE, 0, 0x10000, true},
    {BNFK_ozmFlagFENMARK_INI, 0, 0x4000000, true},
    {BNFK_ozmFlagMULTI_INI, 0, 0x8000, false},
    {BNFK_ozmFlagCLASS_META, 0, 0x20000, true},
    {BNFK_ozmFlagUPDATE_META, 0, 0x200000, false},
    {BNFK_ozmFlagIGNORE_DEFAULT, 0, 0x100000, false},
    {BNFK_ozmiFlagPROTECTED, 0, 0x80000, true},
    {BNFK_ozmFlagCREATE_VIEW_DIR, 0, 0x2000000, false},
    {BNFK_ozmFlagCREATE_DIR, 0, 0x1000000, false},
    {BNFK_ozmFlagARCH_NONE, 0, 0x10000000, false},
    {BNFK_ozmFlagARCH_REF, 0, 0x20000000, false},
    {BNFK_ozmFlagARCH_ALL, 0, 0x40000000, false},
    {BNFK_ozmFlagNOCASE, 0x1800, 0x400, false},
    {BNFK_ozmFlagUPCASE, 0xC00, 0x1000, false},
    {BNFK_ozmFlagDNCASE, 0x1400, 0x800, false},
};

// Applies the words of a class's flags form.
void ApplyClassFlags(bnfObjTable* t, bnfObject* flags, ClassTable* cls, bool redefined) {
  // Words are applied in file order, which matters for those that clear bits. A word without a row
  // in the table changes nothing and is not reported.
  ForChildren(t, flags, [&](bnfObject* c, int) {
    const int word = LiteralOf(t, c);
    for (const ClassFlagWord& f : kClassFlags) {
      if (f.keyword != word) continue;
      if (f.onlyNew && redefined) {
        // A refused flag is a warning and does not add to the failure count, so the file can still
        // be read with success.
        ozmTrace("\n   Warning: Attempt to redefine flag: %d in class \"%s\".", word, cls->name);
      } else {
        // Clear first, then set: the other way round a row whose two masks overlapped would lose
        // its own bit.
        cls->flags = (cls->flags & ~f.clear) | f.set;
      }
    }
  });
}

// ---- Properties ----
// Sets one name and value; false when neither a new nor a replaced value took.
bool SetProperty(Property** head, const char* name, const char* value) {
  // The first call asks for a new property, the second allows a replacement. Trying them in this
  // order is what lets the note below appear just for a value that took the place of another one.
  if (ozmiPropSet(head, name, value, 0) == ozmStSUCCESS) return true;
  if (ozmiPropSet(head, name, value, 1) != ozmStSUCCESS) return false;
  if (DbRead12()) {
    ozmTrace("\n   Note: Redfinition of existing property.");
    ozmTrace("\n         Setting value to: %s.", value ? value : "");
  }
  return true;
}

// ---- Classes, first pass ----
// Sets a text field of a new class; a redefinition keeps it with a warning.
void DefClassText(bnfObjTable* t, bnfObject* classDef, int keyword, char** slot, bool redefined,
                  const char* what, ClassTable* cls, MasterTable* master) {
  // An absent form leaves the slot alone and gives no warning, so a redefinition may list just
  // what it adds.
  bnfObject* form = Child(t, classDef, keyword);
  if (form == nullptr) return;
  if (redefined) {
    ozmTrace("\n   Warning: Attempt to redefine %s in class \"%s\". Ignoring.", what, cls->name);
    return;
  }
  // The text can be null here, when the form names an unknown symbol; ozmiDefStringValue has then
  // traced a warning, and no failure is counted.
  ozmi::SetText(slot, FormText(t, form, master));
}

// The fields of one classDef; its failures.
int DefClass(bnfObjTable* t, bnfObject* classDef, ClassTable* cls, bool redefined,
             MasterTable* master) {
  // The four texts, the maximum name length, the types and the path rule belong to the first
  // definition of a class. A later one may still add flags, lock tests and properties, which are
  // merged below.
  DefClassText(t, classDef, BNFK_classLabel, &cls->label, redefined, "label", cls, master);
  DefClassText(t, classDef, BNFK_defName, &cls->defName, redefined, "default name", cls, master);
  DefClassText(t, classDef, BNFK_defSubdir, &cls->defSubdir, redefined, "default subdirectory",
               cls, master);
  DefClassText(t, classDef, BNFK_defModifier, &cls->defModifier, redefined, "default modifier",
               cls, master);

  // When the form is absent or its integer cannot be read, a new class keeps the initial -1.
  if (bnfObject* form = Child(t, classDef, BNFK_maxNameLength)) {
    int32_t length = 0;
    if (redefined) {
      ozmTrace("\n   Warning: Attempt to redefine maximum name length parameter in class "
               "\"%s\". Ignoring.",
               cls->name);
    } else if (bnfChildInteger(t, form, &length) == 0) {
      cls->maxNameLen = length;
    }
  }
  // Repeating the same type in a redefinition passes silently; a warning comes just for a
  // different value, and the class keeps its first type.
  if (bnfObject* form = Child(t, classDef, BNFK_physType)) {
    const int value = ozmiDefPhysType(FirstLiteral(t, form));
    if (!redefined) {
      cls->physType = value;
    } else if (value != cls->physType) {
      ozmTrace("\n   Warning: Attempt to redefine physical type in class \"%s\". Ignoring.",
               cls->name);
    }
  }
  // Same rule as for the physical type: an equal value is accepted, a different one is warned
  // about and dropped, and neither counts as a failure.
  if (bnfObject* form = Child(t, classDef, BNFK_objectType)) {
    const int value = ozmiDefObjType(FirstLiteral(t, form));
    if (!redefined) {
      cls->objType = value;
    } else if (value != cls->objType) {
      ozmTrace("\n   Warning: Attempt to redefine object type class \"%s\". Ignoring.",
               cls->name);
    }
  }
  // Must come after the physical type is stored, because ozmiDefRelPath decides from cls->physType
  // whether a path rule applies at all. It is called even without a relPath form, so that the
  // missing rule can be reported.
  if (!redefined) cls->relPath = ozmiDefRelPath(t, Child(t, classDef, BNFK_relPath), cls);

  if (bnfObject* form = Child(t, classDef, BNFK_flags))
    ApplyClassFlags(t, form, cls, redefined);
  // Just the first word of the form is used. DEFAULT overwrites the tests collected so far; any
  // other word is added to them, so a new class, which starts at 1, keeps that bit and a
  // redefinition can widen the tests but not narrow them, except through DEFAULT.
  if (bnfObject* form = Child(t, classDef, BNFK_lockTest)) {
    const int word = FirstLiteral(t, form);
    if (word == BNFK_ozmLockTestDEFAULT) {
      cls->lockTest = ozmLockTestDEFAULT;
    } else {
      cls->lockTest |= ValueOf(kLockTests, word);
    }
  }

  int failures = 0;
  // The tool type has no field in the class: it is stored as the property TOOLTYPE. It is set with
  // replacement allowed, so a redefinition changes it. On failure the properties of the class are
  // not read, and the class counts as one failure.
  if (bnfObject* form = Child(t, classDef, BNFK_toolType)) {
    if (ozmiPropSet(&cls->props, "TOOLTYPE", FormText(t, form, master), 1) != ozmStSUCCESS) {
      ozmTrace("\n   Internal Error: adding or linking new property node \"TOOLTYPE\".");
      return 1;
    }
  }
  failures += ozmiDefProperties(t, classDef, &cls->props);
  return failures;
}

// ---- Class lists ----
// Adds each classRef of the form to the list; its failures.
int DefClassRefs(bnfObjTable* t, bnfObject* form, ClassList** head, MasterTable* master,
                 const char* which, const char* unknown, const char* failed) {
  // The parameter unknown is a trace format with one %s for the class name, while failed is plain
  // text printed through "%s". Keep that difference when adding a caller.
  int failures = 0;
  ForEach(t, form, BNFK_classRef, [&](bnfObject* ref) {
    const char* name = FormName(t, ref);
    ClassTable* target = ozmiFindMasterClass(master, name);
    // An undefined class costs one failure and the remaining references are still added, so one
    // run reports each of them.
    if (target == nullptr) {
      ozmTrace(unknown, name ? name : "");
      ++failures;
      return;
    }
    // A class already in the list comes back as a non-null entry with status 14. It is neither a
    // failure nor traced, which makes repeating a reference harmless.
    int status = 0;
    if (ozmiAddClassList(head, target, &status) == nullptr) {
      ozmTrace("%s", failed);
      ++failures;
    } else if (status == ozmStSUCCESS && DbRead12()) {
      ozmTrace("\n    Note: New class \"%s\" added to %s list.", target->name, which);
    }
  });
  return failures;
}

// Adds a relationship to the class or merges into the one of the same name. Type and cardinality
// are fixed by the first definition; the classes of later ones are appended to its list. The
// answer is the number of failures.
int DefRelationship(bnfObjTable* t, bnfObject* form, ClassTable* cls, MasterTable* master) {
  const char* name = FormName(t, form);
  if (DbRead12()) ozmTrace("\n   Note: Processing relationship \"%s\".", name ? name : "");
  int relType = 0, relOrd = 0, literals = 0;
  ForChildren(t, form, [&](bnfObject* c, int) {
    // The two literals are told apart by order alone: the first is the type, the second the
    // cardinality. The name and the class references answer -1 and are skipped without being
    // counted, so they may stand between the literals.
    const int word = LiteralOf(t, c);
    if (word < 0) return;
    if (literals == 0) relType = ozmiDefRelType(word);
    if (literals == 1) relOrd = ozmiDefRelOrd(word);
    ++literals;
  });
  // Creation gives the existing relationship with status 14 when the name is taken, so its fields
  // must be compared below; the values passed in are then not the ones it holds.
  int status = 0;
  Relation* rel = ozmiNewRelation(cls, name, relType, relOrd, &status);
  if (rel == nullptr) {
    ozmTrace("\n   Internal Error: adding new relation node \"%s\".", name ? name : "");
    return 1;
  }
  int failures = 0;
  const bool redefined = status == ozmStALREADY_EXISTS;
  if (redefined) {
    if (DbRead12()) ozmTrace("\n   Note: Redefinition of existing relationship.");
    // A different type or cardinality is a failure here, where the same kind of conflict in a
    // class is a mere warning. The old values stay, and the class references are still processed.
    if (rel->relType != relType) {
      ozmTrace("\n   Error: Attempt to redefine relationship \"%s\" type.", rel->name);
      ++failures;
    }
    if (rel->cardinality != relOrd) {
      ozmTrace("\n   Error: Attempt to redefine relationship \"%s\" ordinality.", rel->name);
      ++failures;
    }
  }
  ForEach(t, form, BNFK_classRef, [&](bnfObject* ref) {
    const char* className = FormName(t, ref);
    ClassTable* target = ozmiFindMasterClass(master, className);
    if (target == nullptr) {
      ozmTrace("\n   Error: Class referenced in relationship \"%s\" not defined: %s", rel->name,
               className ? className : "");
      ++failures;
      return;
    }
    // Answers 0 for a class appended and 14 for one already listed; both are fine. Other answers
    // count as failures.
    const int added = ozmiAddToClassList(rel, target);
    if (added == ozmStSUCCESS) {
      if (redefined && DbRead12())
        ozmTrace("\n    Note: New class \"%s\" added to relationship.", target->name);
    } else if (added != ozmStALREADY_EXISTS) {
      ozmTrace("\n   Internal Error: adding new class list node to rel.");
      ++failures;
    }
  });
  return failures;
}

// Finds or makes the view of the class named by the form.
View* FindOrAddView(ClassTable* cls, const char* name, bool* redefined) {
  // The search ignores case while ozmiAddView compares exactly. Looking here first makes "Main"
  // and "MAIN" one view; with ozmiAddView alone they would become two.
  if (View* found = ozmiFindView(cls->views, name)) {
    *redefined = true;
    return found;
  }
  *redefined = false;
  // Not looked at: the search above has already ruled out an existing view of that name, so a
  // non-null result is a new one.
  int status = 0;
  return ozmiAddView(&cls->views, name, &status);
}

// The file's time, 0 when it cannot be read.
int32_t FileTime(const char* path) {
  // The time just goes into the record of the file, so an unreadable time does not stop the read.
  int32_t time = 0;
  return zvFileInfo(path, &time, nullptr, nullptr) == 0 ? time : 0;
}

// The relative name in the folder, when a regular file is there.
bool InFolder(const char* folder, const char* name, std::string& path) {
  // Names that begin with a separator are not relative and would make no sense behind a folder.
  // The folder may be null because the caller passes an environment variable that need not be set.
  if (folder == nullptr || *folder == '\0' || *name == '\\' || *name == '/') return false;
  std::string candidate = folder;
  // A separator is added just when the folder lacks one: "data" and "data\" both give "data\name".
  if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
  candidate += name;
  if (!os::IsFile(candidate)) return false;
  // Written after the file test has passed, so a failed try leaves the caller's path alone and the
  // next folder can be tried.
  path = candidate;
  return true;
}

// Parses the file into the context; false on any parse error.
bool Parse(bnfObjTable* t, const std::string& path) {
  FILE* stream = zvFopen(path.c_str(), "r");
  if (stream == nullptr) return false;
  // The copy is limited to one byte less than the buffer and the last byte is then set, so a long
  // path is cut but still terminated. Just the stored name is affected; the file is opened by its
  // full path.
  ozmStrNCopy(t->fileName, path.c_str(), sizeof t->fileName - 1);
  t->fileName[sizeof t->fileName - 1] = '\0';
  // The context borrows the stream for the parse. It is reset to null before the close, so that
  // the context, which lives on with the tree, does not keep a pointer to a closed stream.
  t->stream = stream;
  const int errors = bnfParseFile(t);
  t->stream = nullptr;
  zvFclose(stream);
  return errors == 0;
}

// Frees the parse context when the read ends.
struct ContextGuard {
  bnfObjTable* t;
  ~ContextGuard() { bnfFreeObjTable(t); }
};

// One table pass under its heading: 1 failure when it answers non-zero.
template <class Pass>
int RunPass(bnfObjTable* t, bnfObject* table, MasterTable* master, const char* file,
            const char* heading, Pass pass) {
  // The heading is a trace format with one %s, filled with the file name.
  if (DbRead12()) ozmTrace(heading, file);
  // Reduces counts and negative results alike to 1 because the caller adds them up. Raw results
  // could cancel: -2 from one table and 2 failures from another would give 0 and look like
  // success.
  return pass(t, table, master) != 0 ? 1 : 0;
}

}  // namespace

// ---- Literal mappings ----

int ozmiDefPhysType(int keyword) {
  // An unknown or missing word gives 0. DefClass stores that in a new class without reporting it.
  constexpr WordValue kTable[] = {{BNFK_ozmPhysTypeDIR, ozmPhysTypeDIR},
                                  {BNFK_ozmPhysTypeFILE, ozmPhysTypeFILE},
                                  {BNFK_ozmPhysTypeMEGA, ozmPhysTypeMEGA},
                                  {BNFK_ozmPhysTypePSEUDO, ozmPhysTypePSEUDO}};
  return ValueOf(kTable, keyword);
}

int ozmiDefObjType(int keyword) {
  constexpr WordValue kTable[] = {{BNFK_ozmTypeCOMPOSITE, ozmTypeCOMPOSITE},
                                  {BNFK_ozmTypePRIMITIVE, ozmTypePRIMITIVE}};
  return ValueOf(kTable, keyword);
}

// DefRelationship passes its first literal here. A relationship without literals does not get this
// far and keeps the type 0 it started with.
int ozmiDefRelType(int keyword) {
  constexpr WordValue kTable[] = {{BNFK_ozmRelTypeCOMPOSITE, ozmRelTypeCOMPOSITE},
                                  {BNFK_ozmRelTypeEQUIV, ozmRelTypeEQUIV},
                                  {BNFK_ozmRelTypeASSOC, ozmRelTypeASSOC}};
  return ValueOf(kTable, keyword);
}

// Used for the second literal of a relationship, with 0 for an unknown word. On a redefinition
// that 0 is compared with the stored cardinality like any other value.
int ozmiDefRelOrd(int keyword) {
  constexpr WordValue kTable[] = {
      {BNFK_ozmOrdType1TO1, ozmOrdType1TO1}, {BNFK_ozmOrdType1TON, ozmOrdType1TON},
      {BNFK_ozmOrdTypeNTO1, ozmOrdTypeNTO1}, {BNFK_ozmOrdTypeNTON, ozmOrdTypeNTON},
      {BNFK_ozmOrdType0TO1, ozmOrdType0TO1}, {BNFK_ozmOrdType0TON, ozmOrdType0TON},
      {BNFK_ozmOrdTypeNTO0, ozmOrdTypeNTO0}};
  return ValueOf(kTable, keyword);
}

// ---- Values ----

const char* ozmiDefStringValue(bnfObjTable* t, bnfObject* item, MasterTable* master) {
  // The returned text belongs to the parse tree or to the symbol, not to the caller, which must
  // not free it.
  const char* text = nullptr;
  if (item == nullptr) return nullptr;
  if (bnfGetString(t, item, &text) == 0) return text;
  // A child that is neither a string nor a symbol reference gives null silently; just an unknown
  // symbol is traced.
  if (KeywordOf(t, item) != BNFK_stringRef) return nullptr;
  const char* name = FormName(t, item);
  if (SymbolTable* symbol = ozmiFindSymbol(master, name)) return symbol->value;
  ozmTrace("\nWarning: Symbol \"%s\" not found in symbol table.", name ? name : "");
  return nullptr;
}

// For the words QUERY and CIN_DELETE the result is 0x1010 | 0x8080 = 0x9090. Both callers OR the
// answer into the policy already stored, so a redefinition can add policies but not take them
// away.
uint32_t ozmiDefPolicies(bnfObjTable* t, bnfObject* form) {
  uint32_t policy = 0;
  ForChildren(t, form, [&](bnfObject* c, int) { policy |= ValueOf(kPolicies, LiteralOf(t, c)); });
  return policy;
}

// A path rule applies to physical types from DIR to MEGA. For other types the answer is 0 with no
// warning, even when the class gives a relPath form.
int ozmiDefRelPath(bnfObjTable* t, bnfObject* relPath, ClassTable* cls) {
  if (cls == nullptr || cls->physType < ozmPhysTypeDIR || cls->physType > ozmPhysTypeMEGA)
    return 0;
  if (relPath == nullptr) {
    ozmTrace("\n   Warning: Mandatory \"RelPath\" not defined in class \"%s\". \n"
             "            Defaulting to \"ozmRelPathNONE\".",
             cls->name);
    return 0;
  }
  // The words are collected first and NONE is decided at the end, so it wins wherever it stands in
  // the form: CWD NONE and NONE CWD both give 0.
  int rule = 0;
  bool none = false;
  ForChildren(t, relPath, [&](bnfObject* c, int) {
    const int word = LiteralOf(t, c);
    if (word == BNFK_NONE) none = true;
    rule |= ValueOf(kRelPaths, word);
  });
  return none ? 0 : rule;
}

// Shared by classes, schemas, storage managers, databases and the master itself. Properties go in
// file order, and a name given twice ends with its later value.
int ozmiDefProperties(bnfObjTable* t, bnfObject* form, Property** head) {
  int failures = 0;
  ForEach(t, form, BNFK_property, [&](bnfObject* prop) {
    const char* name = FormName(t, prop);
    const char* value = nullptr;
    bnfObject* first = bnfFirstChild(t, prop, nullptr, nullptr);
    // The value is the string that follows the name. When there is none, value stays null and is
    // passed on as null; just a missing name is refused here.
    if (first != nullptr) bnfNextString(t, first, &value);
    if (DbRead12()) ozmTrace("\n   Note: Processing property: %s.", name ? name : "");
    if (name == nullptr || !SetProperty(head, name, value)) {
      ozmTrace("\n   Internal Error: adding new property \"%s\".", name ? name : "");
      ++failures;
    }
  });
  return failures;
}

// ---- Passes ----

int ozmiDefSymbols(bnfObjTable* t, bnfObject* table, MasterTable* master) {
  // A file can hold one symbol table per platform. A table for another platform is skipped and
  // answers 0, so it does not count as a failure.
  const int platform = FirstLiteral(t, table);
  if (platform != BNFK_PCDOS && platform != BNFK_ALL) return 0;
  int result = 0;
  ForEach(t, table, BNFK_symbolDef, [&](bnfObject* def) {
    // After the first symbol that cannot be stored, the rest of the table is passed over and the
    // pass answers -1.
    if (result != 0) return;
    const char* name = FormName(t, def);
    const char* value = nullptr;
    bnfNextString(t, bnfFirstChild(t, def, nullptr, nullptr), &value);
    int status = 0;
    if (ozmiNewSymbol(master, name, value, &status) == nullptr) {
      ozmTrace("\n   Internal Error: allocating or linking new symbol node \"%s\".",
               name ? name : "");
      result = -1;
    }
  });
  return result;
}

int ozmiDefClasses(bnfObjTable* t, bnfObject* table, MasterTable* master) {
  int failures = 0;
  // Two ways to fail: a malformed definition adds to failures and the next one is tried, while a
  // negative result ends the pass. The negative result takes precedence in the answer.
  int result = 0;
  ForEach(t, table, BNFK_classDef, [&](bnfObject* def) {
    if (result != 0) return;
    bnfObject* first = bnfFirstChild(t, def, nullptr, nullptr);
    const char* name = IdentOf(t, first);
    int32_t number = 0;
    // The integer after the name is part of the required form, so its absence is a failure, but
    // its value is not stored.
    if (name == nullptr || bnfNextInteger(t, first, &number) == nullptr) {
      ++failures;
      return;
    }
    if (DbRead1()) ozmTrace("\n   Processing class: %s.", name);
    int status = 0;
    ClassTable* cls = ozmiNewClass(master, name, &status);
    // Without a class record there is nowhere to put the fields, so the pass stops with -2 instead
    // of counting one failure.
    if (cls == nullptr) {
      result = -2;
      return;
    }
    const bool redefined = status == ozmStALREADY_EXISTS;
    if (redefined && DbRead1()) ozmTrace("\n   Note: Redefinition of existing class.");
    // Handles just what the class says about itself. Parents, children, views and relationships
    // wait for ozmiDefClassFamilies, when classes further down the table exist too.
    failures += DefClass(t, def, cls, redefined, master);
  });
  return result != 0 ? result : failures;
}

// Answers 0, a positive count, or a negative number when a named ini or view class is missing. In
// the negative case the view stays linked to its class with what was set so far, and its class
// list and flags are not read.
int ozmiDefView(bnfObjTable* t, bnfObject* form, ClassTable* cls, MasterTable* master) {
  const char* name = QuotedFirst(t, form);
  if (DbRead12()) ozmTrace("\n   Processing view: %s", name ? name : "");
  bool redefined = false;
  // The name is tested first because a view cannot be looked up or made without one; a null name
  // ends in the same error as a failed creation.
  View* view = name != nullptr ? FindOrAddView(cls, name, &redefined) : nullptr;
  if (view == nullptr) {
    ozmTrace("\n   Internal Error: adding new view \"%s\".", name ? name : "");
    return 1;
  }
  if (redefined && DbRead12()) ozmTrace("\n   Note: Redefinition of existing view.");

  int failures = 0;
  // Set by the first definition alone, even if that one named no ini class: a later form is
  // ignored with a warning, not used to fill the gap.
  if (bnfObject* ini = Child(t, form, BNFK_iniClass)) {
    if (redefined) {
      ozmTrace("\n   Warning: Attempt to redefine ini class for view. Ignoring.");
    } else {
      const char* className = FormName(t, ini);
      view->iniClass = ozmiFindMasterClass(master, className);
      if (view->iniClass == nullptr) {
        ozmTrace("\n   Error: Referenced ini class not defined: %s", className ? className : "");
        return -2;
      }
    }
  }
  if (bnfObject* viewClass = Child(t, form, BNFK_viewClass)) {
    if (redefined) {
      ozmTrace("\n   Warning: Attempt to redefine view class for view. Ignoring.");
    } else {
      const char* className = FormName(t, viewClass);
      view->viewClass = ozmiFindMasterClass(master, className);
      if (view->viewClass == nullptr) {
        ozmTrace("\n   Error: Referenced view class not defined: %s",
                 className ? className : "");
        return -4;
      }
    }
  }
  ForEach(t, form, BNFK_classRef, [&](bnfObject* ref) {
    const char* className = FormName(t, ref);
    ClassTable* target = ozmiFindMasterClass(master, className);
    // Just a warning here, and no failure: the view is kept without that class. In the parent,
    // child and relationship lists the same mistake makes the read fail.
    if (target == nullptr) {
      ozmTrace("\n   Warning: Referenced class \"%s\" not defined.", className ? className : "");
      return;
    }
    int status = 0;
    if (ozmiAddClassList(&view->classes, target, &status) == nullptr) {
      ozmTrace("\n   Internal Error: adding new class list node to view.");
      ++failures;
    } else if (status == ozmStSUCCESS && redefined && DbRead12()) {
      ozmTrace("\n    Note: New class \"%s\" added to view list.", target->name);
    }
  });
  // The presence of the reference is what counts; the name in it is not looked up.
  if (Child(t, form, BNFK_storageManagerRef) != nullptr) view->flags |= 0x2;
  // Flags are added with OR, so a redefinition can switch flags on but not off.
  if (bnfObject* flags = Child(t, form, BNFK_viewFlags))
    ForChildren(t, flags, [&](bnfObject* c, int) { view->flags |= ValueOf(kViewFlags, LiteralOf(t, c)); });
  return failures;
}

// Walks the same class table as ozmiDefClasses a second time. It relies on that pass having run
// for the whole table, so that references forward to later classes can be resolved.
int ozmiDefClassFamilies(bnfObjTable* t, bnfObject* table, MasterTable* master) {
  int failures = 0;
  ForEach(t, table, BNFK_classDef, [&](bnfObject* def) {
    const char* name = FormName(t, def);
    if (DbRead12()) ozmTrace("\n   Processing class lists for class: %s.", name ? name : "");
    // Null when the first pass could not make the class, for example after it stopped early. Such
    // a class is counted again here, but the total just has to be non-zero.
    ClassTable* cls = ozmiFindMasterClass(master, name);
    if (cls == nullptr) {
      ozmTrace("\n   Error: Referenced class \"%s\" not defined.", name ? name : "");
      ++failures;
      return;
    }
    if (DbRead12()) ozmTrace("\n   Processing parent classes...");
    if (bnfObject* form = Child(t, def, BNFK_parentClasses))
      failures += DefClassRefs(t, form, &cls->parents, master, "parent",
                               "\n   Error: Referenced parent class not defined: %s",
                               "\n   Internal Error: adding new class list node to parent class "
                               "list.");
    if (DbRead12()) ozmTrace("\n   Processing child classes...");
    if (bnfObject* form = Child(t, def, BNFK_childClasses))
      failures += DefClassRefs(t, form, &cls->children, master, "child",
                               "\n   Error: Referenced child class not defined: %s",
                               "\n   Internal Error: adding new class list node to class "
                               "children.");
    if (DbRead12()) ozmTrace("\n   Processing views...");
    ForEach(t, def, BNFK_view, [&](bnfObject* view) {
      // A view counts as one failure however many it had, since ozmiDefView can answer a negative
      // number that would lower the sum.
      if (ozmiDefView(t, view, cls, master) != 0) ++failures;
    });
    if (DbRead12()) ozmTrace("\n   Processing relationships...");
    ForEach(t, def, BNFK_relationship,
            [&](bnfObject* rel) { failures += DefRelationship(t, rel, cls, master); });
  });
  return failures;
}

int ozmiDefSchemas(bnfObjTable* t, bnfObject* table, MasterTable* master) {
  int failures = 0;
  int result = 0;
  ForEach(t, table, BNFK_schemaDef, [&](bnfObject* def) {
    if (result != 0) return;
    bnfObject* first = bnfFirstChild(t, def, nullptr, nullptr);
    const char* name = IdentOf(t, first);
    int32_t number = 0;
    // Unlike a malformed class, a malformed schema ends the pass: the schemas after it are not
    // defined.
    if (name == nullptr || bnfNextInteger(t, first, &number) == nullptr) {
      result = -1;
      return;
    }
    if (DbRead1()) ozmTrace("\n   Processing schema: %s.", name);
    int status = 0;
    SchemaTable* schema = ozmiNewSchema(master, name, &status);
    if (schema == nullptr) {
      ozmTrace("\n   Internal Error: adding new schema node: \"%s\"", name);
      result = -2;
      return;
    }
    if (status == ozmStALREADY_EXISTS && DbRead12())
      ozmTrace("\n   Note: Redefinition of existing schema.");
    ForEach(t, def, BNFK_classRef, [&](bnfObject* ref) {
      const char* className = FormName(t, ref);
      ClassTable* cls = ozmiFindMasterClass(master, className);
      if (cls == nullptr) {
        ozmTrace("\n   Error: Referenced class \"%s\" not found in master db",
                 className ? className : "");
        ++failures;
        return;
      }
      int added = 0;
      // For a class already in the schema the existing entry comes back, so a second reference can
      // still change its storage manager and policies below.
      ClassList* entry = ozmiAddClassList(&schema->classes, cls, &added);
      if (entry == nullptr) {
        ozmTrace("\n   Internal Error: adding new class list node.");
        ++failures;
        return;
      }
      const bool existing = added == ozmStALREADY_EXISTS;
      ForEach(t, ref, BNFK_storageManagerRef, [&](bnfObject* smRef) {
        const char* smName = FormName(t, smRef);
        StorMgrTable* sm = ozmiFindStorMgr(master, smName);
        if (sm == nullptr) {
          ozmTrace("\n   Error: Referenced storage manager \"%s\" not defined in master db",
                   smName ? smName : "");
          ++failures;
          return;
        }
        // A manager of kind NONE leaves the entry as it was, including a manager set by an earlier
        // reference, and its policies are not read.
        if (sm->kind == ozmSmNONE) return;
        if (existing && entry->storMgr != sm && DbRead1())
          ozmTrace("\n   Note: Redefining storage manager reference to \"%s\".", sm->name);
        // The last reference decides the manager, while policies add up over the references to the
        // same class.
        entry->storMgr = sm;
        if (bnfObject* policies = Child(t, smRef, BNFK_policies)) {
          entry->policy |= ozmiDefPolicies(t, policies);
          if (existing && DbRead12())
            ozmTrace("\n   Note: Resetting storage manager policies to: %ld",
                     static_cast<long>(entry->policy));
        }
      });
    });
    failures += ozmiDefProperties(t, def, &schema->props);
  });
  return result != 0 ? result : failures;
}

int ozmiDefStorMgrs(bnfObjTable* t, bnfObject* table, MasterTable* master) {
  int failures = 0;
  int result = 0;
  ForEach(t, table, BNFK_storageManagerDef, [&](bnfObject* def) {
    if (result != 0) return;
    bnfObject* first = bnfFirstChild(t, def, nullptr, nullptr);
    const char* name = IdentOf(t, first);
    // The kind is the sibling directly after the name. Anything else in that place leaves -1, and
    // the definition is refused below.
    int kindWord = -1;
    if (first != nullptr) {
      int keyword = -1;
      bnfObject* next = bnfNextSibling(t, first, &keyword, nullptr);
      kindWord = next != nullptr ? LiteralOf(t, next) : -1;
    }
    const int kind = ValueOf(kStorMgrKinds, kindWord, -1);
    // The name is tested together with the kind, and either fault ends the pass with -1; later
    // storage managers are not defined.
    if (name == nullptr || kind < 0) {
      ozmTrace("\n   Error: Invalid storage manager data: %s", name ? name : "");
      result = -1;
      return;
    }
    if (DbRead1()) ozmTrace("\n   Processing storage manager: %s.", name);
    int status = 0;
    StorMgrTable* sm = ozmiNewStorMgr(master, name, kind, &status);
    if (sm == nullptr) {
      ozmTrace("\n   Internal Error: adding new storage manager node \"%s\".", name);
      result = -2;
      return;
    }
    const bool redefined = status == ozmStALREADY_EXISTS;
    if (redefined) {
      if (DbRead1()) ozmTrace("\n   Note: Redefining existing storage manager.");
      // The kind of an existing manager stays as first defined. The warning adds no failure, and
      // policies, version depth and properties of the new definition are still taken.
      if (sm->kind != kind)
        ozmTrace("\n   Warning: Attempt to redefine storage manager type (%d) in storage "
                 "manager \"%s\". Ignoring.",
                 kind, sm->name);
    }
    if (bnfObject* policies = Child(t, def, BNFK_policies)) {
      sm->policy |= ozmiDefPolicies(t, policies);
      if (redefined && DbRead12())
        ozmTrace("\n   Note: Resetting policies to: %ld.", static_cast<long>(sm->policy));
    }
    if (bnfObject* depth = Child(t, def, BNFK_versionDepth)) {
      int32_t value = 0;
      if (bnfChildInteger(t, depth, &value) == 0) {
        // Replaces the old depth, while the policies above are added to the old ones. An integer
        // that cannot be read leaves the depth unchanged.
        sm->versionDepth = value;
        if (redefined && DbRead12()) ozmTrace("\n   Note: Resetting version depth to: %d.", value);
      }
    }
    failures += ozmiDefProperties(t, def, &sm->props);
  });
  return result != 0 ? result : failures;
}

int ozmiDefDatabases(bnfObjTable* t, bnfObject* table, MasterTable* master) {
  int failures = 0;
  int result = 0;
  ForEach(t, table, BNFK_databaseDef, [&](bnfObject* def) {
    if (result != 0) return;
    const char* name = FormName(t, def);
    if (DbRead1()) ozmTrace("\n   Processing database: %s.", name ? name : "");
    int status = 0;
    DatabaseTable* db = name != nullptr ? ozmiNewDatabase(master, name, &status) : nullptr;
    if (db == nullptr) {
      ozmTrace("\n   Internal Error: adding new database node: %s", name ? name : "");
      result = -2;
      return;
    }
    const bool redefined = status == ozmStALREADY_EXISTS;
    if (redefined && DbRead1()) ozmTrace("\n   Note: Redefining existing database.");
    // The reference is optional. An unknown schema counts as a failure and the other fields are
    // still read; a different schema for a database that already has one ends the pass with -3.
    // Naming the same schema again, or giving one to a database that had none, is accepted.
    if (bnfObject* ref = Child(t, def, BNFK_schemaRef)) {
      const char* schemaName = FormName(t, ref);
      SchemaTable* schema = ozmiFindSchema(master, schemaName);
      if (schema == nullptr) {
        ozmTrace("\n   Error: Referenced schema \"%s\" not defined in master db",
                 schemaName ? schemaName : "");
        ++failures;
      } else if (redefined && db->schema != nullptr && db->schema != schema) {
        ozmTrace("\n   Error: Attempt to redefine schema for database \"%s\".", db->name);
        result = -3;
        return;
      } else {
        db->schema = schema;
      }
    }
    if (bnfObject* flags = Child(t, def, BNFK_flags)) {
      ForChildren(t, flags, [&](bnfObject* c, int) {
        const int word = LiteralOf(t, c);
        // These two words are the ones a database understands; others are ignored. NOLOCK may be
        // added by a redefinition, but HIDDEN counts just in the first definition.
        if (word == BNFK_ozmFlagNOLOCK) db->flags |= ozmFlagNOLOCK;
        if (word == BNFK_ozmFlagHIDDEN && !redefined) db->flags |= ozmFlagHIDDEN;
      });
    }
    // Replaces the earlier mode when the form is present; an unknown word gives 0.
    if (bnfObject* mode = Child(t, def, BNFK_lockMode))
      db->lockMode = ValueOf(kLockModes, FirstLiteral(t, mode));
    if (bnfObject* mode = Child(t, def, BNFK_sortMode)) {
      // Collected in a local variable and then assigned, so a redefinition replaces the whole set
      // of sort words instead of adding to it. Without the form the old mode stays.
      int sort = 0;
      ForChildren(t, mode, [&](bnfObject* c, int) { sort |= ValueOf(kSortModes, LiteralOf(t, c)); });
      db->sortMode = sort;
    }
    failures += ozmiDefProperties(t, def, &db->props);
  });
  return result != 0 ? result : failures;
}

// ---- The file ----

bool ozmiFindMasterFile(const char* name, std::string& path) {
  if (name == nullptr || *name == '\0') return false;
  char out[ZV_PATH_MAX];
  // Tried in order: the name resolved as a file, then the search of zvFdirFind, and last the two
  // folders. The first hit wins, even if it then turns out not to be a regular file.
  if (zvFileResolve(name, 3, out) == 0 && out[0] != '\0') {
    path = out;
  } else if (zvFdirFind(name, 3, out) == 0 && out[0] != '\0') {
    path = out;
  } else {
    // These results skip the file test at the end because InFolder has already made it.
    return InFolder(os::GetEnv("ZRB_HOME"), name, path) ||
           InFolder(install::DataDir(), name, path);
  }
  // A device or pipe named by an external would never end.
  return os::IsFile(path);
}

// Result and status must be read together. Null means nothing was defined: no file, a parse error
// or a malformed head. A non-null master may still come with a failure, and then holds the
// definitions that worked, since nothing is undone.
MasterTable* ozmiReadAsciiMaster(const char* fileName, int facId, const char* facVersion,
                                 int appData, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmStFAILURE;
  if (fileName == nullptr) return nullptr;

  std::string path;
  if (!ozmiFindMasterFile(fileName, path)) {
    ozmTrace("\nError: ascii database file \"%s\" not found.\n", fileName);
    return nullptr;
  }
  bnfObjTable* t = bnfNewObjTable(&bnfGrammar);
  if (t == nullptr) return nullptr;
  // From here on each return releases the parse tree. A nested read of an external makes a context
  // of its own, so this tree stays valid while externals are processed.
  ContextGuard guard{t};
  if (TraceAbove1()) ozmTrace("\nParsing ascii database file: %s...", path.c_str());
  if (!Parse(t, path)) return nullptr;

  int rootKeyword = -1;
  bnfObject* root = bnfRoot(t, &rootKeyword);
  // A wrong root, a missing name or a missing field each turn the next step into null, so one test
  // of item at the end covers the whole head.
  bnfObject* nameItem = root != nullptr && rootKeyword == BNFK_masterDatabase
                            ? bnfFirstChild(t, root, nullptr, nullptr)
                            : nullptr;
  const char* name = IdentOf(t, nameItem);
  const char* versionText = nullptr;
  const char* secondText = nullptr;
  int32_t fileVersion = 0;
  // The head is read by position: name, version text, a second string, the file version. The
  // second string is required but serves just as a step to the number behind it.
  bnfObject* item = name != nullptr ? bnfNextString(t, nameItem, &versionText) : nullptr;
  item = item != nullptr ? bnfNextString(t, item, &secondText) : nullptr;
  item = item != nullptr ? bnfNextInteger(t, item, &fileVersion) : nullptr;
  if (item == nullptr) {
    ozmTrace("\nInternal error processing master database.\n");
    return nullptr;
  }

  int found = 0;
  MasterTable* master = ozmiNewMaster(name, &found);
  if (master == nullptr) {
    ozmTrace("\nInternal error processing master database.\n");
    return nullptr;
  }
  // Definitions are merged into a master that exists already, which keeps its own appData; the
  // argument is used for a new one alone.
  if (found == ozmStALREADY_EXISTS) {
    if (DbRead1()) ozmTrace("\n   Note: Redefining existing master database.");
  } else {
    master->appData = appData;
    if (DbRead1()) ozmTrace("\n   Defining master database: %s", name);
  }
  ozmiNewUserInfo(master, facId, facVersion, fileName);

  // The file may list several versions in one text; it is enough that the current one occurs
  // somewhere in it. A mismatch is a warning and the read goes on.
  if (std::strstr(versionText, ozmCurrentVersion()) == nullptr) {
    ozmTrace("\nWarning: This version of the ascii database definition file reader");
    ozmTrace("\n   requires a database definition file compatible with version \"%s\"",
             ozmCurrentVersion());
    ozmTrace("\n   of Hexlane. The file being read: \"%s\"", fileName);
    ozmTrace("\n   contains the following version(s): \"%s\".", versionText);
    ozmTrace("\n   To eliminate this warning you must update the database");
    ozmTrace("\n   file accordingly.\n");
  }
  // Stores the version of the running reader, not the one in the file; the file's own text goes
  // into its file record below.
  ozmi::SetText(&master->version, ozmCurrentVersion());

  // Null is taken to mean that this master has the file already. The caller then gets the master
  // as it stands, and ozmConvertDefinitionFile accepts that status as well as success.
  if (ozmiNewFileSpec(master, fileName, versionText, fileVersion, FileTime(path.c_str())) ==
      nullptr) {
    *status = ozmStALREADY_OPEN;
    return master;
  }

  // Externals first: what they define is there for this file's references.
  bool externalsFailed = false;
  // An external goes into the master that its own head names, not into this one by force. Its
  // definitions help the references below just when both files name the same master.
  ForEach(t, root, BNFK_external, [&](bnfObject* external) {
    if (externalsFailed) return;
    if (DbRead1()) ozmTrace("\nProcessing External: %s...", fileName);
    const char* externalName = QuotedFirst(t, external);
    // The outermost file reads its externals at depth 0, so 32 levels may follow it; a file at the
    // 32nd level that names a further external is refused here.
    if (externalDepth >= kMaxExternalDepth) {
      ozmTrace("\nError: externals nested too deeply in \"%s\".\n", fileName);
      externalsFailed = true;
      return;
    }
    ++externalDepth;
    // The nested read writes through the same status pointer, so the value left there is that of
    // the last external. It must be set anew after the passes, and the returned master is not
    // needed here.
    ozmiReadAsciiMaster(externalName, facId, facVersion, appData, status);
    --externalDepth;
    if (*status != ozmStSUCCESS) externalsFailed = true;
  });
  // Stops before the passes, so that missing externals do not bring a trail of errors about
  // undefined references.
  if (externalsFailed) {
    *status = ozmStFAILURE;
    return master;
  }

  const char* file = fileName;
  int failures = 0;
  // Symbol tables are visited one by one because a file may hold several, one per platform. The
  // other tables are fetched with Child and used once each, the class table twice.
  ForEach(t, root, BNFK_symbolTable, [&](bnfObject* table) {
    failures += RunPass(t, table, master, file, "\n%s: Processing Symbol Table...", ozmiDefSymbols);
  });
  // Kept in a variable because the class families at the end need the same table again.
  bnfObject* classTable = Child(t, root, BNFK_classTable);
  if (classTable != nullptr)
    failures += RunPass(t, classTable, master, file, "\n%s: Processing Class Table...",
                        ozmiDefClasses);
  // Needs the classes in the master, since schemas refer to them by name.
  if (bnfObject* table = Child(t, root, BNFK_schemaTable))
    failures += RunPass(t, table, master, file, "\n%s: Processing Schema Table...", ozmiDefSchemas);
  if (bnfObject* table = Child(t, root, BNFK_storageManagerTable))
    failures += RunPass(t, table, master, file, "\n%s: Processing Storage Manager Table...",
                        ozmiDefStorMgrs);
  // Comes after the schemas, so that a database can name a schema of this same file.
  if (bnfObject* table = Child(t, root, BNFK_databaseTable))
    failures += RunPass(t, table, master, file, "\n%s: Processing Database Table...",
                        ozmiDefDatabases);
  if (classTable != nullptr)
    failures += RunPass(t, classTable, master, file, "\n%s: Processing Class Families...",
                        ozmiDefClassFamilies);

  // The properties of the master itself. This adds a plain count, not a 0 or 1 as RunPass does; it
  // cannot be negative, so it cannot hide an earlier failure.
  failures += ozmiDefProperties(t, root, &master->props);
  *status = failures == 0 ? ozmStSUCCESS : ozmStFAILURE;
  return master;
}
