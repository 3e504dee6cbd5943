// Views and search paths of an object (usually a project): each view is a
// named, ordered list of search paths, each search path one library
// directory opened as a directory object under the object. Lookups of
// libraries walk the search paths of the object's current view in order.
//
// Every operation runs the handle check first and answers its status on a
// failure, changing nothing.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

// View flags.
#define ozmViewFlagNONE 0x0u
#define ozmViewFlagDISABLED 0x1u
#define ozmViewFlagSTORMGR 0x2u
#define ozmViewFlagSP_NAME_REQ 0x4u
#define ozmViewFlagSP_NO_MEGA 0x8u
#define ozmViewFlagSP_NO_WRITE 0x10u
#define ozmViewFlagSP_NO_PRIM 0x20u
#define ozmViewFlagMODIFIED 0x40u
#define ozmViewFlagINI_NO_COPY 0x400u
#define ozmViewFlagINI_COPY_WRITE 0x1400u
#define ozmiViewFlagFIRST_WRITE 0x1000u

// Search types (low bits) of a search path.
#define ozmSearchREADWRITE 0
#define ozmSearchPRIMARY 0x1
#define ozmSearchREADONLY 0x2
#define ozmSearchMEGAFILE 0x4
#define ozmSearchNONE 0x8
// Reconciliation's mark in the search flags.
#define ozmiSrchFlagMARK 0x1000000u

// Name of the temporary view a re-read builds.
#define OZM_DUMMY_VIEW "ozmiDUMMYVIEW"

LINTARA_C_BEGIN

// ---- Views of an object ----
int ozmAddView(ozmiObject* obj, const char* name, int makeCurrent);
int ozmRemoveView(ozmiObject* obj, const char* name);
int ozmSetCurView(ozmiObject* obj, const char* name);
int ozmClearCurView(ozmiObject* obj);
View* ozmCurView(ozmiObject* obj, int* status);
const char* ozmCurViewName(ozmiObject* obj);
// The view's name in a static buffer of 36 bytes (cut at 35 characters).
const char* ozmViewName(View* view, int* status);
// Name into a 32-byte buffer (cut at 31); 12 when the handle is no view.
int ozmViewInfo(View* view, char* name, ClassTable** viewClass, ClassTable** iniClass,
                ozmiObject** viewFile);
int ozmViewEnable(ozmiObject* obj, const char* name, int enable);
// Add a class (by name, from the object's database schema) to the view's
// class list, or remove it: 0 (also when nothing changes), 12 unknown view or
// class. The first edit gives the view a class list of its own, so that the
// class and the other views keep theirs.
int ozmViewAddClass(ozmiObject* obj, const char* viewName, const char* className);
int ozmViewRemoveClass(ozmiObject* obj, const char* viewName, const char* className);
int ozmClearView(ozmiObject* obj, const char* name);
int ozmClearAllViews(ozmiObject* obj);
int ozmRemoveAllViews(ozmiObject* obj);

// ---- Search paths ----
SrchPath* ozmFirstSrchPath(ozmiObject* obj, const char* viewName);
SrchPath* ozmSrchPathNext(SrchPath* path);
SrchPath* ozmSrchPathPrev(SrchPath* path);
// The next entry of the search order after `path` (from the start for null)
// of the views that admit the class (ozmClassWILD for null).
SrchPath* ozmNextSrchPath(ozmiObject* obj, SrchPath* path, ClassTable* cls, int* status);
SrchPath* ozmPrevSrchPath(ozmiObject* obj, SrchPath* path, ClassTable* cls, int* status);
SrchPath* ozmiNextMatchingSrchPath(ozmiObject* obj, SrchPath* path, ClassTable* cls,
                                   const char* pattern, int* status);
SrchPath* ozmiFindDirSrchPath(ozmiObject* obj, ozmiObject* dir);
int ozmSrchPathInfo(SrchPath* path, ozmiObject** dir, int* type, int* flags, int* openStatus);
// name: 32 bytes, pathText: 254 bytes; texts cut to fit.
int ozmSrchPathInfoEx(SrchPath* path, ozmiObject** dir, int* type, char* name, char* pathText,
                      int* flags, int* aux, int* openStatus);
int ozmSrchPathInfoFull(SrchPath* path, ozmiObject** dir, int* type, char* name, char* pathText,
                        int* flags, int* aux, int* openStatus, int* source);
// The entry's name in a static buffer of 36 bytes (cut at 35 characters).
const char* ozmSrchPathName(SrchPath* path, int* status);
SrchPath* ozmAddSrchPath(ozmiObject* obj, SrchPath* before, const char* viewName,
                         const char* pathText, const char* libName, int searchType,
                         const char* workspace, int searchFlags, int aux, int* status);
SrchPath* ozmAddSrchPathMarked(ozmiObject* obj, SrchPath* before, const char* viewName,
                               const char* pathText, const char* libName, int searchType,
                               const char* workspace, int searchFlags, int aux, int source,
                               int* status);
ozmiObject* ozmAddDirToView(ozmiObject* obj, SrchPath* before, const char* viewName,
                            const char* pathText, const char* libName, int searchType,
                            int searchFlags, int aux, int* status);
int ozmRemoveSrchPath(ozmiObject* obj, SrchPath* path);
int ozmMoveSrchPath(ozmiObject* obj, SrchPath* path, SrchPath* before);
int ozmSetDirSearchType(ozmiObject* dir, View* view, int searchType);
int ozmSrchPathSetType(SrchPath* path, int searchType);
ozmiObject* ozmViewWriteDir(ozmiObject* obj, const char* viewName);
ozmiObject* ozmViewPrimaryDir(ozmiObject* obj, const char* viewName);
// The next library directory of the project (after dir; from the start for
// null) whose name, path text or an alias matches the pattern, ignoring
// case (null or empty: "*"). Null with 0 for an object that is no project,
// 66 no current view, 63 dir not on the view, 12 no further match.
ozmiObject* ozmProjNextLibDir(ozmiObject* project, ozmiObject* dir, const char* pattern,
                              int* status);
int ozmDirSetCaching(ozmiObject* dir, int on);
int ozmViewSetCaching(ozmiObject* obj, const char* viewName, int selection, int on);

// The text form of a search type ("p", "r" or "w", "m"; empty for type 8)
// into a buffer of at least 4 bytes.
void ozmiSearchModeText(int searchType, char* text);

// ---- Loading and writing ----
int ozmLoadView(ozmiObject* project, const char* viewName, const char* settingsPath);
int ozmLoadAllViews(ozmiObject* project, const char* settingsPath);
int ozmWriteViewList(ozmiObject* obj, const char* viewName, const char* target);
int ozmWriteAllViewLists(ozmiObject* obj, const char* target);
// The view file of the project's view, in a static buffer of 256 bytes: 0,
// 66 unknown view or no ini class, 71 none found, 65 / 34 the copy into the
// project failed.
int ozmiLocateViewFile(ozmiObject* project, View* view, const char** path);
int ozmiAttachViewFile(ozmiObject* project, View* view, ozmiObject* file);
int ozmiRereadView(ozmiObject* project, View* view, ozmiObject* file);
// Reads the view's entries from its view-list file: 0, 12 form errors or no
// such view, 58 directories that failed to open.
int ozmiReadViewList(ozmiObject* project, View* view);

// Readers and writers of views kept as DIR lines of a settings file,
// installed by the settings-file code (null: none, 12).
extern int (*ozmiReadDirLinesHook)(ozmiObject* project, View* view);
extern int (*ozmiWriteDirLinesHook)(ozmiObject* project, View* view);

LINTARA_C_END
