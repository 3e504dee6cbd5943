// The application database "Fenmark" and the classes that projects,
// libraries and their settings files are made of, bound by name at start-up.
#pragma once

#include "storage/core/records.h"

typedef struct ozmiAppBinding {
  DatabaseTable* database;  // "Fenmark"
  SchemaTable* schema;      // its schema, the application schema
  ozmiObject* dbObj;        // its object under the master's root
  ClassTable* classProject;     // ozmClassPROJECT
  ClassTable* classLibrary;     // ozmClassLIBRARY
  ClassTable* classProjList;    // ozmClassPROJLIST
  ClassTable* classLintaraIni;  // ozmClassLINTARA_INI
  ClassTable* classMornaIni;    // ozmClassMORNA_INI
  ClassTable* classXjFile;      // ozmClassXJFILE
  ClassTable* classXjAbsFile;   // ozmClassXJABSFILE
  ClassTable* classSchPage;     // ozmClassSCH_PAGE
  ClassTable* classSymbol;      // ozmClassSYMBOL
  ClassTable* classWirelist;    // ozmClassWIRELIST
} ozmiAppBinding;

LINTARA_C_BEGIN

extern ozmiAppBinding ozmiApp;

// Binds the database, its object and every class above from the master: 0, or
// 12 when any is missing (nothing is bound then).
int ozmiBindApplication(MasterTable* master);

LINTARA_C_END
