// Set-up shared by the fuzz targets of the database readers: values read off
// the input, one scratch design database for the whole run in which each
// input builds its design and leaves nothing behind, and stored rows damaged
// as a hostile file would hold them.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "platform/db/objects_impl.h"
#include "platform/db/pellan_access.h"
#include "platform/metrics/resolution.h"
#include "platform/utils/property_mangler.h"

namespace fuzz_db {

using namespace ::Pellan;

inline void Check(bool ok) {
  if (!ok) std::abort();
}
inline void Check(const Result& r) { Check(r.IsSuccess()); }

// Reads values off the input; past its end everything reads as zero.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Flag() { return (Byte() & 1) != 0; }
  // 0 to n - 1 (0 for n = 0).
  size_t Pick(size_t n) { return n == 0 ? 0 : Byte() % n; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return int32_t(v);
  }
  uint64_t Wide() { return uint64_t(uint32_t(Int())) << 32 | uint32_t(Int()); }
  // Small values mostly, any value now and then.
  int32_t Number() {
    const uint8_t pick = Byte();
    return (pick & 0x80) != 0 ? Int() : int32_t(pick) - 16;
  }
  std::string Text() {
    std::string s;
    for (int n = Byte() % 12; n > 0; --n) s.push_back(char(Byte()));
    return s;
  }
  // A plain name, or one mangled as a system name.
  std::string Name() {
    std::string s = Text();
    return Flag() ? NQrlUtils::CPropertyMangler::Mangle(s, Qrl::DataModel::ptSystem) : s;
  }
  // An attribute name: mostly one the readers look for (mangled or plain),
  // else any name.
  std::string AttributeName() {
    static const char* const kKnown[] = {
        "___Bus",     "___SignalMap", "___SignalNames",   "___Signals", "ID",     "__BlkDate", "__LocalSymbol",
        "ReuseBlock", "REFDES",       "__ResolutionSpec", "SIGNAL",     "#",      "$ARRAY",    "SIG_NAME",
    };
    const uint8_t pick = Byte();
    if (pick % 4 == 0) return Name();
    const std::string known = kKnown[(pick / 4) % std::size(kKnown)];
    return (pick & 0x80) != 0 ? known : Qrl::Pellan::MangledName(known);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The Indexes of the objects an input made, for references to "any object".
class Pool {
 public:
  void Add(const Index& index) {
    if (!index.IsEmpty()) indexes_.push_back(index);
  }
  template <class H>
  Index Add(const H& handle) {
    Index index;
    if (!handle.IsEmpty() && handle->GetIndex(index)) Add(index);
    return index;
  }
  const std::vector<Index>& All() const { return indexes_; }
  // An Index as a damaged file may hold it: empty, one of the objects made
  // (of any kind, or of a kind joints and references name: an instance pin,
  // an instance, a bus), a near miss (any type and serial in a container in
  // use), or any value.
  Index Any(Input& in) const {
    const uint8_t how = in.Byte();
    if (indexes_.empty() || how % 8 == 0) return Index();
    const Index made = indexes_[in.Pick(indexes_.size())];
    switch (how % 8) {
      case 4:
      case 5: {
        static constexpr EObjectType kNamed[] = {eObjPin, eObjComp, eObjBus};
        std::vector<Index> kind;
        const EObjectType wanted = kNamed[in.Pick(std::size(kNamed))];
        for (const Index& i : indexes_)
          if (i.GetType() == wanted) kind.push_back(i);
        return kind.empty() ? made : kind[in.Pick(kind.size())];
      }
      case 6:
        return Index::Make(EObjectType(in.Byte()), in.Byte(), made.GetContainer());
      case 7:
        return Index(in.Wide());
      default:
        return made;
    }
  }

 private:
  std::vector<Index> indexes_;
};

// Display records as a damaged file may hold them: any values, a segment
// reference now and then past the 16-bit fields it packs.
inline TextDataQrl TextRecord(Input& in) {
  TextDataQrl t;
  t.text = in.Text();
  t.x = in.Number();
  t.y = in.Number();
  t.size = in.Number();
  t.orientation = in.Number();
  t.color = in.Number();
  t.font = in.Text();
  t.origin = in.Number();
  return t;
}

inline AttrDataQrl AttrRecord(Input& in) {
  AttrDataQrl a;
  a.text = TextRecord(in);
  a.visibility = in.Number();
  a.segment = in.Flag() ? in.Int() : in.Number();
  a.id = in.Number();
  return a;
}

// A label record; its Index one of the pool's (or any) when a pool is given.
inline LabelDataQrl LabelRecord(Input& in, const Pool* pool = nullptr) {
  LabelDataQrl l;
  l.text = TextRecord(in);
  l.visibility = in.Number();
  l.segment = in.Flag() ? in.Int() : in.Number();
  l.style = in.Number();
  l.flag = in.Byte();
  if (pool != nullptr) l.index = pool->Any(in);
  return l;
}

// One design database file for the whole run. Opening one (creating its
// tables, parsing its schema, syncing) costs far more than an input's whole
// work, so each input builds its design in a new snapshot inside a
// transaction that its end rolls back: inputs never see each other, and
// Indexes differ from input to input only in their container numbers. The
// file is made afresh when the stand-in runs out of snapshot serials, or
// when an input's transaction did not survive it.
class ScratchDatabase {
 public:
  static ScratchDatabase& Get() {
    static ScratchDatabase* scratch = new ScratchDatabase;  // kept for the run
    return *scratch;
  }

  // Begins an input: a new locked snapshot "main" in a fresh transaction.
  bool Begin(MutableContainerT<ISnapshot>& snapshot) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if ((fresh_ || ++inputs_ > kInputsPerFile) && !Reopen()) return false;
      if (base_->BeginTransaction() && db_->AddSnapshot(snapshot, "main")) return true;
      if (base_->IsTransactionActive()) base_->RollbackTransaction();
      fresh_ = true;
    }
    return false;
  }
  // Ends an input: everything it made goes. Its handles must be gone.
  void End() {
    if (!base_->IsTransactionActive() || !base_->RollbackTransaction()) fresh_ = true;
  }
  const std::string& Directory() const { return dir_; }

 private:
  static constexpr int kInputsPerFile = 1 << 20;

  ScratchDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lintara-dbfuzz-XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr);
    dir_ = pattern;
    static std::string* removed = new std::string(dir_);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*removed, ignored);
    });
  }

  bool Reopen() {
    base_.Reset();
    if (db_) db_->ClosePellan();
    db_ = std::make_unique<PellanPI>();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ignored))
      std::filesystem::remove(entry.path(), ignored);
    inputs_ = 0;
    fresh_ = false;
    MutableContainerT<ISnapshot> base;
    if (!db_->OpenPellan(ProjectData(dir_ + "/design.db", "fuzz", true)) || !db_->AddSnapshot(base, "base"))
      return false;
    base_ = ContainerT<ISnapshot const>(base);
    return true;
  }

  std::string dir_;
  std::unique_ptr<PellanPI> db_;
  ContainerT<ISnapshot const> base_;  // the committed snapshot transactions run on
  int inputs_ = 0;
  bool fresh_ = true;
};

// An input's design: begun at construction, rolled back at destruction. Its
// handles must be declared after it, so that they go first.
class ScratchDesign {
 public:
  ScratchDesign() : ok_(ScratchDatabase::Get().Begin(locked_)), snapshot_(locked_) {}
  ScratchDesign(const ScratchDesign&) = delete;
  ScratchDesign& operator=(const ScratchDesign&) = delete;
  ~ScratchDesign() {
    snapshot_.Reset();
    locked_.Reset();
    if (ok_) ScratchDatabase::Get().End();
  }

  bool Ok() const { return ok_; }
  const MutableContainerT<ISnapshot>& Locked() const { return locked_; }
  const ContainerT<ISnapshot const>& Snapshot() const { return snapshot_; }

 private:
  MutableContainerT<ISnapshot> locked_;
  bool ok_;
  ContainerT<ISnapshot const> snapshot_;
};

// Rewrites a stored object's row through the stand-in's own row layer, as a
// damaged or hostile file would hold it; `change` edits a copy of the row.
// The snapshot handle gives the session; the caches follow the write.
template <class F>
void RewriteRow(const ContainerT<ISnapshot const>& snapshot, const Index& target, F&& change) {
  const auto* core = dynamic_cast<const detail::ObjectCore*>(snapshot.Get());
  if (core == nullptr || target.IsEmpty()) return;
  detail::Session& session = core->S();
  detail::Session::WriteScope scope(session);
  if (!scope.Opened()) return;
  const detail::ObjectRow* row = nullptr;
  Result r = session.Rows().Read(target, row);
  if (r) {
    detail::ObjectRow copy = *row;
    change(copy);
    r = session.Rows().Update(copy);
  }
  (void)scope.Finish(r);
}

// Overwrites one field of a stored row with a value from the input:
// references to any object, types, flags, numbers, texts.
inline void DamageRow(const ContainerT<ISnapshot const>& snapshot, const Index& target, Input& in, const Pool& pool) {
  RewriteRow(snapshot, target, [&](detail::ObjectRow& row) {
    switch (in.Byte() % 9) {
      case 0: row.ref = pool.Any(in); break;
      case 1: row.child = pool.Any(in); break;
      case 2: row.types = in.Wide(); break;
      case 3: row.flags = int64_t(in.Wide()); break;
      case 4: row.num = in.Flag() ? int64_t(in.Wide()) : in.Number(); break;
      case 5: row.name = in.Text(); break;
      case 6: row.label = in.Text(); break;
      case 7: row.partition = in.Text(); break;
      default: row.extra = in.Text(); break;
    }
  });
}

}  // namespace fuzz_db
