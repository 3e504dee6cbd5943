// A small storage manager for the tests: one master with the system database
// and classes, a directory and a file class, a database "Lib" whose sort mode
// a test may set, its database object under the root object, and a temporary
// directory. Tear-down releases everything and checks no record is left.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "runtime/kzstr.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = 0;
    master_ = ozmiNewMaster("ozmMasterHXLN", &st);
    SchemaTable* system = ozmiNewSchema(master_, "SystemSchema", &st);
    SchemaTable* lib = ozmiNewSchema(master_, "LibSchema", &st);
    systemDb_ = ozmiNewDatabase(master_, "System", &st);
    systemDb_->schema = system;
    libDb_ = ozmiNewDatabase(master_, "Lib", &st);
    libDb_->schema = lib;
    masterDb_ = NewClass("ozmClassMASTERDB", system);
    database_ = NewClass("ozmClassDATABASE", system);
    wild_ = NewClass("ozmClassWILD", system);
    NewClass("ozmClassCLASS", system);
    dir_ = NewClass("DIRECTORY", lib);
    dir_->physType = ozmPhysTypeDIR;
    file_ = NewClass("FILE", lib);
    file_->physType = ozmPhysTypeFILE;
    ASSERT_EQ(ozmiBindSystemClasses(master_), master_);
    // Binding installs the lock files; the modules tested here run without
    // them unless a test installs them again.
    ozmiResetLockHooks();
    ASSERT_EQ(ozmSetCurMaster("ozmMasterHXLN"), 0);

    root_ = ozmiNewObj(nullptr, masterDb_, nullptr, nullptr, 0, nullptr, -1, &st);
    ASSERT_NE(root_, nullptr);
    root_->database = systemDb_;
    root_->state = ozmStateOPEN;
    ozmi::SetText(&root_->name, "ozmMasterHXLN");
    master_->rootObj = master_->rootObj2 = root_;
    lib_ = ozmiNewObj(root_, database_, "Lib", nullptr, 0, nullptr, -1, &st);
    ASSERT_NE(lib_, nullptr);
    ASSERT_EQ(ozmiLinkObj(lib_), 0);
  }

  void TearDown() override {
    while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
    ozmiResetGlobals();
    ozmiResetLockHooks();
    EXPECT_EQ(ozmiLiveRecords(), 0);
    if (!temp_.empty()) std::filesystem::remove_all(temp_);
  }

  ClassTable* NewClass(const char* name, SchemaTable* schema) {
    int st = 0;
    ClassTable* cls = ozmiNewClass(master_, name, &st);
    ozmiAddToClassList(schema, cls);
    return cls;
  }

  // A class of the library's schema with its physical type, path rule, flags
  // and default name and modifier.
  ClassTable* LibClass(const char* name, int physType, int relPath, uint32_t flags = 0,
                       const char* defName = nullptr, const char* defModifier = nullptr) {
    ClassTable* cls = NewClass(name, libDb_->schema);
    cls->physType = physType;
    cls->relPath = relPath;
    cls->flags = flags;
    if (defName != nullptr) cls->defName = kzStringDup(defName);
    if (defModifier != nullptr) cls->defModifier = kzStringDup(defModifier);
    return cls;
  }
  // Each child class allowed under the parent class, listed both ways.
  void Nest(ClassTable* parent, std::initializer_list<ClassTable*> children) {
    int st = 0;
    for (ClassTable* child : children) {
      ozmiAddClassList(&parent->children, child, &st);
      ozmiAddClassList(&child->parents, parent, &st);
    }
  }
  // The library object open for reading and writing at the temporary directory.
  void OpenLibrary() {
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
  }
  // A linked object of the class under the parent at the path (engine
  // spelling), open for reading and writing.
  ozmiObject* OpenAt(ozmiObject* parent, ClassTable* cls, const char* name,
                     const std::string& path) {
    int st = 0;
    ozmiObject* obj = ozmiNewObj(parent, cls, name, nullptr, 0, path.c_str(), -1, &st);
    EXPECT_NE(obj, nullptr);
    if (obj == nullptr) return nullptr;
    EXPECT_EQ(ozmiLinkObj(obj), 0);
    obj->state = ozmStateOPEN;
    obj->openMode = ozmModeREAD_WRITE;
    return obj;
  }

  // A linked object of the class under the parent.
  ozmiObject* Child(ozmiObject* parent, ClassTable* cls, const char* name,
                    const char* modifier = nullptr, int version = 0) {
    int st = 0;
    ozmiObject* obj = ozmiNewObj(parent, cls, name, modifier, version, nullptr, -1, &st);
    EXPECT_EQ(st, 0);
    if (obj != nullptr) {
      EXPECT_EQ(ozmiLinkObj(obj), 0);
    }
    return obj;
  }

  // A fresh temporary directory (system path) and its engine spelling.
  const std::string& Temp() {
    if (temp_.empty()) {
      std::string pattern = std::filesystem::temp_directory_path() / "ozmXXXXXX";
      EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
      temp_ = pattern;
    }
    return temp_;
  }
  static std::string Engine(std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  MasterTable* master_ = nullptr;
  DatabaseTable* systemDb_ = nullptr;
  DatabaseTable* libDb_ = nullptr;
  ClassTable* masterDb_ = nullptr;
  ClassTable* database_ = nullptr;
  ClassTable* wild_ = nullptr;
  ClassTable* dir_ = nullptr;
  ClassTable* file_ = nullptr;
  ozmiObject* root_ = nullptr;
  ozmiObject* lib_ = nullptr;
  std::string temp_;
};
