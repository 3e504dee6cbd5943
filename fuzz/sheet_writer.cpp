// Fuzzes the sheet writer on whatever block the reader makes of arbitrary
// bytes (first byte: odd a symbol, even a schematic; every instance gets one
// fixed symbol). The written file must end with its end record, keep every
// continued line within 80 columns and read back as a writable block; when
// the bytes read without complaint, so must the written file (but for the
// one message the format gives each stretch line): the writer writes only
// what the reader accepts. Reading the written file drops no net.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "os/os.h"
#include "runtime/kzstr.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/data_source.h"
#include "sheet_setup.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "sheet_writer: check of line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

int64_t FixedNow() { return 1780309800; }

std::string WriteText(block* b) {
  FILE* f = std::tmpfile();
  Check(qjWriteBlockRecords(b, f) == 0);
  std::rewind(f);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Lines written outside the continuation writer (box, circle, arc) may be
// longer; every other physical line keeps to 80 columns.
void CheckLines(const std::string& file) {
  Check(file.size() >= 2 && file.compare(file.size() - 2, 2, "E\n") == 0);
  for (size_t at = 0; at < file.size();) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    const char kind = file[at];
    if (kind != 'b' && kind != 'c' && kind != 'a') Check(end - at <= 80);
    at = end + 1;
  }
}

int NetCount(const block* b) {
  int n = 0;
  for (const object* o : b->GetObjects()) n += o->GetType() == OBJ_NET || o->GetType() == OBJ_WIRE ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_sheet::GateSymbol* source = [] {
    q_quiet = 1;
    fuzz_sheet::LoadSettings(false);
    os::SetClock(FixedNow, nullptr, nullptr);
    auto* s = new fuzz_sheet::GateSymbol();  // kept for the run
    Qrl::Core::q_set_data_source(s);
    return s;
  }();
  (void)source;
  const int kind = size > 0 && (data[0] & 1) != 0 ? KIND_SYMBOL : KIND_SCHEMATIC;
  std::string text = size > 1 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
  qjReadResetCounts();
  block* b = fuzz_sheet::ReadText(kind, "fuzz", text);
  // Files of older versions are migrated as they are read; the migration's
  // own target checks what it makes, so the clean round trip is asked of
  // current files only.
  const bool current = text.compare(0, 5, "V 53\n") == 0;
  const bool clean = current && qjReadWarningCount() == 0 && qjReadErrorCount() == 0;
  if (!b->isReadOnly()) {
    const std::string written = WriteText(b);
    CheckLines(written);
    qjReadResetCounts();
    block* again = fuzz_sheet::ReadText(kind, "fuzz", written);
    // The stretch line of a cable instance keeps the format's origin 0,
    // which the reader reports once per line before it recognises it.
    int stretchLines = 0;
    for (size_t at = written.find("\nA 0 0 0 0 0 0 STRETCH="); at != std::string::npos;
         at = written.find("\nA 0 0 0 0 0 0 STRETCH=", at + 1)) {
      ++stretchLines;
    }
    if (clean) Check(qjReadWarningCount() + qjReadErrorCount() == stretchLines);
    Check(!again->isReadOnly());
    // Reading what was written loses no net.
    Check(NetCount(again) == NetCount(b));
    q_free_block(again);
  }
  q_free_block(b);
  return 0;
}
