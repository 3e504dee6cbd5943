// Tests of the master definition files: a temporary directory for the files
// they write, traces on standard output (where the tests capture them) with
// the mask at 0, and every master released after each test with no record
// left behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/masters/classes.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"

// A small but complete master: every kind of form once.
inline const char kFullMaster[] = R"((masterDatabase ozmMasterHXLN "5.1dm 5.2 5.2.0" "test" 520
 (symbolTable PCDOS (symbolDef SCHLABEL "Schematic sheet"))
 (symbolTable UNIX (symbolDef UNIXONLY "unused"))
 (storageManagerTable
  (storageManagerDef CALV SM_CALVANE (versionDepth 3) (policies QUERY) (property KIND "files"))
  (storageManagerDef NOSM SM_NONE))
 (databaseTable
  (databaseDef System (schemaRef SystemSchema) (lockMode ozmLockModeFILE) (flags ozmFlagHIDDEN ozmFlagNOLOCK ozmFlagRELNAME))
  (databaseDef Lib (schemaRef LibSchema) (sortMode ozmSortModeNAMEREV) (property OWNER "lib")))
 (schemaTable
  (schemaDef SystemSchema 1 (classRef ozmClassWILD))
  (schemaDef LibSchema 2 (classRef DIRECTORY) (classRef SCH) (property P "1")))
 (classTable
  (classDef ozmClassWILD 0 (physType ozmPhysTypePSEUDO))
  (classDef DIRECTORY 1 (physType ozmPhysTypeDIR) (objectType ozmTypeCOMPOSITE)
   (relPath CWD PARENT) (flags ozmFlagNOCASE ozmFlagCREATE_DIR) (lockTest ozmLockTestDEFAULT)
   (childClasses (classRef SCH))
   (view "default" (iniClass SCH) (viewClass DIRECTORY) (classRef SCH)
    (storageManagerRef CALV) (viewFlags ozmViewFlagSP_NO_MEGA)))
  (classDef SCH 2 (classLabel (stringRef SCHLABEL)) (defSubdir "sch") (defName "page") (defModifier "1")
   (maxNameLength 31) (physType ozmPhysTypeFILE) (objectType ozmTypePRIMITIVE)
   (relPath PARENT) (lockTest ozmLockTestPID) (toolType "editor") (property EXT "sch")
   (parentClasses (classRef DIRECTORY))
   (relationship uses ozmRelTypeASSOC ozmOrdType1TON (classRef DIRECTORY)))))
)";

class MasterFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ozmTraceMask = 0;
    saved_sink_ = ozmSetTraceSink(nullptr);  // a host may have sent them elsewhere
  }

  void TearDown() override {
    ozmTraceMask = 0;
    ozmDebugMask = 0;
    ozmSetTraceSink(saved_sink_);
    while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
    ozmiResetGlobals();
    EXPECT_EQ(ozmiLiveRecords(), 0);
    if (!temp_.empty()) std::filesystem::remove_all(temp_);
  }

  const std::string& Temp() {
    if (temp_.empty()) {
      std::string pattern = std::filesystem::temp_directory_path() / "ozmmXXXXXX";
      EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
      temp_ = pattern;
    }
    return temp_;
  }

  // Writes the file into the temporary directory; its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = Temp() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Reads an ascii file, capturing what it prints.
  MasterTable* ReadAscii(const std::string& path, int* status, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    MasterTable* m = ozmiReadAsciiMaster(path.c_str(), 7, "1.0", 3, status);
    std::string printed = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = printed;
    return m;
  }

  // Everything both master file forms carry, as text: classes with their
  // lists, views and relationships, storage managers, schemas, databases and
  // properties (not symbols, lock tests, files or users). Missing and empty
  // texts read alike.
  static std::string Summary(const MasterTable* m) {
    std::string out;
    auto text = [](const char* s) { return std::string("\"") + (s ? s : "") + "\""; };
    auto num = [](long v) { return std::to_string(v) + " "; };
    auto props = [&](const Property* p) {
      for (; p != nullptr; p = p->next) out += " prop " + text(p->name) + "=" + text(p->value);
      out += "\n";
    };
    auto list = [&](const char* what, const ClassList* e) {
      for (; e != nullptr; e = e->next)
        out += std::string("  ") + what + " " + text(e->target ? e->target->name : nullptr) + " " +
               num(e->flags) + num(e->policy) + num(e->versionDepth) +
               text(e->storMgr ? e->storMgr->name : nullptr) + "\n";
    };
    out += "master " + text(m->name) + " " + num(m->flags) + text(m->version);
    props(m->props);
    for (const ClassTable* c = m->firstClass; c != nullptr; c = c->next) {
      out += "class " + text(c->name) + " " + num(c->flags) + num(c->relPath) + num(c->physType) +
             num(c->objType) + text(c->label) + text(c->defSubdir) + text(c->defName) +
             text(c->defModifier) + " " + num(c->maxNameLen);
      props(c->props);
      list("parent", c->parents);
      list("child", c->children);
      for (const View* v = c->views; v != nullptr; v = v->next) {
        out += " view " + text(v->name) + " " + num(v->flags) +
               text(v->iniClass ? v->iniClass->name : nullptr) +
               text(v->viewClass ? v->viewClass->name : nullptr) + "\n";
        list("viewclass", v->classes);
      }
      for (const Relation* r = c->relations; r != nullptr; r = r->next) {
        out += " rel " + text(r->name) + " " + num(r->relType) + num(r->cardinality) + "\n";
        list("relclass", r->classes);
      }
    }
    for (const StorMgrTable* s = m->firstStorMgr; s != nullptr; s = s->next) {
      out += "stormgr " + text(s->name) + " " + num(s->kind) + num(s->flags) + num(s->policy) +
             num(s->versionDepth);
      props(s->props);
    }
    for (const SchemaTable* s = m->firstSchema; s != nullptr; s = s->next) {
      out += "schema " + text(s->name) + " " + num(s->flags);
      props(s->props);
      list("class", s->classes);
    }
    for (const DatabaseTable* d = m->firstDatabase; d != nullptr; d = d->next) {
      out += "database " + text(d->name) + " " + num(d->flags) + num(d->lockMode) +
             num(d->sortMode) + text(d->schema ? d->schema->name : nullptr) +
             text(d->storMgr ? d->storMgr->name : nullptr);
      props(d->props);
    }
    return out;
  }

  // Releases every master (between reading one form and the other).
  static void FreeMasters() {
    while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
    ozmiResetGlobals();
  }

  std::string temp_;
  ozmTraceSinkFn saved_sink_ = nullptr;
};
