// Lock diagnostics record only with a watch set and keep their sub-client
// until the last release; trace output formats Indexes and pointers and the
// broadcaster reaches each listener once.
#include "dbstore/store_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/db_fixture.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

// Turns each listener call into one string in an outside log, so tests can compare the exact order
// of calls. The destructor logs too, which makes deletion by an owner visible after the object is
// gone.
class Recording : public Q::TraceListener {
 public:
  explicit Recording(std::vector<std::string>* log) : log_(log) {}
  ~Recording() override { log_->push_back("deleted"); }
  void Flush() override { log_->push_back("flush"); }
  void NewLine() override { log_->push_back("newline"); }
  void Write(const char* text) override { log_->push_back(text); }
  void SetLevel(int level) override { log_->push_back("level" + std::to_string(level)); }

 private:
  // Not owned. It must outlive the recorder, because the destructor still writes to it.
  std::vector<std::string>* log_;
};

TEST(TraceOutput, InsertionsAndManipulators) {
  // Declared before out so that it is destroyed after it.
  std::vector<std::string> log;
  Recording out(&log);
  // An Index prints as 16 upper-case hex digits, padded with zeros, in braces. With 1 in the high
  // half and 2 in the low half that is 00000001 followed by 00000002.
  const struct {
    Index index;
    const char* text;
  } indexes[] = {
      {Index((uint64_t(1) << 32) | 2), "{0000000100000002}"},
      {Index(), "{0000000000000000}"},
      {Index(0xFFFFFFFFu), "{00000000FFFFFFFF}"},
      {Index(0xABCDEF0123456789ull), "{ABCDEF0123456789}"},
  };
  for (const auto& c : indexes) {
    log.clear();
    out << Q::IndexWriter{c.index};
    // Comparing with a one-element vector also requires the whole text to arrive in a single
    // Write.
    EXPECT_EQ(log, std::vector<std::string>{c.text});
  }
  log.clear();
  // EndEntry expands to three calls: newline, flush and a return to level 0. The second flush in
  // the expected log comes from FlushOnly, and level1 from the last manipulator.
  out << "a" << std::string("b") << int32_t(-7) << Q::Level2 << Q::EndEntry << Q::FlushOnly << Q::Level1;
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "-7", "level2", "newline", "flush", "level0", "flush",
                                           "level1"}));
  log.clear();
  int x = 0;
  out << static_cast<const void*>(&x);
  ASSERT_EQ(log.size(), 1u);
  // The address changes from run to run, so only the brackets around it are checked.
  EXPECT_EQ(log[0].substr(0, 2), " [");
  EXPECT_EQ(log[0].back(), ']');
}

TEST(TraceOutput, BroadcasterForwardsOnceToEachAndOwnsThem) {
  std::vector<std::string> log;
  {
    // The inner scope destroys the broadcaster while log is still alive, so the deletions can be
    // checked afterwards.
    Q::ListenerBroadcaster broadcaster;
    // Allocated with new because the broadcaster deletes what it registers. The pointer is kept so
    // that it can be registered twice.
    auto* first = new Recording(&log);
    broadcaster.Register(first);
    broadcaster.Register(first);  // kept once
    broadcaster.Register(new Recording(&log));
    broadcaster.Register(nullptr);
    broadcaster.Register(&broadcaster);  // would forward to itself for ever
    EXPECT_EQ(broadcaster.GetCount(), 2u);
    broadcaster << "x" << Q::Level1;
    // Each insertion reaches both listeners before the next one starts, hence x, x and then
    // level1, level1.
    EXPECT_EQ(log, (std::vector<std::string>{"x", "x", "level1", "level1"}));
    log.clear();
  }
  // Two entries for two listeners: the one registered twice is deleted once.
  EXPECT_EQ(log, (std::vector<std::string>{"deleted", "deleted"}));
}

class LockDiagnosticsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
  }
  // The use count is static and outlives a test. A failed ASSERT can skip the Release calls, so
  // leftovers are released here, before the base class tears down, and the next test starts from
  // zero.
  void TearDown() override {
    while (Q::LockDiagnostics::GetUseCount() > 0) Q::LockDiagnostics::Release();
    DbTest::TearDown();
  }

  PellanPI db_;
  ContainerT<ISnapshot const> snapshot_;
  // Changes are made through this writable handle, while the diagnostics are attached through
  // snapshot_.
  MutableContainerT<ISnapshot> locked_;
};

TEST_F(LockDiagnosticsTest, RecordsOnlyWithAWatchSetAndLivesToTheLastRelease) {
  ContainerT<ISnapshot const> observed = Q::LockDiagnostics::Acquire(snapshot_);
  ASSERT_TRUE(observed.IsValid());
  // This call still adds a use although its argument is empty, so two releases are needed at the
  // end.
  EXPECT_EQ(Q::LockDiagnostics::Acquire(ContainerT<ISnapshot const>()).Get(), observed.Get());  // later ones ignored
  Q::LockDiagnosticsObserver* observer = Q::LockDiagnostics::GetObserver();
  ASSERT_NE(observer, nullptr);

  MutableContainerT<IBlock> unseen;
  ASSERT_TRUE(Ok(locked_->AddBlock(unseen, "unseen", false)));
  EXPECT_TRUE(observer->GetAdded().empty());
  EXPECT_TRUE(observer->GetLocked().empty());

  Q::LockDiagnosticsObserver::IndexSet watch;
  // The set is empty, yet the block added next is recorded: its presence turns recording on, and
  // additions need not be listed in it. It is passed by address and lives until after the last
  // Release.
  observer->SetWatchSet(&watch);
  MutableContainerT<IBlock> seen;
  ASSERT_TRUE(Ok(locked_->AddBlock(seen, "seen", false)));
  Index seenIndex;
  ASSERT_TRUE(Ok(seen->GetIndex(seenIndex)));
  EXPECT_EQ(observer->GetAdded().count(seenIndex), 1u);
  MutableContainerT<IComp> definition;
  ASSERT_TRUE(Ok(locked_->AddCompDefinition(definition, "lib", "and", "sym", {eCompTypeSymbol})));
  Index definitionIndex;
  // The index is read first because the handle is given up before the removal, and the check
  // afterwards still needs it.
  ASSERT_TRUE(Ok(definition->GetIndex(definitionIndex)));
  definition.Reset();
  ASSERT_TRUE(Ok(locked_->RemoveCompDefinition(definitionIndex)));
  EXPECT_EQ(observer->GetDeleted().count(definitionIndex), 1u);
  IMultiLocker multi;
  ASSERT_TRUE(Ok(snapshot_->GetMultiLocker(multi)));
  Index unseenIndex;
  ASSERT_TRUE(Ok(unseen->GetIndex(unseenIndex)));
  // This block was added before the watch set and GetLocked was empty then, so its index gets
  // there through a later lock and not through its creation.
  ASSERT_TRUE(Ok(multi.AddLock(unseenIndex)));
  ListT<Index> refused;
  ASSERT_TRUE(Ok(multi.DoLock(refused)));
  EXPECT_EQ(observer->GetLocked().count(unseenIndex), 1u);

  Q::LockDiagnostics::Release();
  EXPECT_EQ(Q::LockDiagnostics::GetObserver(), observer);  // one use left
  Q::LockDiagnostics::Release();
  EXPECT_EQ(Q::LockDiagnostics::GetObserver(), nullptr);
  // The observer is gone from the snapshot: further changes reach nobody.
  MutableContainerT<IBlock> after;
  ASSERT_TRUE(Ok(locked_->AddBlock(after, "after", false)));
}

TEST_F(LockDiagnosticsTest, ASetUpFailureIsDroppedAndStillCounted) {
  // With no earlier use to fall back on, an empty snapshot gives an empty result and no observer,
  // without throwing. The use still counts, so callers pair each Acquire with a Release whether or
  // not it succeeded.
  ContainerT<ISnapshot const> observed = Q::LockDiagnostics::Acquire(ContainerT<ISnapshot const>());
  EXPECT_FALSE(observed.IsValid());
  EXPECT_EQ(Q::LockDiagnostics::GetUseCount(), 1);
  EXPECT_EQ(Q::LockDiagnostics::GetObserver(), nullptr);
  Q::LockDiagnostics::Release();
  EXPECT_EQ(Q::LockDiagnostics::GetUseCount(), 0);
}

}  // namespace
