// The decoded image of a binary master definition file, between reading its
// fields and applying them to a master. Internal to the master file readers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/kzdufs.h"
#include "storage/core/records.h"

namespace ozmi {

// Empty texts stand for missing ones, as the file stores them.
struct BinProp {
  std::string name, value;
};
struct BinClassRef {
  std::string target;
  uint32_t flags = 0, policy = 0;
  int32_t versionDepth = 0;
  std::string storMgr;
};
using BinClassList = std::vector<BinClassRef>;
struct BinRel {
  std::string name;
  int32_t relType = 0, cardinality = 0;
};
struct BinView {
  std::string name;
  uint32_t flags = 0;
  std::string iniClass, viewClass;
  BinClassList classes;
};
struct BinClass {
  std::string name;
  uint32_t flags = 0;
  int32_t relPath = 0, physType = 0, objType = 0;
  std::string label, defSubdir, defName, defModifier;
  int32_t maxNameLen = 0;
  std::vector<BinRel> rels;
  std::vector<BinProp> props;
  BinClassList parents, children;
  std::vector<BinView> views;
  std::vector<BinClassList> relLists;  // of the class's last relationships
};
struct BinStorMgr {
  std::string name;
  int32_t kind = 0;
  uint32_t flags = 0, policy = 0;
  int32_t versionDepth = 0;
  std::vector<BinProp> props;
};
struct BinSchema {
  std::string name;
  uint32_t flags = 0;
  BinClassList classes;
  std::vector<BinProp> props;
};
struct BinDatabase {
  std::string name;
  uint32_t flags = 0;
  int32_t lockMode = 0, sortMode = 0;
  std::string schema, storMgr;
  std::vector<BinProp> props;
};
struct BinFile {
  std::string path, versionText;
  int32_t version = 0, timeStamp = 0;
};
struct BinMaster {
  std::string name;
  uint32_t flags = 0;
  std::string userId, host;
  int32_t created = 0;
  int32_t fileCount = 0;  // 0 or less: nothing follows the file list
  std::vector<BinFile> files;
  std::vector<BinClass> classes;
  std::vector<BinStorMgr> storMgrs;
  std::vector<BinSchema> schemas;
  std::vector<BinDatabase> databases;
  std::vector<BinProp> props;
};

// Decodes the fields after the version text and development number of a file
// of `size` bytes (header included); oldLists: the "5.1dm" layout without the
// relationship-list count. False for a damaged file.
bool DecodeBody(kzDufsBID* f, long size, bool oldLists, BinMaster& image);
// Applies a decoded image to the master of its name (found or created):
// status 0 new, 14 existing; null when no master can be had.
MasterTable* ApplyBody(const BinMaster& image, int facId, const char* facVersion, int appData,
                       const char* fileName, int* status);

}  // namespace ozmi
