// Records of the object-storage manager and the words they carry: masters with
// their databases, schemas, classes and storage managers; objects (the file and
// directory ids of the flat interface); the small records hanging off them;
// type codes, flag words, modes and the status codes with their texts.
//
// Every record comes from kzMemAlloc under its record name as tag; every text
// in it is its own q_alloc_string copy. Records that carry a type code are
// entered in the handle registry (storage/core/handles.h) while they live, so a
// handle check never reads a pointer that is not a live record.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "runtime/export.h"
#include "storage/core/open_modes.h"

typedef struct Property Property;
typedef struct MasterTable MasterTable;
typedef struct DatabaseTable DatabaseTable;
typedef struct SchemaTable SchemaTable;
typedef struct ClassTable ClassTable;
typedef struct ClassList ClassList;
typedef struct StorMgrTable StorMgrTable;
typedef struct Relation Relation;
typedef struct View View;
typedef struct SrchPath SrchPath;
typedef struct ozmiObject ozmiObject;
typedef struct FileId FileId;
typedef struct SmData SmData;
typedef struct ObjRel ObjRel;
typedef struct ObjList ObjList;
typedef struct Filter Filter;
typedef struct SymbolTable SymbolTable;
typedef struct FileSpec FileSpec;
typedef struct UserInfo UserInfo;
typedef struct ClassProc ClassProc;
typedef struct kzHashTable kzHashTable;
typedef struct ozmiChildIndex ozmiChildIndex;
typedef struct ozmiChildNode ozmiChildNode;
typedef struct ozmiViewIndex ozmiViewIndex;

// ---- Type codes: the first word of most records ----
// Search paths and relation instances share 8; the registry keeps them apart.
enum {
  ozmiTypeMASTER = 1,
  ozmiTypeDATABASE = 2,
  ozmiTypeSCHEMA = 3,
  ozmiTypeOBJECT = 4,
  ozmiTypeCLASS = 5,
  ozmiTypeCLASSLIST = 6,
  ozmiTypeVIEW = 7,
  ozmiTypeSRCHPATH = 8,
  ozmiTypeOBJREL = 8,
  ozmiTypeRELATION = 9,
  ozmiTypePROPERTY = 11,
  ozmiTypeFREED = 12,  // an object's code while it is being released
  ozmiTypeANY = 14,    // in a handle check: any record of codes 1 to 13
};

// ---- Status codes (texts in ozmStatusText) ----
enum {
  ozmStSUCCESS = 0,
  ozmStINTERNAL = 1,
  ozmStBAD_PARAM = 2,
  ozmStNOT_EXIST = 4,
  ozmStEXISTS = 5,
  ozmStNO_ACCESS = 7,
  ozmStFAILURE = 12,
  ozmStNO_OBJECT = 13,  // "Object does not exist", as the object routines answer
  ozmStALREADY_EXISTS = 14,
  ozmStFILE_OPEN = 15,
  ozmStNOT_PRIMITIVE = 16,
  ozmStNOT_LOCKED = 17,
  ozmStLOCKED = 18,
  ozmStLOCK_ERROR = 19,
  ozmStINIT = 20,
  ozmStTABLE_FULL = 21,
  ozmStNOT_OPEN = 22,
  ozmStDELETE = 23,
  ozmStBAD_MODE = 24,
  ozmStSEARCH_PATH = 25,
  ozmStDUP_PATH = 27,
  ozmStMEGA_SEEK = 28,
  ozmStPATH_FORMAT = 29,
  ozmStPATH_DEFAULT = 30,
  ozmStDUP_PRIMARY = 31,
  ozmStDIR_TYPE = 32,
  ozmStNOT_COMPOSITE = 33,
  ozmStNO_COPY = 34,
  ozmStSAME_OBJECT = 35,
  ozmStBAD_DEST = 36,
  ozmStBAD_LIBNAME = 37,
  ozmStCREATE = 38,
  ozmStBAD_SOURCE = 39,
  ozmStBAD_PROJECT = 40,
  ozmStBAD_PROJECT_ID = 41,
  ozmStBAD_REF = 42,
  ozmStREF_TOO_LARGE = 43,
  ozmStNULL_REF = 44,
  ozmStBAD_NAME = 45,
  ozmStBAD_VERSION = 46,
  ozmStBAD_MODIFIER = 47,
  ozmStPARENTHESES = 48,
  ozmStBAD_CLASS = 49,
  ozmStNO_SCHEMA = 50,
  ozmStNO_MEMORY = 51,
  ozmStDEST_OPEN = 52,
  ozmStALREADY_OPEN = 53,
  ozmStSYSTEM_OBJECT = 54,
  ozmStUSER_DATA = 55,
  ozmStPARENT_NOT_OPEN = 56,
  ozmStNO_PRIMARY = 57,
  ozmStLIBS_NOT_OPENED = 58,
  ozmStTEST_PREPARE = 60,
  ozmStTEST_CHECK = 61,
  ozmStBAD_LIBRARY_ID = 63,
  ozmStEMPTY_PROJECTS = 64,
  ozmStDISK_FULL = 65,
  ozmStBAD_VIEW = 66,
  ozmStMETA_DATA = 67,
  ozmStNAME_NOT_UNIQUE = 68,
  ozmStPATH_NOT_UNIQUE = 69,
  ozmStALREADY_INIT = 70,
  ozmStNO_INI = 71,
  ozmStBAD_STORMGR = 72,
  ozmStBAD_VERSION_NUMBER = 73,
  ozmStBAD_HANDLE = 74,
  ozmStLOCK_OPEN = 75,
  ozmStBAD_DATABASE = 76,
  ozmStNO_CFG = 77,
  ozmStSAVE_NOT_REQUIRED = 78,
  ozmStBAD_SEARCH_PATH = 79,
  ozmStNAME_TOO_LONG = 80,
  ozmStEXT_TOO_LONG = 81,
  ozmStLIST_NAME = 82,
  ozmStLIST_VERSION = 83,
  ozmStSTORMGR = 84,
  ozmStLOCKED_BY_THIS = 85,
  ozmStCHECKOUT_CANCELED = 100,
  ozmStNOT_CHECKED_OUT = 101,
  ozmStDM = 102,
  ozmStDM_PROP_SET = 103,
  ozmStDM_PROP_FIND = 104,
  ozmStBAD_WORKSPACE = 105,
  ozmStCHECKED_OUT = 106,
  ozmStLAST = 107,
};
#define OZM_STATUS_COUNT 108

// ---- Object flag word (ozmiObject.flags) ----
#define ozmFlagNONE 0x0u
#define ozmFlagMETADATA 0x1u
#define ozmFlagHIDDEN 0x2u
#define ozmFlagNOLOCK 0x4u
#define ozmFlagCREATE_ERR 0x8u
#define ozmFlagRESERVED4 0x10u
#define ozmFlagRESERVED3 0x20u
#define ozmFlagRESERVED2 0x40u
#define ozmFlagRESERVED1 0x80u
#define ozmiFlagNOCLOSE 0x100u
#define ozmiFlagLISTOBJ 0x200u
#define ozmFlagEQUAL 0x400u
#define ozmFlagLIST1 0x800u
#define ozmFlagLIST2 0x1000u
#define ozmFlagNEWER1 0x2000u
#define ozmFlagNEWER2 0x4000u
#define ozmFlagDIFF 0x8000u
#define ozmFlagPUSHED 0x10000u
#define ozmFlagUNUSEDO13 0x20000u
#define ozmFlagCACHE_DIR 0x40000u
#define ozmFlagUNUSEDO11 0x80000u
#define ozmFlagFROZEN 0x100000u
#define ozmFlagDIRTY 0x200000u
#define ozmiFlagREADMETA 0x400000u
#define ozmiFlagFREE_ME 0x800000u
#define ozmFlagVISITED 0x1000000u
#define ozmFlagCUROBJ 0x2000000u
#define ozmiFlagMEGA_INDEX 0x4000000u
#define ozmFlagUNUSEDO21 0x8000000u
#define ozmFlagSMEXISTS 0x10000000u
#define ozmFlagWQEXISTS 0x20000000u
#define ozmFlagEXISTS 0x30000000u
#define ozmFlagDEFVER 0x40000000u
#define ozmFlagCURVER 0x80000000u
// The flags that ozmSetObjFlag and ozmClearObjFlag accept: HIDDEN, NOLOCK,
// EQUAL, LIST1, LIST2, NEWER1, NEWER2, DIFF, PUSHED, FROZEN, DIRTY, VISITED.
#define ozmiSETTABLE_FLAGS 0x131FC06u
// Class flags copied into a new object.
#define ozmiCLASS_COPIED_FLAGS 0xFu

// ---- Class flag word (ClassTable.flags); bits 0x1 to 0x80 as above ----
#define ozmFlagRELNAME 0x100u
#define ozmFlagNUMMOD 0x200u
#define ozmFlagNOCASE 0x400u
#define ozmFlagDNCASE 0x800u
#define ozmFlagUPCASE 0x1000u
#define ozmFlagEXCL_NAME 0x2000u
#define ozmFlagEXCL_PATH 0x4000u
#define ozmFlagMULTI_INI 0x8000u
#define ozmFlagMEGAFILE 0x10000u
#define ozmFlagCLASS_META 0x20000u
#define ozmFlagDEFER_META 0x40000u
#define ozmiFlagPROTECTED 0x80000u
#define ozmFlagIGNORE_DEFAULT 0x100000u
#define ozmFlagUPDATE_META 0x200000u
#define ozmFlagNO_META_LOCK 0x400000u
#define ozmFlagCREATE_FIR 0x1000000u
#define ozmFlagCREATE_VIEW_DIR 0x2000000u
#define ozmFlagFENMARK_INI 0x4000000u
#define ozmFlagFENMARK_NAME 0x8000000u
#define ozmFlagARCH_NONE 0x10000000u
#define ozmFlagARCH_REF 0x20000000u
#define ozmFlagARCH_ALL 0x40000000u
#define ozmFlagUNUSED41 0x80000000u
// The case rule of a class's names, as a case mode of ozmMatch.
#define ozmiCASE_BITS (ozmFlagNOCASE | ozmFlagDNCASE | ozmFlagUPCASE)

// The open-mode word (ozmiObject.openMode, mode arguments): ozmMode* of
// storage/core/open_modes.h.

// ---- Lock-test word (which owner fields a lock test compares) ----
#define ozmLockTestDEFAULT 0
#define ozmLockTestUSERID 1
#define ozmLockTestPID 2
#define ozmLockTestHOSTNAME 4
#define ozmLockTestFACID 8
#define ozmLockTestFACVER 16
#define ozmLockTestALL 31

// ---- Small codes ----
// Physical type of a class or object.
enum { ozmPhysTypeNULL = 0, ozmPhysTypeDIR = 1, ozmPhysTypeFILE = 2, ozmPhysTypeMEGA = 3,
       ozmPhysTypePSEUDO = 4 };
// Object type of a class.
enum { ozmTypeNULL = 0, ozmTypeCOMPOSITE = 1, ozmTypePRIMITIVE = 2 };
// Object state.
enum { ozmStateOPEN = 0, ozmStateNOTOPEN = 1, ozmStateLOCKXFER = 2, ozmStateNEW = 3 };
// Database lock mode.
enum { ozmLockModeNONE = 0, ozmLockModeFILE = 1, ozmLockModeDIR = 2, ozmLockModeALL = 3 };
// Database sort mode: bits 1 name, 2 modifier, 4 version, 8 time, 0x10 reverse.
enum {
  ozmSortModeNONE = 0,
  ozmSortModeNAME = 1,
  ozmSortModeMOD = 2,
  ozmSortModeVER = 4,
  ozmSortModeDATE = 8,
  ozmSortModeREV = 0x10,
  ozmSortModeNAMEREV = 0x11,
  ozmSortModeMODREV = 0x12,
  ozmSortModeVERREV = 0x14,
  ozmSortModeDATEREV = 0x18,
};
// Storage-manager kinds (SM_NONE, SM_CALVANE, SM_BRISEL).
enum { ozmSmNONE = 0, ozmSmCALVANE = 1, ozmSmBRISEL = 2 };
// Relationship types and cardinalities.
enum { ozmRelTypeCOMPOSITE = 1, ozmRelTypeEQUIV = 2, ozmRelTypeASSOC = 4 };
enum {
  ozmOrdType0TO1 = 1,
  ozmOrdType1TO1 = 2,
  ozmOrdType0TON = 4,
  ozmOrdType1TON = 8,
  ozmOrdTypeNTO0 = 16,
  ozmOrdTypeNTO1 = 32,
  ozmOrdTypeNTON = 64,
};
// Relative-path rule of a class: where an object's file lies.
#define ozmRelPathABSOLUTE 0x1
#define ozmRelPathCWD 0x2
#define ozmRelPathFDIR 0x4
#define ozmRelPathPARENT 0x8
#define ozmRelPathGRANDPARENT 0x10
#define ozmRelPathINIPATH 0x40
#define ozmRelPathGETINI 0x80
#define ozmRelPathPATH 0x100
#define ozmRelPathABSMETA 0x200
// Handle kinds of an open-file record.
enum { ozmFileCLOSED = 0, ozmFileDESCRIPTOR = 1, ozmFileSTREAM = 2, ozmFileDUFS = 3 };
// Initial policy word of class-list entries, storage managers and their data.
#define ozmiDEFAULT_POLICY 0x80000u
// Number of the host written into every user record.
#define ozmHOST_NUMBER 44442222
// Version number of the storage layer; nothing assigns another.
#define ozmiWQVER 0

// ---- Records ----
// Property (code 11) of any record; names compare exactly.
struct Property {
  int32_t type;
  char* name;
  char* value;  // may be null
  Property* next;
};

// Master database (code 1), one per master definition file read.
struct MasterTable {
  int32_t type;
  Property* props;
  int32_t spare;
  uint32_t flags;  // 1: WQITC reads "WRAPPER"; 2: it holds another value
  char* name;
  char* version;  // the storage layer's version text when read
  FileSpec* files;
  UserInfo* users;
  int32_t appData;
  StorMgrTable* firstStorMgr;
  StorMgrTable* lastStorMgr;
  SymbolTable* firstSymbol;
  SymbolTable* lastSymbol;
  DatabaseTable* firstDatabase;
  DatabaseTable* lastDatabase;
  SchemaTable* firstSchema;
  SchemaTable* lastSchema;
  ClassTable* firstClass;
  ClassTable* lastClass;
  ozmiObject* rootObj;   // the master object, class ozmClassMASTERDB
  ozmiObject* rootObj2;  // set and cleared with rootObj
  MasterTable* prev;
  MasterTable* next;
};

// Database (code 2).
struct DatabaseTable {
  int32_t type;
  Property* props;
  int32_t spare;
  uint32_t flags;
  char* name;
  int32_t lockMode;  // ozmLockMode*
  int32_t sortMode;  // ozmSortMode* bits
  StorMgrTable* storMgr;
  SchemaTable* schema;
  ozmiObject* dbObj;  // its object of class ozmClassDATABASE, once bound
  MasterTable* master;
  DatabaseTable* prev;
  DatabaseTable* next;
};

// Schema (code 3).
struct SchemaTable {
  int32_t type;
  Property* props;
  int32_t spare;
  uint32_t flags;
  char* name;
  ClassList* classes;
  SchemaTable* prev;
  SchemaTable* next;
};

// Class (code 5); its name is unique in its master, ignoring case.
struct ClassTable {
  int32_t type;
  Property* props;  // copied into every new object of the class
  int32_t spare;
  uint32_t flags;  // class flag word
  char* name;
  int32_t relPath;   // ozmRelPath* bits, copied into each object
  int32_t physType;  // ozmPhysType*
  int32_t objType;   // ozmType*
  char* label;
  char* defSubdir;
  char* defName;
  char* defModifier;
  int32_t maxNameLen;  // -1: unlimited
  int32_t lockTest;    // ozmLockTest* bits; 1 at creation
  Relation* relations;
  View* views;  // the views every object of the class receives
  ozmiObject* instanceObj;
  ClassProc* procs;
  ClassList* parents;   // classes under whose objects this one's may be made
  ClassList* children;  // classes whose objects may be made under this one's
  ClassTable* prev;
  ClassTable* next;
};

// Entry of a class list (code 6); a target is listed once per list.
struct ClassList {
  int32_t type;
  uint32_t flags;
  uint32_t policy;  // ozmiDEFAULT_POLICY at creation
  int32_t versionDepth;
  StorMgrTable* storMgr;
  ClassTable* target;
  ClassList* next;
};

// Storage manager; no type code (its first word is its flag word).
struct StorMgrTable {
  uint32_t flags;
  char* name;
  int32_t kind;  // ozmSm*
  uint32_t policy;
  int32_t versionDepth;
  Property* props;
  char* text;  // nothing sets it
  StorMgrTable* prev;
  StorMgrTable* next;
};

// Relationship of a class (code 9); names unique in the class, exactly.
struct Relation {
  int32_t type;
  char* name;
  ClassTable* owner;
  int32_t relType;      // ozmRelType*
  int32_t cardinality;  // ozmOrdType*
  ClassList* classes;
  Relation* next;
};

// View (code 7). A class's view owns its class list; an object's view is a
// copy that borrows the class view's list.
struct View {
  int32_t type;
  Property* props;
  int32_t spare;
  uint32_t flags;
  char* name;
  ClassTable* viewClass;
  ClassTable* iniClass;
  ozmiObject* listFile;
  ClassList* classes;
  SrchPath* srchPaths;
  View* next;
  View* prev;
  // 1 when `classes` is this view's own copy, released with it; 0 when it is
  // borrowed (from its class's view, which owns it).
  int32_t ownsClasses;
  // Look-ups beside `srchPaths` (last entry, entries per directory, primary
  // count), built on first use and kept in step by the link and unlink
  // helpers; null when not built.
  ozmiViewIndex* index;
};

#define ozmALIAS_COUNT 16

// Search path of a view (code 8).
struct SrchPath {
  int32_t type;
  int32_t spare;
  ozmiObject* fileObj;  // the view's file object, once linked
  uint32_t flags;
  char* name;  // library name of the directory
  ozmiObject* dirObj;
  int32_t openStatus;  // 12 at creation
  int32_t spare2;
  int32_t searchType;
  int32_t aux;
  View* view;
  char* workspace;
  int32_t spare3;
  char* pathText;
  char* aliases[ozmALIAS_COUNT];
  SrchPath* next;
  SrchPath* prev;
  int32_t source;  // 1 to 3 when a project settings file made it, else 0
};

// Open-file record of an object of physical type 1 to 3; all 0 at creation.
struct FileId {
  int32_t kind;  // ozmFile*
  union {
    int fd;                       // kind 1; -1 when closed
    FILE* stream;                 // kind 2
    struct kzDufsBID* dufs;       // kind 3
    void* any;
  } handle;
  void* lock;            // lock record; its first field is the lock file path
  int32_t memberOffset;  // -1: not a megafile member; else offset or read position
  void* megaIndex;
  kzHashTable* dirCache;  // subdirectory -> table of file names
};

// Storage-manager data of an object bound to a storage manager.
struct SmData {
  int32_t word0;
  int32_t word1;
  uint32_t policy;  // ozmiDEFAULT_POLICY at creation
  void* smObjId;     // the manager's id of the object (for versioned files the object)
  int32_t smStatus;  // 12 at creation; above 106 kept as 12
  int32_t operation;
  int32_t smVersion;  // the manager's version time
  int32_t extra;
  char* text1;
  char* text2;
};

// An object (code 4): a directory, file, megafile member or pseudo entry.
struct ozmiObject {
  int32_t type;  // 4; 12 while it is released
  Property* props;
  int32_t spare;
  uint32_t flags;  // object flag word
  char* name;
  int32_t openStatus;  // 13 at creation
  int32_t relPath;
  ClassTable* cls;
  char* modifier;
  int32_t version;
  int32_t physType;
  char* physPath;
  char* origPath;
  int32_t state;  // ozmState*
  uint32_t openMode;
  FileId* fileId;     // physical types 1 to 3
  int32_t timeStamp;  // 0: none yet; 1: the file's time when first asked
  View* views;
  View* curView;
  ObjRel* relations;
  DatabaseTable* database;
  ozmiObject* parent;
  ozmiObject* older;
  ozmiObject* younger;
  ozmiObject* firstChild;
  ozmiObject* lastChild;
  SmData* smData;
  Filter* filters;
  void* userData;  // the application's; must be null when released

  // Private to the object tree (storage/objects/object_tree.cpp).
  ozmiChildIndex* childIndex;  // look-up and sort index over its children
  ozmiChildNode* indexNode;    // its entry in its parent's index, when indexed
};

// Relation instance of an object (code 8).
struct ObjRel {
  int32_t type;
  int32_t spare1;
  int32_t spare2;
  int32_t word;
  Relation* relation;
  ObjList* objects;
  ObjRel* next;
};

// Entry of a relation instance.
struct ObjList {
  ozmiObject* obj;  // may be null
  char* refText;
  ObjList* next;
};

// Filter set on an object for one walk over its subtree.
struct Filter {
  int32_t kind;
  char* namePattern;
  char* modPattern;
  int32_t version;  // -1: any
  ClassTable* cls;
  ozmiObject* extra;
  Filter* next;
};

// Symbol of a master; names compare exactly.
struct SymbolTable {
  char* name;
  char* value;
  SymbolTable* next;
};

// Definition file read into a master.
struct FileSpec {
  char* path;
  char* versionText;
  int32_t version;
  int32_t timeStamp;
  FileSpec* next;
};

// Registered user of a master; the first one is the identity of lock files.
struct UserInfo {
  int32_t pid;
  char* host;
  int32_t hostNumber;  // ozmHOST_NUMBER
  char* userId;
  int32_t facId;
  char* facVersion;  // 1 to 12 characters
  char* path;
  UserInfo* next;
};

// Class procedure: run at an event for objects whose name its name matches.
typedef int (*ozmClassProcFn)(ozmiObject* obj, int32_t arg);
struct ClassProc {
  int32_t event;
  char* name;  // wildcard pattern (ozmMatch)
  ozmClassProcFn proc;
  int32_t defArg;
  ClassProc* next;
};

LINTARA_C_BEGIN

// Status texts indexed by the status code; empty texts are part of the table.
extern const char* const ozmStatusText[OZM_STATUS_COUNT];

LINTARA_C_END
