// The checker's test fixture: symbol and sheet texts read with the reader,
// the checker's files kept in memory, symbols answered by name, and a run
// whose printed messages are captured.
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "model/core/text.h"
#include "runtime/kzstr.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/checker/checker_internal.h"
#include "sheetfiles/sheet_fixture.h"

namespace checker_test {

using namespace sheet_test;
using namespace Qrl::Checker;

inline std::string SymbolText(const std::string& records, int type = 1) {
  return "V 53\nY " + std::to_string(type) + "\nD 0 0 100 100\nZ 10\ni 0\n" + records + "E\n";
}

inline std::string SheetText(const std::string& records) { return "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 0\n" + records + "E\n"; }

// A pin with a label (no label for an empty name), at (0, 10 * id).
inline std::string Pin(int id, const std::string& name, const std::string& more = "") {
  const std::string y = std::to_string(10 * id);
  std::string s = "P " + std::to_string(id) + " 0 " + y + " 10 " + y + " 0 2 0\n";
  if (!name.empty()) s += "L 2 " + y + " 8 0 1 0 1 0 " + name + "\n";
  return s + more;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Files of the checker kept in memory: the wirelist text (a write fails from
// the given write on), pin-order files by symbol name, a second sheet, and
// the sheet's own symbol.
class MemoryFiles : public ICheckerFiles {
 public:
  class Out : public IWirelistOut {
   public:
    explicit Out(MemoryFiles& files) : files_(files) {}
    int Write(const char* text) override {
      if (files_.failFrom >= 0 && files_.writes++ >= files_.failFrom) {
        errno = ENOSPC;  // the reason a failed write leaves, as the system's do
        return -1;
      }
      files_.wirelist += text;
      return 0;
    }
    bool Close() override {
      files_.closed = true;
      if (files_.failClose) errno = EDQUOT;
      return !files_.failClose;
    }

   private:
    MemoryFiles& files_;
  };

  std::unique_ptr<IWirelistOut> OpenWirelist(block*, bool) override {
    if (refuseWirelist) {
      errno = EACCES;
      return nullptr;
    }
    opened = true;
    return std::make_unique<Out>(*this);
  }
  bool ReadPinOrderFile(block* symbol, std::string& contents) override {
    auto it = pinOrderFiles.find(symbol->GetName());
    if (it == pinOrderFiles.end()) return false;
    contents = it->second;
    return true;
  }
  bool SheetExists(block*, int number) override { return number == 2 && secondSheet; }
  bool DifferentDirectories(block*, block*) override { return false; }
  block* LoadSheetSymbol(block*) override { return sheetSymbol != nullptr ? q_copy_block(sheetSymbol) : nullptr; }

  std::string wirelist;
  int failFrom = -1;
  int writes = 0;
  bool refuseWirelist = false;
  bool failClose = false;  // the last writes fail at the close
  bool opened = false;
  bool closed = false;
  bool secondSheet = false;
  block* sheetSymbol = nullptr;
  std::map<std::string, std::string> pinOrderFiles;
};

// Answers symbols by name.
class NamedSource : public Qrl::Core::IDataSource {
 public:
  block* GetSymbolBlock(const char*, const char* name, const char*) const override {
    auto it = symbols.find(name);
    return it == symbols.end() ? nullptr : q_copy_block(it->second);
  }
  std::map<std::string, block*> symbols;
};

class Checker : public Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    SetCheckerFiles(&files_);
    Qrl::Core::q_set_data_source(&source_);
  }
  void TearDown() override {
    SetCheckerFiles(nullptr);
    Sheets::TearDown();
  }

  block* Symbol(const std::string& name, const std::string& records, int type = 1) {
    block* s = Read(KIND_SYMBOL, SymbolText(records, type));
    s->SetNameOwned(kzStringDup(name.c_str()));
    source_.symbols[name] = s;
    return s;
  }

  // Runs the check and answers what it printed.
  std::string Check(block* b, int* result = nullptr) {
    testing::internal::CaptureStdout();
    const int r = q_check_schematic(b);
    if (result != nullptr) *result = r;
    return testing::internal::GetCapturedStdout();
  }

  // The setup pass over a symbol alone: working names of its pins, single
  // widths and the pin order; what was printed.
  std::string OrderPins(block* symbol) {
    testing::internal::CaptureStdout();
    NamePinsOfSymbol(nullptr, symbol, 1);
    SingleWidthFlags(symbol, 1);
    PinOrderStep(symbol, 1);
    std::string printed = testing::internal::GetCapturedStdout();
    PinOrderStep(symbol, 0);
    SingleWidthFlags(symbol, 0);
    NamePinsOfSymbol(nullptr, symbol, 0);
    return printed;
  }

  MemoryFiles files_;
  NamedSource source_;
};

}  // namespace checker_test
