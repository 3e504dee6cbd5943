// Generated sheet files shared by the sheet benchmarks: 10k to 40k nets (4
// joints, 3 segments and 1 label each), instances over 20 symbols with a pin
// connection each, and one bus net; the settings loaded from empty levels,
// reads kept quiet, the files removed at exit; sheets read back from them,
// and standard output silenced while a timed loop prints.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "os/os.h"
#include "runtime/kzstr.h"
#include "runtime/zvstream.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/data_source.h"

namespace sheet_bench {

// The settings loaded from empty levels, quiet reads, kept files removed at
// exit.
inline const std::string& Root() {
  static const std::string* root = [] {
    // In TMPDIR when set (a tmpfs, to time the engine without the disk).
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lintara_sheet_bench_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* kept = new std::string(pattern);
    std::filesystem::create_directories(*kept + "/home");
    std::filesystem::create_directories(*kept + "/work");
    os::SetEnv("ZRB_HOME", (*kept + "/home").c_str());
    os::UnsetEnv("FDIR");
    if (!Qrl::iAppConfiguration::Instance().Load(*kept + "/work")) std::abort();
    Qrl::iAppConfigurationUtils::Instance().SetMode("DB_ERR_VERBOSE", 0);
    Qrl::iAppConfigurationUtils::Instance().SetMode("CHECK_COMP_DATES", 0);
    q_quiet = 1;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*root, ec);
    });
    return kept;
  }();
  return *root;
}

// ---- Generated files ----

inline std::string Head() { return "V 53\nF Case\nY 0\nD 0 0 20000 20000\nZ 10\ni 0\n"; }

// Net i: four joints in a row, three segments, a label on the first segment;
// its first joint is a pin joint when an instance connects to it.
inline void AppendNet(std::string& out, int id, int x, int y, bool pinned) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "N %d\nJ %d %d %d\nJ %d %d 4\nJ %d %d 4\nJ %d %d 1\nS 1 2\nS 2 3\nS 3 4\n"
                "L %d %d 10 0 1 0 1 0 N%d\n",
                id, x, y, pinned ? 2 : 1, x + 10, y, x + 20, y, x + 30, y, x + 5, y + 2, id);
  out += buf;
}

// Instance k of symbol k % 20 at (x, y - 10): its pin 1 (at (0, 10)) lies on
// the first joint of net `net`.
inline void AppendInstance(std::string& out, int id, int symbol, int x, int y, int net) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "I %d lib:sym%d 1 %d %d 0 1 '\nA %d %d 10 0 1 3 REFDES=U%d\nC %d 1 1 0\nX 2 0\n",
                id, symbol, x, y - 10, x, y - 10, id, net);
  out += buf;
}

inline std::string NetsFile(int nets, int instances) {
  std::string out = Head();
  out.reserve(static_cast<size_t>(nets) * 110 + static_cast<size_t>(instances) * 90);
  for (int i = 0; i < nets; ++i) AppendNet(out, i + 1, (i % 200) * 50, (i / 200) * 20, i < instances);
  for (int k = 0; k < instances; ++k) AppendInstance(out, nets + k + 1, k % 20, (k % 200) * 50, (k / 200) * 20, k + 1);
  return out + "E\n";
}

inline std::string BusFile(int joints) {
  std::string out = Head() + "N 1\n";
  out.reserve(static_cast<size_t>(joints) * 24);
  char buf[64];
  for (int i = 0; i < joints; ++i) {
    std::snprintf(buf, sizeof buf, "J %d 0 %d\n", i * 10, i == 0 || i == joints - 1 ? 7 : 10);
    out += buf;
  }
  for (int i = 1; i < joints; ++i) {
    std::snprintf(buf, sizeof buf, "B %d %d\n", i, i + 1);
    out += buf;
  }
  return out + "L 5 2 10 0 1 0 1 0 D[0:7]\nE\n";
}

// The file of a generated text, written once.
inline const std::string& File(const std::string& name, std::string (*make)(int, int), int a, int b) {
  static std::map<std::string, std::string> paths;
  auto [it, added] = paths.try_emplace(name);
  if (added) {
    it->second = Root() + "/" + name;
    const std::string text = make(a, b);
    FILE* f = std::fopen(it->second.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return it->second;
}

inline std::string NetsOnly(int nets, int) { return NetsFile(nets, 0); }
inline std::string WithInstances(int nets, int instances) { return NetsFile(nets, instances); }
inline std::string Bus(int joints, int) { return BusFile(joints); }

// Twenty symbols of a box and four named pins, answered by name.
class Symbols : public Qrl::Core::IDataSource {
 public:
  Symbols() {
    const std::string text =
        "V 53\nY 1\nD 0 0 40 40\nZ 10\ni 4\nP 1 0 10 10 10 0 2 0\nL 2 10 8 0 1 0 1 0 A\n"
        "P 2 0 30 10 30 0 2 0\nL 2 30 8 0 1 0 1 0 B\nP 3 40 10 30 10 0 3 0\nL 32 10 8 0 1 0 1 0 Y\n"
        "P 4 40 30 30 30 0 3 0\nL 32 30 8 0 1 0 1 0 Z\nb 10 0 30 40\nU 0 50 10 0 1 0 REFDES=U?\nE\n";
    for (int i = 0; i < 20; ++i) {
      block* b = q_alloc_block(KIND_SYMBOL);
      b->SetNameOwned(kzStringDup(("sym" + std::to_string(i)).c_str()));
      q_copy_block(b);
      std::string copy = text;
      FILE* f = fmemopen(copy.data(), copy.size(), "rb");
      qjBlockReadStream(b, f);
      std::fclose(f);
      blocks_[b->GetName()] = b;
    }
  }
  block* GetSymbolBlock(const char*, const char* name, const char*) const override {
    auto it = blocks_.find(name);
    return it != blocks_.end() ? q_copy_block(it->second) : nullptr;
  }

 private:
  std::map<std::string, block*> blocks_;
};

// A new schematic read from the file through the data source in place;
// null when the read fails or is cancelled. The caller frees it
// (q_free_block).
inline block* ReadInto(const std::string& path) {
  block* b = q_alloc_block(KIND_SCHEMATIC);
  b->SetNameOwned(kzStringDup("bench"));
  q_copy_block(b);
  FILE* f = zvFopen(path.c_str(), "rb");
  q_rcancelled = 0;
  const bool read = f != nullptr && qjBlockReadStream(b, f) == 1 && q_rcancelled == 0;
  if (f != nullptr) zvFclose(f);
  if (read) return b;
  q_free_block(b);
  return nullptr;
}

// A schematic read from the file, its symbols answered by Symbols; the
// caller frees it (q_free_block).
inline block* ReadSheet(const std::string& path) {
  static Symbols* symbols = new Symbols();  // kept for the run
  Qrl::Core::q_set_data_source(symbols);
  block* b = ReadInto(path);
  if (b == nullptr) std::abort();
  return b;
}

// Standard output goes to /dev/null while one lives, so that messages of a
// timed loop are not timed into the terminal.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    null_ = ::open("/dev/null", O_WRONLY);
    ::dup2(null_, 1);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    ::close(null_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
  int null_ = -1;
};

}  // namespace sheet_bench
