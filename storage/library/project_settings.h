// Project settings files: a project is a directory whose libraries are the
// DIR lines of its "tarn.ini" (failing that "sorvellibs.ini"), the search
// paths of its view "Lintara". LIBSR and LIBSRW lines pull in the DIR lines of
// shared library files; the LIBSRW file also receives the project's
// non-primary libraries of that file when the view is written back. A
// project list file names the open projects and the current one.
//
// Source marks of the entries read: 1 the project's own file, 2 its (first)
// LIBSRW file, 3 a LIBSR file; 0 any other settings file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "storage/core/records.h"
#include "storage/library/project_dirline.h"

LINTARA_C_BEGIN

// Opens the project of the directory (a trailing "\" is removed in place;
// without a name the directory's last component names it) under the
// application database, loads the view from the settings file when a view
// name is given, and makes it the current project. Null with the status, or
// the object (an object left new is answered as it is). 20 before start-up,
// 42 no path; *status is the view's load status otherwise.
ozmiObject* ozmOpenProject(char* path, const char* name, const char* viewName, uint32_t mode,
                           int* status);
// Clears the view and loads it again from "tarn.ini" (without a settings
// path when that cannot be read); marks the project current. The load status;
// 41 before start-up, 12 when clearing fails.
int ozmReloadProjectView(ozmiObject* project, const char* viewName, uint32_t mode);

// The project's "tarn.ini" / "sorvellibs.ini" path (just the file name
// without a project path); valid until the next call of the same function.
const char* ozmProjIniPath(ozmiObject* project);
const char* ozmProjLibsIniPath(ozmiObject* project);
// 0 when the object's file is "tarn.ini" (any case), else 12.
int ozmIsProjIni(ozmiObject* file);

// Reads the view's entries from DIR lines (the reader the views call): with a
// readable "tarn.ini" its DIR lines (mark 1), then its LIBSR files (mark 3),
// then its first LIBSRW file (mark 2), 0; otherwise the view file's own DIR
// lines, 58 when a line failed (failed lines stay as entries without
// directory that carry the parse status) and 0 otherwise.
int ozmiReadDirLines(ozmiObject* project, View* view);
// The folder a library path of the project names: a relative path made
// absolute against the project's folder; any other path as it is.
std::string ozmiProjectFolderPath(const ozmiObject* project, const std::string& path);
// Writes the view back as DIR lines (the writer the views call), every
// library in view order with its mode. "tarn.ini" keeps its other lines and
// gets the view's first primary entry and every entry of mark 1 or 0 (those
// the host added); the LIBSRW file keeps its other lines and gets the other
// entries of mark 2; LIBSR files (mark 3) are not written. Any other settings
// file keeps its non-DIR lines and gets every entry. Paths under a logical
// root are written logical. 0; 41 not a project; 12 a file cannot be read or
// replaced, or entries of mark 2 have no LIBSRW file to go to; 65 writing
// failed (a full disk). A failed file is left as it was.
int ozmWriteDirLines(ozmiObject* project, View* view);
// The generic writer with the result going to the destination path.
int ozmWriteDirLinesTo(ozmiObject* project, View* view, const char* destination);

// Adds a directory from DIR fields to the view: as ozmAddSrchPath with search
// flags -1, then the identifier rule of the library class (37) and the name
// "builtin" for an unnamed "builtin" directory. The entry made (or null) and
// the add's status.
SrchPath* ozmiAddDirEntry(ozmiObject* project, View* view, SrchPath* before,
                          const char* path, const char* name, int searchType,
                          const char* workspace, int aux, int source, int* status);

// The project list of the directory: 20 before start-up, 15 cannot be opened,
// 64 empty or unreadable, 40 the index is out of range, 0.
int ozmReadProjectList(const char* directory);
// 20 before start-up, 12 no list object or it cannot be written, 0.
int ozmWriteProjectList(void);

// A directory added to the project's current view from a mode text.
ozmiObject* ozmProjAddLibDir(ozmiObject* project, SrchPath* before, const char* path,
                             const char* libName, const char* modeText, int* status);
ozmiObject* ozmProjAddLibDirMarked(ozmiObject* project, SrchPath* before, const char* path,
                                   const char* libName, const char* modeText, int source,
                                   int* status);

// The entry of the project's current view whose directory is dir: the
// directory's path (256 bytes), the entry's name (33), mode text (4), open
// status and (Ex) source mark; each output may be null. 0; 41 not a project;
// 63 not a library directory or not on the view; a failed handle check's
// status.
int ozmProjDirInfo(ozmiObject* project, ozmiObject* dir, char* path, char* name, char* mode,
                   int* openStatus);
int ozmProjDirInfoEx(ozmiObject* project, ozmiObject* dir, char* path, char* name, char* mode,
                     int* openStatus, int* source);
// The same fields of an entry, with its own path text: 0, 12 for no entry.
int ozmSrchPathDirInfo(SrchPath* entry, char* path, char* name, char* mode, int* openStatus);
// The next entry of the view (null name: the current one) after the given
// one (from the first for null) whose open status is not 0, with its fields
// and auxiliary word (the DIR line's number); null when none.
SrchPath* ozmNextFailedSrchPath(ozmiObject* obj, const char* viewName, SrchPath* entry,
                                char* path, char* name, char* mode, int* openStatus, int* aux);
// Sets the search type of the mode text (the DIR-line mode rules) for the
// directory in the current view of its parent: 32 when the text fails the
// rules, else as ozmSetDirSearchType.
int ozmDirSetMode(ozmiObject* dir, const char* modeText);

LINTARA_C_END

// The DIR lines of a settings text as one string each, for the fuzz target
// and the benchmark: every line whose first word is "DIR".
bool ozmiIsDirLine(const std::string& line);
// The first word of a settings line (blank, tab, LF, VT, FF, CR delimit).
std::string ozmiSettingsWord(const std::string& line, size_t* end);

// The project list: the index and one (directory, view) pair a line.
struct ozmiProjectListLine {
  std::string directory;
  std::string view;
};
// Parses a project list text: false when its first line holds no number or
// no project line follows (64).
bool ozmiParseProjectList(const std::string& text, long* index,
                          std::vector<ozmiProjectListLine>& lines);
// One line of the written list (with line end).
std::string ozmiProjectListLineText(const std::string& directory, const std::string& view);
