// A small storage manager for the storage benchmarks: one master with a
// directory class, a file class allowed under directories and the root, and
// a root object open for writing under which the measured trees are built.
#pragma once

#include <initializer_list>
#include <string>

#include "bench/bench_dir.h"
#include "storage/core/globals.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"

namespace bench {

// The engine's spelling of a system path ("\" separators).
inline std::string Engine(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// prefix followed by the number ("d12"), built without operator+ on a
// literal, which g++ 12 warns about wrongly (-Wrestrict) at -O2.
inline std::string Numbered(const char* prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

// The parts joined with "\".
inline std::string Join(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& p : parts) {
    if (!text.empty()) text += '\\';
    text += p;
  }
  return text;
}

struct Storage {
  MasterTable* master = nullptr;
  ClassTable* dirClass = nullptr;
  ClassTable* fileClass = nullptr;
  ClassTable* rootClass = nullptr;
  ozmiObject* root = nullptr;

  Storage() {
    int st = 0;
    master = ozmiNewMaster("ozmMasterHXLN", &st);
    SchemaTable* schema = ozmiNewSchema(master, "S", &st);
    ozmiNewDatabase(master, "System", &st)->schema = schema;
    ClassTable* database = ozmiNewClass(master, "ozmClassDATABASE", &st);
    dirClass = ozmiNewClass(master, "DIRECTORY", &st);
    dirClass->physType = ozmPhysTypeDIR;
    fileClass = ozmiNewClass(master, "FILE", &st);
    fileClass->physType = ozmPhysTypeFILE;
    rootClass = ozmiNewClass(master, "ROOT", &st);
    for (ClassTable* c : {database, dirClass, fileClass, rootClass}) ozmiAddToClassList(schema, c);
    for (ClassTable* parent : {dirClass, rootClass, database}) {
      ozmiAddClassList(&fileClass->parents, parent, &st);
      ozmiAddClassList(&dirClass->parents, parent, &st);
    }
    ozmiBindSystemClasses(master);
    ozmiResetLockHooks();  // lock files are not what is measured
    ozmSetCurMaster("ozmMasterHXLN");
    root = ozmiNewObj(nullptr, rootClass, "root", nullptr, 0, nullptr, -1, &st);
    root->database = ozmiGlobals.systemDb;
    root->state = ozmStateOPEN;
    root->openMode = ozmModeREAD_WRITE;
    master->rootObj = master->rootObj2 = root;  // released with the master
  }
  ~Storage() {
    ozmiFreeMaster(master);
    ozmiResetGlobals();
  }
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // A linked object of the class under the parent, with a fixed time.
  ozmiObject* Add(ozmiObject* parent, ClassTable* cls, const std::string& name,
                  const char* modifier, const std::string& path) {
    int st = 0;
    ozmiObject* obj =
        ozmiNewObj(parent, cls, name.c_str(), modifier, 0, path.c_str(), -1, &st);
    obj->timeStamp = 1000;
    ozmiLinkObj(obj);
    return obj;
  }
  // The directory at the (system) path opened for reading under the root.
  ozmiObject* OpenDir(const std::string& path) {
    int st = 0;
    ozmiObject* dir = ozmiNewObj(root, dirClass, "d", nullptr, 0, Engine(path).c_str(), -1, &st);
    return ozmOpenObj(dir, ozmModeREAD, &st);
  }
};

}  // namespace bench
