// Flag words, modes, lock tests and type codes as texts and back.
#include "storage/core/flag_words.h"

#include <cstring>
#include <string>

#include "storage/core/records.h"

namespace {

// Turns flag words, open modes, lock tests and type codes into text, and parses all but the modes
// back. Flag words go through FlagText and FlagsFromText, which share one table per kind of word,
// so writing and reading use the same spellings. Modes and lock tests are built up name by name
// with Join. The order of a table is the order of the names in the output. The flag, mode and
// lock-test writers each refill a static string of their own, so a second call to the same writer
// overwrites the text the first one returned.
struct Name {
  uint32_t bits;
  const char* text;
};

// Object flag names in bit order; ozmFlagEXISTS is written after WQEXISTS.
const Name kObjectNames[] = {
    {ozmFlagMETADATA, "ozmFlagMETADATA"},     {ozmFlagHIDDEN, "ozmFlagHIDDEN"},
    {ozmFlagNOLOCK, "ozmFlagNOLOCK"},         {ozmFlagCREATE_ERR, "ozmFlagCREATE_ERR"},
    {ozmFlagRESERVED4, "ozmFlagRESERVED4"},   {ozmFlagRESERVED3, "ozmFlagRESERVED3"},
    {ozmFlagRESERVED2, "ozmFlagRESERVED2"},   {ozmFlagRESERVED1, "ozmFlagRESERVED1"},
    {ozmiFlagNOCLOSE, "ozmiFlagNOCLOSE"},     {ozmiFlagLISTOBJ, "ozmiFlagLISTOBJ"},
    {ozmFlagEQUAL, "ozmFlagEQUAL"},           {ozmFlagLIST1, "ozmFlagLIST1"},
    {ozmFlagLIST2, "ozmFlagLIST2"},           {ozmFlagNEWER1, "ozmFlagNEWER1"},
    {ozmFlagNEWER2, "ozmFlagNEWER2"},         {ozmFlagDIFF, "ozmFlagDIFF"},
    {ozmFlagPUSHED, "ozmFlagPUSHED"},         {ozmFlagUNUSEDO13, "ozmFlagUNUSEDO13"},
    {ozmFlagCACHE_DIR, "ozmFlagCACHE_DIR"},   {ozmFlagUNUSEDO11, "ozmFlagUNUSEDO11"},
    {ozmFlagFROZEN, "ozmFlagFROZEN"},         {ozmFlagDIRTY, "ozmFlagDIRTY"},
    {ozmiFlagREADMETA, "ozmiFlagREADMETA"},   {ozmiFlagFREE_ME, "ozmiFlagFREE_ME"},
    {ozmFlagVISITED, "ozmFlagVISITED"},       {ozmFlagCUROBJ, "ozmFlagCUROBJ"},
    {ozmiFlagMEGA_INDEX, "ozmiFlagMEGA_INDEX"}, {ozmFlagUNUSEDO21, "ozmFlagUNUSEDO21"},
    {ozmFlagSMEXISTS, "ozmFlagSMEXISTS"},     {ozmFlagWQEXISTS, "ozmFlagWQEXISTS"},
    {ozmFlagEXISTS, "ozmFlagEXISTS"},         {ozmFlagDEFVER, "ozmFlagDEFVER"},
    {ozmFlagCURVER, "ozmFlagCURVER"},
};

// Class flag names in bit order; 0x800000 has none.
const Name kClassNames[] = {
    {ozmFlagMETADATA, "ozmFlagMETADATA"},
    {ozmFlagHIDDEN, "ozmFlagHIDDEN"},
    {ozmFlagNOLOCK, "ozmFlagNOLOCK"},
    {ozmFlagCREATE_ERR, "ozmFlagCREATE_ERR"},
    {ozmFlagRESERVED4, "ozmFlagRESERVED4"},
    {ozmFlagRESERVED3, "ozmFlagRESERVED3"},
    {ozmFlagRESERVED2, "ozmFlagRESERVED2"},
    {ozmFlagRESERVED1, "ozmFlagRESERVED1"},
    {ozmFlagRELNAME, "ozmFlagRELNAME"},
    {ozmFlagNUMMOD, "ozmFlagNUMMOD"},
    {ozmFlagNOCASE, "ozmFlagNOCASE"},
    {ozmFlagDNCASE, "ozmFlagDNCASE"},
    {ozmFlagUPCASE, "ozmFlagUPCASE"},
    {ozmFlagEXCL_NAME, "ozmFlagEXCL_NAME"},
    {ozmFlagEXCL_PATH, "ozmFlagEXCL_PATH"},
    {ozmFlagMULTI_INI, "ozmFlagMULTI_INI"},
    {ozmFlagMEGAFILE, "ozmFlagMEGAFILE"},
    {ozmFlagCLASS_META, "ozmFlagCLASS_META"},
    {ozmFlagDEFER_META, "ozmFlagDEFER_META"},
    {ozmiFlagPROTECTED, "ozmiFlagPROTECTED"},
    {ozmFlagIGNORE_DEFAULT, "ozmFlagIGNORE_DEFAULT"},
    {ozmFlagUPDATE_META, "ozmFlagUPDATE_META"},
    {ozmFlagNO_META_LOCK, "ozmFlagNO_META_LOCK"},
    {ozmFlagCREATE_FIR, "ozmFlagCREATE_FIR"},
    {ozmFlagCREATE_VIEW_DIR, "ozmFlagCREATE_VIEW_DIR"},
    {ozmFlagFENMARK_INI, "ozmFlagFENMARK_INI"},
    {ozmFlagFENMARK_NAME, "ozmFlagFENMARK_NAME"},
    {ozmFlagARCH_NONE, "ozmFlagARCH_NONE"},
    {ozmFlagARCH_REF, "ozmFlagARCH_REF"},
    {ozmFlagARCH_ALL, "ozmFlagARCH_ALL"},
    {ozmFlagUNUSED41, "ozmFlagUNUSED41"},
};

// Names of a word: a name is listed when any of its bits is set (only
// ozmFlagEXISTS has two).
template <size_t N>
const char* FlagText(uint32_t flags, const Name (&names)[N], std::string& out) {
  out.clear();
  if (flags == 0) return out.assign("ozmFlagNONE").c_str();
  for (const Name& n : names) {
    // One shared bit is enough here, unlike in Has. A word holding only ozmFlagWQEXISTS comes out
    // as "ozmFlagWQEXISTS | ozmFlagEXISTS", and reading that text back sets both existence bits.
    if ((flags & n.bits) == 0) continue;
    if (!out.empty()) out += " | ";
    out += n.text;
  }
  // A non-zero word whose set bits have no name gives an empty text, not ozmFlagNONE; the class
  // word 0x800000 alone is such a case.
  return out.c_str();
}

// The bar counts as a separator, so the " | " written by FlagText is skipped like blanks and never
// forms a word.
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\b' || c == '\r' || c == '\n' || c == '\v' || c == '|';
}

// Cuts the text into words and ORs in the bits of each match, so order and repeats make no
// difference; case does. ozmFlagNONE has no table entry and adds nothing, so on its own it reads
// back as 0.
template <size_t N>
uint32_t FlagsFromText(const char* text, const Name (&names)[N]) {
  uint32_t flags = 0;
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p != '\0') {
    while (*p != '\0' && IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !IsSeparator(*p)) ++p;
    const size_t length = static_cast<size_t>(p - start);
    // Reached only after trailing separators: p already stands on the terminator, so the outer
    // loop ends.
    if (length == 0) continue;
    // The word is not terminated in place, and strncmp alone would accept the beginning of a name:
    // "ozmFlagEX" would match ozmFlagEXISTS. Comparing the lengths first rules that out.
    for (const Name& n : names)
      if (std::strlen(n.text) == length && std::strncmp(n.text, start, length) == 0)
        flags |= n.bits;
  }
  return flags;
}

// Mode names after the first one, in the order the text lists them.
const Name kModeNames[] = {
    {ozmModeAPPEND, "APPEND"},   {ozmModeEXCL, "EXCL"},
    {ozmModeRAW, "RAW"},         {ozmModeBINARY, "BINARY"},
    {ozmModeLEVEL1, "LEVEL1"},   {ozmModeDUFSB, "DUFSB"},
    {ozmModeUNLOCK, "UNLOCK"},   {ozmModeLOCK, "LOCK"},
    {ozmModeKEEP_FPTR, "KEEP_FPTR"}, {ozmModeNO_FPTR, "NO_FPTR"},
    {ozmModeREAD_PROT, "READ_PROT"}, {ozmModeWRITE_PROT, "WRITE_PROT"},
    {0x400u, "UNUSED2"},         {ozmModeCREATE_ERR, "CREATE_ERR"},
    {0x100000u, "smWQONLY"},     {0x200000u, "smSMONLY"},
    {0x400000u, "smSMPREF"},     {0x800000u, "smNEWEST"},
    {0x1000000u, "smQUERY"},     {0x2000000u, "smNOOVER"},
    {0x4000000u, "smNOCOPY"},    {0x8000000u, "smDELETE"},
    {0x10000000u, "smAUTOMATIC"}, {0x20000000u, "smMANUAL"},
    {0x40000000u, "smCUR_VER"},  {0x80000000u, "smIGNORE"},
};

const Name kLockTestNames[] = {
    {ozmLockTestUSERID, "USERID"}, {ozmLockTestPID, "PID"},       {ozmLockTestHOSTNAME, "HOSTNAME"},
    {ozmLockTestFACID, "FACID"},   {ozmLockTestFACVER, "FACVER"},
};

// Leaves out the plus before the first name, so the caller has to start from a cleared string.
void Join(std::string& out, const char* name) {
  if (!out.empty()) out += '+';
  out += name;
}

// All the bits asked for must be set, so a name that covers a pair is not listed for half of it.
bool Has(uint32_t word, uint32_t bits) { return (word & bits) == bits; }

}  // namespace

const char* ozmObjFlagText(uint32_t flags) {
  static std::string text;
  return FlagText(flags, kObjectNames, text);
}

const char* ozmClassFlagText(uint32_t flags) {
  static std::string text;
  return FlagText(flags, kClassNames, text);
}

uint32_t ozmObjFlagsFromText(const char* text) { return FlagsFromText(text, kObjectNames); }

uint32_t ozmClassFlagsFromText(const char* text) { return FlagsFromText(text, kClassNames); }

const char* ozmModeText(uint32_t mode) {
  static std::string text;
  text.clear();
  if (mode == 0) return text.assign("NONE").c_str();
  // The three-bit case is tested first because the READ_WRITE branch does not write CREATE; in the
  // other order that name could get lost.
  if (Has(mode, ozmModeREAD | ozmModeWRITE | ozmModeCREATE)) {
    Join(text, "RW_CREATE");
  } else if (Has(mode, ozmModeREAD_WRITE)) {
    Join(text, "READ_WRITE");
  } else {
    if (mode & ozmModeREAD) Join(text, "READ");
    if (mode & ozmModeWRITE) Join(text, "WRITE");
    if (mode & ozmModeCREATE) Join(text, "CREATE");
  }
  // Tested independently of the access names above, so 0x300000 gives "smWQONLY+smSMONLY". Bits
  // without a name leave no trace in the text.
  for (const Name& n : kModeNames)
    if (Has(mode, n.bits)) Join(text, n.text);
  return text.c_str();
}

const char* ozmLockTestText(int test) {
  static std::string text;
  text.clear();
  if (test == ozmLockTestDEFAULT) return text.assign("DEFAULT").c_str();
  // Only the exact value counts as ALL. With a further bit set, as in 63, the five names are
  // listed instead.
  if (test == ozmLockTestALL) return text.assign("ALL").c_str();
  for (const Name& n : kLockTestNames)
    if (static_cast<uint32_t>(test) & n.bits) Join(text, n.text);
  return text.c_str();
}

int ozmLockTestFromText(const char* text) {
  // Tested before ALL, so a text containing both words gives the default. A null text counts as
  // the default too.
  if (text == nullptr || std::strstr(text, "DEFAULT") != nullptr) return ozmLockTestDEFAULT;
  if (std::strstr(text, "ALL") != nullptr) return ozmLockTestALL;
  int test = 0;
  // Names are searched as substrings, so any delimiter will do, the plus of ozmLockTestText
  // included. A text with no known name gives 0, the same as DEFAULT.
  for (const Name& n : kLockTestNames)
    if (std::strstr(text, n.text) != nullptr) test |= static_cast<int>(n.bits);
  return test;
}

// Returns literals rather than a shared buffer, so earlier results stay valid after further calls.
const char* ozmTypeText(int type) {
  switch (type) {
    case ozmTypeCOMPOSITE: return "ozmTypeCOMPOSITE";
    case ozmTypePRIMITIVE: return "ozmTypePRIMITIVE";
    default: return "ozmTypeUNKNOWN";
  }
}

const char* ozmPhysTypeText(int type) {
  switch (type) {
    case ozmPhysTypeDIR: return "ozmPhysTypeDIR";
    case ozmPhysTypeFILE: return "ozmPhysTypeFILE";
    case ozmPhysTypeMEGA: return "ozmPhysTypeMEGA";
    case ozmPhysTypePSEUDO: return "ozmPhysTypePSEUDO";
    default: return "ozmTypeUNKNOWN";
  }
}

int ozmTypeFromText(const char* text) {
  // Tries each code through ozmTypeText, so the spellings exist only once. A new type needs a case
  // there and a code within these bounds to be found here.
  for (int type = ozmTypeCOMPOSITE; type <= ozmTypePRIMITIVE; ++type)
    if (text != nullptr && std::strcmp(text, ozmTypeText(type)) == 0) return type;
  return 0;
}

int ozmPhysTypeFromText(const char* text) {
  // The codes between the bounds must have no gaps: a gap would be spelled "ozmTypeUNKNOWN", and
  // that text would then return the gap's code instead of 0.
  for (int type = ozmPhysTypeDIR; type <= ozmPhysTypePSEUDO; ++type)
    if (text != nullptr && std::strcmp(text, ozmPhysTypeText(type)) == 0) return type;
  return 0;
}
