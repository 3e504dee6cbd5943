// Lookups of the file classes and the directory facts of the current project
// that the file-id interface and the project start-up share.
#pragma once

#include <string>

#include "storage/core/records.h"
#include "storage/library/libinit.h"

// The row of a type id, of a bound class record, of a class name; null when
// no row has it.
const q_file_class* q_file_class_of_type(int typeId);
const q_file_class* q_file_class_of_record(const ClassTable* cls);
const q_file_class* q_file_class_of_name(const char* name);
// Binds every row to the class of its name in the schema: 0, or 49 when any
// is missing (its row stays null, the others are bound).
int q_bind_file_classes(SchemaTable* schema);
void q_unbind_file_classes(void);

// Physical path, library name and mode text of a directory on the project's
// current view; false when it is not there. Outputs may be null.
bool q_dir_info_in(ozmiObject* project, ozmiObject* dir, std::string* path, std::string* library,
                   std::string* mode);
bool q_dir_info(ozmiObject* dir, std::string* path, std::string* library, std::string* mode);
// The next library directory of q_cur_project matching the pattern.
ozmiObject* q_next_lib_dir(ozmiObject* prev, const char* pattern, int* status);
// The lower-cased second text xj_set_default_and_library keeps, or null.
const char* q_kept_second_library(void);
// Hands the object model the project's libraries and file services (kept
// until removed; the model's defaults answer no libraries and no files).
void q_install_model_services(void);
void q_remove_model_services(void);
// The project directory qjProjInit chose ("" before).
const char* q_project_directory(void);
// Asks qjProjBuiltinCheck to rebuild the library view.
void q_set_builtin_libs(int on);
// The version number times 0.01 as a decimal without trailing zeros.
std::string q_facility_version_text(int version);
