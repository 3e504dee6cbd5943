// Uses a design database as another process of a team would, started anew
// (never a forked copy of a process that had the file open).
//
//   lintara_dbpeer make FILE               makes the design: snapshot "main"
//                                          with an empty block "top"
//   lintara_dbpeer read FILE OPENS         opens the design OPENS times and
//                                          counts the nets of its block
//                                          "top" each time; prints a line per
//                                          failure on standard error, then
//                                          "opens N failed F" (status 1 when
//                                          F > 0, or when a count went back)
//   lintara_dbpeer write FILE ROUNDS NETS  ROUNDS times: opens the design,
//                                          adds NETS nets to "top" in one
//                                          transaction (its lock of "top"
//                                          waits for another writer's up to
//                                          the lock time-out) and closes it;
//                                          prints "committed R" once round R
//                                          is committed (status 1 on a
//                                          failure, which it prints)
//   lintara_dbpeer rounds FILE N A B       N rounds of reading the design in
//                                          one read scope each: every net of
//                                          every block of snapshot "main";
//   lintara_dbpeer loads FILE N S A B      N public loads (ygBlockLoadPELLAN)
//                                          of the sheets s0.1 .. s<S-1>.1 by
//                                          turns, each with its symbols.
//                                          N 0: until standard input ends,
//                                          and "under way" once the first read
//                                          is done.
//                                          Both check that each read is one
//                                          version of the design: the nets of
//                                          every block all named with one
//                                          letter, A of them for an "A", B for
//                                          a "B"; they print a line per read
//                                          that is not on standard error,
//                                          then "reads N failed F mixed M
//                                          seen LETTERS" (status 1 when F or
//                                          M is not 0)
//   lintara_dbpeer serve FILE              answers commands on standard input,
//                                          one line each (below)
//
// Commands of serve, each answered "ok ...", or "error CATEGORY CODE TEXT":
//   open                 opens the design and finds "top" (kept open)
//   count                the nets of "top" through the open design: "ok N"
//   fresh                opens the design anew, counts, closes: "ok N"
//   add LABEL            adds a net to "top" (top locked for the call)
//   lock snapshot|top    locks the snapshot or "top" and keeps it locked
//   lock block NAME      locks the block NAME (the one of that name) and
//                        keeps it locked
//   lock config NAME     locks the default configuration of the block NAME
//   try NAME             locks the block NAME and the first line of its
//                        sheet 1 and gives both up again: "ok 1" when it had
//                        both, "ok 0" when either is held elsewhere
//   unlock               gives up what lock took
//   begin | commit | rollback
//   close                closes the design
// Standard output is flushed after every line. Status 2: bad arguments.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dbload/yg_database.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/names/names.h"
#include "model/nets/net.h"
#include "platform/db/pellan_access.h"
#include "platform/db/pellan_locks.h"
#include "platform/db/pellan_views.h"
#include "sheetfiles/load/block_loader.h"

using namespace Pellan;

namespace {

struct Design {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  ContainerT<IBlock const> top;

  // Opens the design and its snapshot "main"; `top` stays invalid when the
  // design has no one block "top".
  Result Open(const std::string& path, const char* client) {
    ListT<BlockInfo> found;
    Result r = db.OpenPellan(ProjectData(path, client, false));
    if (r) r = db.GetSnapshotByName(snapshot, "main");
    if (r) r = snapshot->FindBlock(found, "top", {});
    if (r && found.size() == 1) r = snapshot->GetBlock(top, found[0].index);
    return r;
  }
};

Result CountNets(const ContainerT<IBlock const>& top, int& count) {
  count = 0;
  if (!top.IsValid()) return Result::Failure(eCategoryModel, eCodeNotFound, "no block \"top\"");
  IteratorT<INet const> nets;
  Result r = top->GetIterNets(nets);
  for (; r && nets.IsValid(); ++nets) {
    String label;
    r = nets->GetLabel(label);
    ++count;
  }
  return r;
}

std::string Error(const Result& r) {
  return "error " + std::to_string(r.GetErrorCategory()) + " " + std::to_string(r.GetErrorCode()) + " " +
         r.GetDescription();
}

int Make(const std::string& path) {
  PellanPI db;
  MutableContainerT<ISnapshot> snapshot;
  MutableContainerT<IBlock> top;
  Result r = db.OpenPellan(ProjectData(path, "maker", true));
  if (r) r = db.AddSnapshot(snapshot, "main");
  if (r) r = snapshot->AddBlock(top, "top", false);
  if (!r) std::fprintf(stderr, "%s\n", Error(r).c_str());
  return r ? 0 : 1;
}

int Read(const std::string& path, long opens) {
  long failed = 0;
  int last = 0;
  bool back = false;
  for (long i = 0; i < opens; ++i) {
    Design d;
    int count = 0;
    Result r = d.Open(path, "reader");
    if (r) r = CountNets(d.top, count);
    if (!r) {
      ++failed;
      std::fprintf(stderr, "open %ld: %s\n", i, Error(r).c_str());
      continue;
    }
    if (count < last) {
      back = true;
      std::fprintf(stderr, "open %ld: %d nets after %d\n", i, count, last);
    }
    last = count;
  }
  std::printf("opens %ld failed %ld\n", opens, failed);
  return failed == 0 && !back ? 0 : 1;
}

int Write(const std::string& path, long rounds, long nets) {
  const std::string me = std::to_string(::getpid());
  for (long round = 1; round <= rounds; ++round) {
    Design d;
    MutableContainerT<IBlock> top;
    Result r = d.Open(path, "writer");
    if (r && !d.top.IsValid()) r = Result::Failure(eCategoryModel, eCodeNotFound, "no block \"top\"");
    // Another writer's lock of "top" is waited for, as a store waits.
    for (int waited = 0; r; waited += 2) {
      r = LockerT<IBlock>::Lock(d.top, top);
      if (r || r.GetErrorCategory() != eCategoryLock || waited > LockTimeoutMillis()) break;
      r = Result::Success();
      ::usleep(2000);
    }
    if (r) r = d.snapshot->BeginTransaction();
    for (long i = 0; r && i < nets; ++i) {
      MutableContainerT<INet> net;
      r = top->AddNet(net, "w" + me + "-" + std::to_string(round) + "-" + std::to_string(i), {eNetTypeSignal});
    }
    if (r) r = d.snapshot->CommitTransaction();
    if (!r) {
      std::printf("round %ld %s\n", round, Error(r).c_str());
      std::fflush(stdout);
      return 1;
    }
    std::printf("committed %ld\n", round);
    std::fflush(stdout);
  }
  return 0;
}

// What the reads of one version check: the nets of one block read, by the
// first letter of their names.
struct Versions {
  long reads = 0, failed = 0, mixed = 0;
  std::string seen;  // the letters of the versions read
  long expected[2] = {0, 0};  // nets of a block of version A, B

  // Whether the names (of one block each) are one version.
  bool OneVersion(const std::vector<std::vector<std::string>>& blocks, std::string& why) {
    char letter = 0;
    for (const auto& names : blocks) {
      for (const std::string& name : names) {
        const char first = name.empty() ? '?' : name[0];
        if (letter == 0) letter = first;
        if (first != letter) {
          why = "net " + name + " beside nets of version " + std::string(1, letter);
          return false;
        }
      }
    }
    for (const auto& names : blocks) {
      const long want = letter == 'A' ? expected[0] : letter == 'B' ? expected[1] : -1;
      if (long(names.size()) != want) {
        why = std::to_string(names.size()) + " nets of version " + std::string(1, letter ? letter : '?') +
              " in a block, not " + std::to_string(want);
        return false;
      }
    }
    if (letter != 0 && seen.find(letter) == std::string::npos) seen += letter;
    return true;
  }
  std::FILE* out = stdout;  // where the report goes
  bool untilTold = false;   // reads until standard input ends

  void Count(const Result& r, const std::vector<std::vector<std::string>>& blocks) {
    if (++reads == 1 && untilTold) {
      std::fprintf(out, "under way\n");
      std::fflush(out);
    }
    std::string why;
    if (!r) {
      ++failed;
      std::fprintf(stderr, "read %ld: %s\n", reads, Error(r).c_str());
    } else if (!OneVersion(blocks, why)) {
      ++mixed;
      std::fprintf(stderr, "read %ld: not one version: %s\n", reads, why.c_str());
    }
  }
  int Report() const {
    std::fprintf(out, "reads %ld failed %ld mixed %ld seen %s\n", reads, failed, mixed,
                 seen.empty() ? "-" : seen.c_str());
    std::fflush(out);
    return failed == 0 && mixed == 0 ? 0 : 1;
  }
};

// Whether the reads go on: N of them, or (N 0) until standard input ends.
bool GoOn(long done, long wanted) {
  if (wanted > 0) return done < wanted;
  pollfd in{0, POLLIN, 0};
  return ::poll(&in, 1, 0) == 0;
}

int Rounds(const std::string& path, long rounds, Versions& v) {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  Result opened = db.OpenPellan(ProjectData(path, "rounds", false));
  if (opened) opened = db.GetSnapshotByName(snapshot, "main");
  if (!opened) {
    std::fprintf(stderr, "%s\n", Error(opened).c_str());
    return 2;
  }
  for (long round = 0; GoOn(round, rounds); ++round) {
    std::vector<std::vector<std::string>> blocks;
    const ReadScope scope(snapshot);
    ListT<BlockInfo> listed;
    Result r = snapshot->GetListBlocks(listed);
    for (size_t i = 0; r && i < listed.size(); ++i) {
      ContainerT<IBlock const> block;
      IteratorT<INet const> nets;
      r = snapshot->GetBlock(block, listed[i].index);
      if (r) r = block->GetIterNets(nets);
      blocks.emplace_back();
      for (; r && nets.IsValid(); ++nets) {
        String label;
        r = nets->GetLabel(label);
        blocks.back().push_back(label);
      }
    }
    v.Count(r, blocks);
  }
  return v.Report();
}

// The names of the nets of a loaded sheet.
std::vector<std::string> NetNames(block* sheet) {
  std::vector<std::string> names;
  for (object* o : sheet->GetObjects()) {
    if (o->GetType() != OBJ_NET) continue;
    auto* n = static_cast<net*>(o);
    int unnamed = 0;
    const char* name = qjGetNetName(n, n->GetSegments(), &unnamed, 1);
    names.push_back(name != nullptr ? name : "?");
  }
  return names;
}

int Loads(const std::string& path, long loads, long sheets, Versions& v) {
  // The library's messages go to descriptor 1: moved to standard error, so
  // that standard output keeps the report.
  std::fflush(stdout);
  v.out = ::fdopen(::dup(STDOUT_FILENO), "w");
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  q_lintara_init(true);
  try {
    ygOpenPELLAN(path.c_str(), "main", "loads", false);
  } catch (const Result& r) {
    std::fprintf(stderr, "%s\n", Error(r).c_str());
    return 2;
  }
  for (long i = 0; GoOn(i, loads); ++i) {
    const std::string name = "s" + std::to_string(i % sheets);
    Result r;
    std::vector<std::vector<std::string>> blocks;
    try {
      block* sheet = ygBlockLoadPELLAN(KIND_SCHEMATIC, "MAIN", name.c_str(), 1, 0, nullptr);
      if (sheet == nullptr) sheet = ygBlockLoadPELLAN(KIND_SCHEMATIC, "", name.c_str(), 1, 0, nullptr);
      if (sheet == nullptr) {
        r = Result::Failure(eCategoryModel, eCodeNotFound, "sheet " + name + " did not load");
      } else {
        blocks.push_back(NetNames(sheet));
        q_set_block(nullptr);
        q_free_block(sheet);
      }
    } catch (const Result& thrown) {
      r = thrown;
    }
    qjFreeLoadedSymbols();  // each load reads its symbols anew
    v.Count(r, blocks);
  }
  try {
    ygClosePELLAN();
  } catch (const Result&) {
  }
  return v.Report();
}

// The block of that name (the one), or an invalid handle.
Result BlockNamed(const ContainerT<ISnapshot const>& snapshot, const std::string& name, ContainerT<IBlock const>& b) {
  ListT<BlockInfo> found;
  Result r = snapshot->FindBlock(found, name, {});
  if (r && found.size() != 1) r = Result::Failure(eCategoryModel, eCodeNotFound, "no one block \"" + name + "\"");
  if (r) r = snapshot->GetBlock(b, found[0].index);
  return r;
}

// Locks the block and the first line of its sheet 1 and gives both up:
// whether it had both.
Result TrySheet(const ContainerT<ISnapshot const>& snapshot, const std::string& name, bool& had) {
  had = false;
  ContainerT<IBlock const> b;
  ListT<GroupInfo> groups;
  IUIDManager uid;
  ContainerT<IGroup const> group;
  ContainerT<IBlockViewQrl const> view;
  IteratorT<ILineQrl const> lines;
  Result r = BlockNamed(snapshot, name, b);
  if (r) r = b->GetListOwnedGroups(groups, eGroupTypeSheet);
  if (r && groups.empty()) r = Result::Failure(eCategoryModel, eCodeNotFound, "no sheet of " + name);
  if (r) r = snapshot->GetUIDManager(uid);
  if (r) r = uid.GetGroup(group, groups[0].index);
  if (r) r = IBlockViewQrl::Init(view, b, group);
  if (r) r = view->GetIterLines(lines);
  if (r && !lines.IsValid()) r = Result::Failure(eCategoryModel, eCodeNotFound, "no line in sheet 1 of " + name);
  if (!r) return r;
  MutableContainerT<IBlock> lockedBlock;
  MutableContainerT<ILineQrl> lockedLine;
  had = LockerT<IBlock>::Lock(b, lockedBlock) && LockerT<ILineQrl>::Lock(lines.GetContainer(), lockedLine);
  return r;
}

int Serve(const std::string& path) {
  std::unique_ptr<Design> design;
  MutableContainerT<ISnapshot> lockedSnapshot;
  MutableContainerT<IBlock> lockedTop;
  std::vector<MutableContainerT<IBlock>> lockedBlocks;
  std::vector<MutableContainerT<IConfig>> lockedConfigs;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string command = line.substr(0, line.find(' '));
    const std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : std::string();
    Result r;
    std::string answer = "ok";
    int count = 0;
    if (command == "open") {
      design = std::make_unique<Design>();
      r = design->Open(path, "peer");
    } else if (command == "fresh") {
      Design d;
      r = d.Open(path, "peer");
      if (r) r = CountNets(d.top, count);
      answer += " " + std::to_string(count);
    } else if (command == "close") {
      lockedSnapshot.Reset();
      lockedTop.Reset();
      lockedBlocks.clear();
      lockedConfigs.clear();
      design.reset();
    } else if (!design) {
      r = Result::Failure(eCategoryModel, eCodeEmptyHandle, "not open");
    } else if (command == "count") {
      r = CountNets(design->top, count);
      answer += " " + std::to_string(count);
    } else if (command == "add") {
      MutableContainerT<IBlock> top = lockedTop;
      MutableContainerT<INet> net;
      if (!design->top.IsValid()) r = Result::Failure(eCategoryModel, eCodeNotFound, "no block \"top\"");
      if (r && top.IsEmpty()) r = LockerT<IBlock>::Lock(design->top, top);
      if (r) r = top->AddNet(net, argument, {eNetTypeSignal});
    } else if (command == "lock" && argument.rfind("block ", 0) == 0) {
      ContainerT<IBlock const> b;
      lockedBlocks.emplace_back();
      r = BlockNamed(design->snapshot, argument.substr(6), b);
      if (r) r = LockerT<IBlock>::Lock(b, lockedBlocks.back());
    } else if (command == "lock" && argument.rfind("config ", 0) == 0) {
      ContainerT<IConfig const> config;
      lockedConfigs.emplace_back();
      r = design->snapshot->GetDefaultConfig(config, argument.substr(7));
      if (r) r = LockerT<IConfig>::Lock(config, lockedConfigs.back());
    } else if (command == "lock" && argument == "snapshot") {
      r = LockerT<ISnapshot>::Lock(design->snapshot, lockedSnapshot);
    } else if (command == "lock" && argument == "top") {
      r = design->top.IsValid() ? LockerT<IBlock>::Lock(design->top, lockedTop)
                                : Result::Failure(eCategoryModel, eCodeNotFound, "no block \"top\"");
    } else if (command == "try") {
      bool had = false;
      r = TrySheet(design->snapshot, argument, had);
      answer += had ? " 1" : " 0";
    } else if (command == "unlock") {
      lockedSnapshot.Reset();
      lockedTop.Reset();
      lockedBlocks.clear();
      lockedConfigs.clear();
    } else if (command == "begin") {
      r = design->snapshot->BeginTransaction();
    } else if (command == "commit") {
      r = design->snapshot->CommitTransaction();
    } else if (command == "rollback") {
      r = design->snapshot->RollbackTransaction();
    } else {
      r = Result::Failure(eCategoryModel, eCodeInvalidArgument, "unknown command " + command);
    }
    std::printf("%s\n", r ? answer.c_str() : Error(r).c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1], file = argv[2];
  if (mode == "make" && argc == 3) return Make(file);
  if (mode == "read" && argc == 4) return Read(file, std::atol(argv[3]));
  if (mode == "write" && argc == 5) return Write(file, std::atol(argv[3]), std::atol(argv[4]));
  if (mode == "serve" && argc == 3) return Serve(file);
  Versions v;
  v.untilTold = argc > 3 && std::atol(argv[3]) <= 0;
  if (mode == "rounds" && argc == 6) {
    v.expected[0] = std::atol(argv[4]);
    v.expected[1] = std::atol(argv[5]);
    return Rounds(file, std::atol(argv[3]), v);
  }
  if (mode == "loads" && argc == 7) {
    v.expected[0] = std::atol(argv[5]);
    v.expected[1] = std::atol(argv[6]);
    return Loads(file, std::atol(argv[3]), std::max(1L, std::atol(argv[4])), v);
  }
  return 2;
}
