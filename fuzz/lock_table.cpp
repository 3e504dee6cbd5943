// Fuzzes the shared lock table against a side file that others change: the
// input is a program of up to three holders opening, closing, taking and
// dropping keys (some takes big enough to grow the table), mixed with
// writes of arbitrary bytes and words into the file, cuts and growths of
// it. Every call answers a success or a described failure, never a crash or
// a walk past the file's real entries; until the file is first touched from
// outside, the locks are exactly right (one holder per key).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/db/lock_table.h"

namespace {

using Pellan::Result;
using Pellan::detail::LockTable;

// A scratch folder with a "database" (any file: the table binds to its
// identity) for the whole run, removed when the run exits.
const std::string& Folder() {
  static char name[] = "/tmp/lock-table-fuzz-XXXXXX";  // outlives the exit handler
  static const std::string folder = [] {
    if (::mkdtemp(name) == nullptr) std::abort();
    const std::string db = std::string(name) + "/design.db";
    std::FILE* f = std::fopen(db.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fclose(f);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(name, ignored);
    });
    return std::string(name);
  }();
  return folder;
}

void Check(const Result& r) {
  if (!r && r.GetDescription().empty()) std::abort();  // every failure says why
}

class Program {
 public:
  Program(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint64_t Take(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(at_ < size_ ? data_[at_++] : 0) << (8 * i);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string db = Folder() + "/design.db", side = db + "-locks";
  ::unlink(side.c_str());
  LockTable holders[3];
  std::map<uint64_t, int> model;  // key -> holder, while the file is untouched
  bool touched = false;
  Program program(data, size);
  for (int steps = 0; program.More() && steps < 256; ++steps) {
    const uint64_t op = program.Take(1);
    const int who = int(program.Take(1) % 3);
    LockTable& holder = holders[who];
    Pellan::LockInfo owner;
    owner.user = "fuzz";
    owner.host = "host";
    owner.pid = who + 1;
    switch (op % 9) {
      case 0:
      case 1:
        if (!holder.IsOpen()) Check(holder.Open(side, db, true, owner, 0));
        break;
      case 2:
        holder.Close();
        std::erase_if(model, [&](const auto& held) { return held.second == who; });
        break;
      case 3:
      case 4: {  // takes 1 key, or up to 2,000 (the table grows)
        const uint64_t first = program.Take(1) % 64 + 1;
        const uint64_t count = op % 9 == 3 ? 1 : program.Take(2) % 2000 + 1;
        std::vector<uint64_t> keys, refused;
        for (uint64_t k = 0; k < count; ++k) keys.push_back(first + k);
        if (!holder.IsOpen()) break;
        const Result r = holder.Take(keys.data(), keys.size(), 0, refused);
        Check(r);
        if (touched || !r) break;
        bool others = false;
        for (uint64_t key : keys) {
          auto held = model.find(key);
          others |= held != model.end() && held->second != who;
        }
        if (others != !refused.empty()) std::abort();  // a second holder, or a refusal of nobody
        if (refused.empty())
          for (uint64_t key : keys) model[key] = who;
        break;
      }
      case 5: {
        const uint64_t key = program.Take(1) % 64 + 1;
        if (!holder.IsOpen()) break;
        Check(holder.Drop(&key, 1));
        if (model.count(key) != 0 && model[key] == who) model.erase(key);
        bool held = false;
        Pellan::LockInfo info;
        Check(holder.Holder(key, held, info));
        break;
      }
      case 6: {  // bytes written anywhere in the first 16 MB
        const uint64_t offset = program.Take(3);
        const size_t count = size_t(program.Take(1) % 16 + 1);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i) bytes.push_back(uint8_t(program.Take(1)));
        const int fd = ::open(side.c_str(), O_WRONLY);
        if (fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) > 0) touched = true;
        if (fd >= 0) ::close(fd);
        break;
      }
      case 7: {  // a word of the header or of the slots
        const uint64_t word = program.Take(1);
        const uint64_t value = program.Take(8);
        const int fd = ::open(side.c_str(), O_WRONLY);
        if (fd >= 0 && ::pwrite(fd, &value, sizeof value, off_t(word % 32 * 8)) > 0) touched = true;
        if (fd >= 0) ::close(fd);
        break;
      }
      case 8:  // cut short or grown, up to 16 MB
        if (::truncate(side.c_str(), off_t(program.Take(3))) == 0) touched = true;
        break;
    }
  }
  return 0;
}
