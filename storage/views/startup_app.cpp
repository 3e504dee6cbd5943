// Binding of the application database and its classes.
#include "storage/views/startup_app.h"

#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_open.h"

// All fields stay null until ozmiBindApplication has succeeded.
ozmiAppBinding ozmiApp = {};

int ozmiBindApplication(MasterTable* master) {
  // The binding is built in a local copy, so a failed lookup leaves ozmiApp as it was.
  ozmiAppBinding b = {};
  b.database = master != nullptr ? ozmiFindDatabase(master, "Fenmark") : nullptr;
  if (b.database == nullptr || b.database->schema == nullptr) return ozmStFAILURE;
  b.schema = b.database->schema;
  // The master cannot be null here, since a null master gives no database and has already
  // returned.
  b.dbObj = ozmiDatabaseObject(master->rootObj, "Fenmark");
  if (b.dbObj == nullptr) return ozmStFAILURE;
  // Each row ties a field of b to the class name looked up for it.
  struct Slot {
    ClassTable** slot;
    const char* name;
  } const slots[] = {
      {&b.classProject, "ozmClassPROJECT"},         {&b.classLibrary, "ozmClassLIBRARY"},
      {&b.classProjList, "ozmClassPROJLIST"},       {&b.classLintaraIni, "ozmClassLINTARA_INI"},
      {&b.classMornaIni, "ozmClassMORNA_INI"},      {&b.classXjFile, "ozmClassXJFILE"},
      {&b.classXjAbsFile, "ozmClassXJABSFILE"},     {&b.classSchPage, "ozmClassSCH_PAGE"},
      {&b.classSymbol, "ozmClassSYMBOL"},           {&b.classWirelist, "ozmClassWIRELIST"},
  };
  for (const Slot& s : slots) {
    *s.slot = ozmiFindClass(b.schema, s.name);
    // One missing class fails the whole binding.
    if (*s.slot == nullptr) return ozmStFAILURE;
  }
  ozmiApp = b;
  return ozmStSUCCESS;
}
