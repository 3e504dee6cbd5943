// Reference texts of files named the host's way (project, library, class,
// name, modifier, version), their splitting back into those parts, file
// facts by path, the files of a class in a library directory, and the small
// path and record helpers of the views and settings files.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

// Buffers of ozmSplitFileRef's texts and ozmClassFileRef's result.
#define OZM_SPLIT_TEXT_SIZE 256
#define OZM_CLASS_REF_SIZE 254
// Longest library name ozmClassFileRef keeps.
#define OZM_LIB_NAME_MAX 32
// Highest version a reference may carry.
#define OZM_REF_VERSION_MAX 16000

LINTARA_C_BEGIN

// The reference of a file in the application database: the database term,
// then with a project the project term, with a library too the library and
// file class terms, the file name, "@" modifier and "(" version ")" ("*" for
// -1). A new text (tag "UserString", the caller's; qStringFree), or null
// without file class, for a protected one, a version above 16000 or a text
// that would be 256 characters or more.
char* ozmBuildRef(const char* project, const char* library, ClassTable* fileClass,
                  const char* name, const char* modifier, int version);
// Splits a reference made that way. Every output given is cleared first;
// texts go into buffers of OZM_SPLIT_TEXT_SIZE bytes. The parse status; 42
// not in the application database or no term; 12 a term of the wrong class
// or a file term that is not the last; 0.
int ozmSplitFileRef(const char* reference, char* project, char* library, ClassTable** fileClass,
                    char* name, char* modifier, int* version);
// The reference, with an empty project name, of "[library:]NAME.EXT[(ver)]"
// of the class named, into buffer (OZM_CLASS_REF_SIZE bytes; emptied when no
// reference can be made). The text is never changed. The buffer, also left
// alone for an unknown class or no text; null without buffer.
char* ozmClassFileRef(const char* className, const char* fileText, char* buffer);
// The reference (empty project; empty library for null) of the file for
// the first child class of the library class whose default subdirectory is
// subdir (letter case ignored); null when none.
char* ozmLibSubdirFileRef(const char* library, const char* subdir, const char* name,
                          const char* modifier);
// 1 when the files of class A and class B of that name both exist and B's
// time is earlier than A's; else 0.
int ozmFileIsNewer(const char* project, const char* library, const char* name,
                   const char* modifier, const char* classA, const char* classB);

// 1 for a URL or a path whose first character after an optional drive
// letter and ":" is "\" or "/"; else 0.
int ozmIsAbsPath(const char* path);
// A relative path joined to the base with "\" and made full, in a static
// buffer (256 bytes) valid until the next call; absolute paths, URLs and a
// null base come back as given; null when the join does not fit.
const char* ozmMakeAbsPath(const char* base, const char* path);

// Calls the callback with the user word, "%s" and the record's name (null
// for records without one): its result, or the handle status.
typedef int (*ozmRecordNameFn)(void* user, const char* format, ...);
int ozmRecordName(const void* record, ozmRecordNameFn callback, void* user);
// The first property whose name equals the text exactly; null when none.
Property* ozmiFindPropExact(Property* list, const char* name);

LINTARA_C_END
