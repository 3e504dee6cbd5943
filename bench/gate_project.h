// The generated gates projects: for the database benchmarks one sheet of N
// two-input gates (the sample's PARTS:nand2) in the primary library, gate k
// driving net Nk, which feeds input A of gate k+1 and input B of gate k+2;
// for the project road many such sheets of a few gates in one folder. Made
// once per size in the sheet benchmarks' directory, and opened as the
// example host opens a project.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/sheet_files.h"
#include "runtime/zvfdir.h"
#include "tools/lintara/sample_project.h"

namespace gate_project {

[[noreturn]] inline void Die(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

// Gate k: nand2 at a grid place; its pins A (0,10), B (0,30), Y (60,20).
// Rows of 100 gates, 60 units apart; a sheet that would grow taller than
// kMaxHeight gets wider rows instead: the database holds coordinates up to
// about 84,500 units (INT32_MAX in its finer resolution).
struct Place {
  int x, y;
};
inline constexpr int kMaxHeight = 40000;
inline int Columns(int gates) {
  constexpr int kRows = kMaxHeight / 60;
  return std::max(100, (gates + kRows - 1) / kRows);
}
inline Place GateAt(int k, int columns) { return {(k % columns) * 100, (k / columns) * 60}; }

// Net k: the output of gate k, a junction, and the inputs of gates k+1 (A)
// and k+2 (B) when they exist; labelled Nk.
inline std::string SheetText(int gates) {
  const int columns = Columns(gates);
  char buf[256];
  std::snprintf(buf, sizeof buf, "V 53\nF Case\nY 0\nD 0 0 %d %d\nZ 10\ni 0\n", columns * 100, kMaxHeight);
  std::string out = buf;
  for (int k = 0; k < gates; ++k) {
    const Place p = GateAt(k, columns);
    const int ox = p.x + 60, oy = p.y + 20;
    std::snprintf(buf, sizeof buf, "N %d\nJ %d %d 2\nJ %d %d %d\n", k + 1, ox, oy, ox + 10, oy,
                  k + 1 < gates ? 5 : 1);
    out += buf;
    int joints = 2;
    for (int d = 1; d <= 2 && k + d < gates; ++d) {
      const Place q = GateAt(k + d, columns);
      std::snprintf(buf, sizeof buf, "J %d %d 2\n", q.x, q.y + (d == 1 ? 10 : 30));
      out += buf;
      ++joints;
    }
    out += "S 1 2\n";
    for (int j = 3; j <= joints; ++j) out += "S 2 " + std::to_string(j) + "\n";
    std::snprintf(buf, sizeof buf, "L %d %d 10 0 1 0 1 0 N%d\n", ox + 2, oy + 2, k);
    out += buf;
  }
  for (int k = 0; k < gates; ++k) {
    const Place p = GateAt(k, columns);
    const int id = gates + k + 1;
    std::snprintf(buf, sizeof buf, "I %d parts:NAND2 1 %d %d 0 1 '\nA %d %d 10 0 1 3 REFDES=U%d\n", id, p.x, p.y,
                  p.x, p.y - 10, k);
    out += buf;
    // Joint 1 of net k+1 is its output pin; joint 3 of net k is input A
    // (from gate k-1), the last joint of net k-1 input B (from gate k-2).
    if (k >= 1) out += "C " + std::to_string(k) + " 3 1 0\n";
    if (k >= 2) out += "C " + std::to_string(k - 1) + " 4 2 0\n";
    out += "C " + std::to_string(k + 1) + " 1 3 0\n";
  }
  return out + "E\n";
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The libraries of a generated project: MAIN (primary, empty sch, sym and
// wir folders) and PARTS (read only, with the gate's symbol and pin order).
inline void MakeLibraries(const std::string& dir) {
  WriteFile(dir + "/tarn.ini", "DIR [pw] libs\\main (MAIN)\nDIR [r] libs\\parts (PARTS)\n");
  const std::string sample = LINTARA_SOURCE_DATA "/../examples/sample";
  std::filesystem::copy(sample + "/lintara-settings.xml", dir + "/lintara-settings.xml");
  std::filesystem::create_directories(dir + "/libs/parts/sym");
  std::filesystem::create_directories(dir + "/libs/main/sch");
  std::filesystem::create_directories(dir + "/libs/main/sym");
  std::filesystem::create_directories(dir + "/libs/main/wir");
  for (const char* f : {"nand2.1", "nand2.pin"})
    std::filesystem::copy(sample + "/libs/parts/sym/" + f, dir + "/libs/parts/sym/" + f);
}

// A project of its own per size, in the benchmark's directory.
inline std::string MakeProject(int gates) {
  const std::string dir = sheet_bench::Root() + "/gates" + std::to_string(gates);
  if (std::filesystem::exists(dir)) return dir;
  MakeLibraries(dir);
  WriteFile(dir + "/libs/main/sch/flat.1", SheetText(gates));
  return dir;
}

// A project of many small sheets in one folder: the primary library's sch
// holds `sheets` sheets "s00000.1", "s00001.1", ... of `gates` gates each;
// made once per size, in the benchmark's directory.
inline std::string MakeSheetsProject(int sheets, int gates) {
  const std::string dir =
      sheet_bench::Root() + "/sheets" + std::to_string(sheets) + "x" + std::to_string(gates);
  if (std::filesystem::exists(dir)) return dir;
  MakeLibraries(dir);
  const std::string text = SheetText(gates);
  char name[32];
  for (int i = 0; i < sheets; ++i) {
    std::snprintf(name, sizeof name, "/s%05d.1", i);
    WriteFile(dir + "/libs/main/sch" + name, text);
  }
  return dir;
}

// The project open for one benchmark (the storage manager serves one at a
// time).
struct OpenProject {
  std::unique_ptr<lintara_host::ProjectScope> scope;
  explicit OpenProject(int gates) : OpenProject(MakeProject(gates)) {}
  // A project made here (the settings of an empty level loaded first).
  explicit OpenProject(const std::string& dir) {
    ::setenv("ZRB_HOME", LINTARA_SOURCE_DATA "/../examples/install", 1);
    ::unsetenv("FDIR");
    zvFdirReset();
    sheet_bench::QuietStdout quiet;
    scope = std::make_unique<lintara_host::ProjectScope>(dir);
    if (scope->Status() != 0) Die("the project does not open: " + std::to_string(scope->Status()));
  }
};

}  // namespace gate_project
