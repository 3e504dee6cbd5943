// Fuzzes opening a design database file whose bytes come from the input: the
// format, identity and integrity checks at open, and the reads a host makes
// next (snapshots, blocks, definitions, symbols and sheets loaded from
// them). The first byte chooses how the file is made: the rest of the input
// is the whole file, or a list of edits (overwrites, words, cuts, appended
// bytes) to a small design file the stand-in wrote at start-up (its pages
// are 512 bytes, so that the edits reach every table); it also chooses
// whether the file is created when empty, and whether a new file's tables
// wait for its first write. An open either fails
// with a described result or gives a database whose reads answer or throw
// their results.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "dbload/pellan_block.h"
#include "dbload/symbol_loader.h"
#include "fuzz/db_setup.h"
#include "fuzz/sheet_setup.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "platform/db/pellan_access.h"

namespace {

using namespace ::Pellan;
using fuzz_db::Check;
using fuzz_db::Input;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The design file and its side files go.
void RemoveDesign(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lock"}) std::remove((path + suffix).c_str());
}

// A small design written by the stand-in in 512-byte pages: a sheet with two
// placed instances of a definition with a view, a net drawn between their
// pins, a bus, attributes, a configuration with its path.
std::string ReferenceDesign(const std::string& path) {
  RemoveDesign(path);
  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) == SQLITE_OK)
    sqlite3_exec(raw, "PRAGMA page_size=512; CREATE TABLE x(a); DROP TABLE x;", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  {
    PellanPI db;
    MutableContainerT<ISnapshot> snapshot;
    Check(db.OpenPellan(ProjectData(path, "fuzz", true)) && db.AddSnapshot(snapshot, "main"));
    MutableContainerT<IBlock> top;
    MutableContainerT<IGroup> group;
    MutableContainerT<IBlockViewQrl> view;
    MutableContainerT<IConfig> config;
    Check(snapshot->AddBlock(top, "top", false) &&
          top->SetType(Qrl::Pellan::MakeBlockType(eBlockTypeSheets, eBlockTypeSchematic)) &&
          snapshot->AddGroup(group, "1", eGroupTypeSheet) && group->SetOwner(Qrl::Pellan::GetBlockIndex(top)) &&
          group->SetAttribute(Qrl::Pellan::MangledName("ID"), "1") &&
          IBlockViewQrl::Add(view, top, ContainerT<IGroup const>(group)) &&
          snapshot->AddDefaultConfig(config, "top"));
    MutableContainerT<IComp> def;
    MutableContainerT<ICompViewQrl> defView;
    Check(snapshot->AddCompDefinition(def, "lib", "and2.1", "sym", {eCompTypeSymbol}) &&
          ICompViewQrl::Add(defView, def) && def->SetAttribute("PART", "7400", eAttrType1) &&
          defView->SetData({0, 500000, 1000000, 0}));
    for (const char* name : {"A", "Y"}) {
      MutableContainerT<IPin> pin;
      PinDataQrl data;
      data.x = name[0] == 'A' ? 0 : 1000000;
      data.y = 250000;
      Check(def->AddPin(pin, name, {ePinTypeIn}) && defView->SetPinData(ContainerT<IPin const>(pin), data));
    }
    std::vector<Index> pins;
    for (int i = 0; i < 2; ++i) {
      MutableContainerT<IComp> c;
      CompDataQrl place;
      place.x = i * 2540000;
      place.id = i + 1;
      Check(top->AddComp(c, ContainerT<IComp const>(def), "U" + std::to_string(i + 1)) &&
            view->SetCompData(ContainerT<IComp const>(c), place) && c->SetAttribute("VALUE", "x", eAttrType2));
      IteratorT<IPin const> it;
      Check(c->GetIterPins(it));
      for (; it.IsValid(); ++it) pins.push_back(Qrl::Pellan::GetPinIndex(it.GetContainer()));
    }
    MutableContainerT<INet> net;
    MutableContainerT<INetQrl> drawn;
    NetDataQrl data;
    data.segments.joints = {{1000000, 250000, pins[1]}, {2540000, 250000, pins[2]}};
    data.segments.segments = {{0, 1}};
    data.name = "N1";
    data.id = 3;
    Check(top->AddNet(net, "N1", {eNetTypeSignal}) && view->AddNetQrl(drawn, ContainerT<INet const>(net), data));
    MutableContainerT<IBus> bus;
    BusDataQrl busData;
    busData.segments.joints = {{0, 1000000, Index()}, {2540000, 1000000, Index()}};
    busData.segments.segments = {{0, 1}};
    busData.id = 4;
    Check(top->AddBus(bus, "D[0:1]") && view->SetBusData(ContainerT<IBus const>(bus), busData) &&
          bus->ReplaceNets({ContainerT<INet const>(net)}));
    ContainerT<IPath const> path;
    Check(ContainerT<IConfig const>(config)->GetPathByHierarchyIndexes(path, {}));
    Check(db.ClosePellan());
  }
  std::string bytes = ReadFile(path);
  RemoveDesign(path);
  return bytes;
}

// The reference file with the input's edits; offsets mostly in the header
// and at page starts.
std::string Edited(Input& in, std::string bytes) {
  while (!in.AtEnd() && !bytes.empty()) {
    const uint8_t op = in.Byte();
    size_t at = (op & 0x80) != 0 ? in.Byte() % 100 : size_t(uint16_t(in.Int())) % bytes.size();
    if ((op & 0x40) != 0) at = (at / 512) * 512 + in.Byte() % 16;
    at %= bytes.size();
    switch (op % 5) {
      case 0:  // bytes overwritten
        for (int n = 1 + in.Byte() % 8; n > 0 && at < bytes.size(); --n) bytes[at++] = char(in.Byte());
        break;
      case 1: {  // a big-endian word set to a small or any value
        const uint32_t v = in.Flag() ? uint32_t(in.Int()) : in.Byte();
        for (int i = 0; i < 4 && at + size_t(i) < bytes.size(); ++i) bytes[at + size_t(i)] = char(v >> (24 - 8 * i));
        break;
      }
      case 2:  // cut short
        bytes.resize(at);
        break;
      case 3:  // bytes appended
        for (int n = in.Byte(); n > 0; --n) bytes.push_back(char(in.Byte()));
        break;
      default:  // a byte's bits flipped
        bytes[at] = char(bytes[at] ^ in.Byte());
        break;
    }
  }
  return bytes;
}

// What a host reads after an open; every failure is a result.
void ReadDesign(PellanPI& db, Input& in) {
  ContainerT<ISnapshot const> snapshot;
  if (!db.GetSnapshotByName(snapshot, "main")) return;
  SnapshotInfo info;
  (void)snapshot->GetInfo(info);
  ListT<BlockInfo> blocks;
  if (snapshot->GetListBlocks(blocks)) {
    for (size_t i = 0; i < blocks.size() && i < 3; ++i) {
      ContainerT<IBlock const> block;
      if (!snapshot->GetBlock(block, blocks[i].index)) continue;
      try {
        Qrl::Pellan::DataModel::PellanBlock sheet(snapshot, {}, block, "1", nullptr, true);
      } catch (const Result& r) {
        Check(!r.IsSuccess());
      }
    }
  }
  IteratorT<IComp const> definitions;
  if (snapshot->GetIterComps(definitions, {})) {
    for (int n = 0; definitions.IsValid() && n < 3; ++definitions, ++n) {
      Index index;
      if (!definitions->GetIndex(index)) continue;
      try {
        delete Qrl::Pellan::DataModel::LoadComponentBlock(snapshot, index);
      } catch (const Result& r) {
        Check(!r.IsSuccess());
      }
    }
  }
  if (in.Flag()) {
    MutableContainerT<ISnapshot> added;
    (void)db.AddSnapshot(added, "other");
  }
  while (!q_dtypes[KIND_SYMBOL].blocks.empty()) qjBlockRemoveFromDTBlockList(q_dtypes[KIND_SYMBOL].blocks.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string* reference = [] {
    fuzz_sheet::LoadSettings(false);
    return new std::string(ReferenceDesign(fuzz_db::ScratchDatabase::Get().Directory() + "/reference.db"));
  }();
  if (size == 0) return 0;
  const std::string path = fuzz_db::ScratchDatabase::Get().Directory() + "/opened.db";
  Input in(data + 1, size - 1);
  const uint8_t how = data[0];
  RemoveDesign(path);
  if ((how & 1) != 0) WriteFile(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  else WriteFile(path, Edited(in, *reference));

  DatabaseOptions options;
  options.busyTimeoutMillis = 50;
  options.tablesWithFirstWrite = (how & 8) != 0;
  {
    PellanPI db;
    const Result opened = db.OpenPellan(ProjectData(path, "fuzz", (how & 4) != 0, options));
    if (!opened) {
      Check(!opened.GetDescription().empty() && !db.IsOpen());
    } else {
      ReadDesign(db, in);
      (void)db.ClosePellan();
    }
  }
  RemoveDesign(path);
  return 0;
}
