/*
 * Checks the process-wide state of the model: what exists at load, what start-up fills in or
 * resets, and what installing a host or trace sink changes afterwards. Installing the first host
 * runs start-up and returns its result, 531, while later installations return 0. Since this state
 * is shared by the tests of a process, those that need it untouched run in a fresh one. Installed
 * hosts are not owned by the globals, but a trace sink is deleted when replaced.
 */
#include "model/core/globals.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/core/application_host.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/model_fixture.h"
#include "model/names/checker_report.h"
#include "model/texts/legacy_keywords.h"

namespace {

class Globals : public model_test::Model {};

// Behaves just like the built-in host; the tests tell it apart by address.
struct CountingHost : DefaultApplicationHost {};

struct Sink : TraceSink {
  // Static, so the count can still be read once the sink is gone.
  static inline int destroyed = 0;
  ~Sink() override { ++destroyed; }
};

}  // namespace

TEST(GlobalsAtLoad, BuiltEmptyBeforeStartUp) {
  // Another test in the same process may already have run start-up, which would hide the state at
  // load.
  model_test::InFreshProcess([] {
    EXPECT_EQ(GetApplicationHostHolder(), nullptr);
    EXPECT_EQ(GetApplicationHost(), nullptr);
    for (const dtype& kind : q_dtypes) {
      EXPECT_EQ(kind.name, nullptr);
      EXPECT_TRUE(kind.blocks.empty());
    }
    EXPECT_EQ(q_rippers_enabled, 1);  // true before start-up as well
    EXPECT_EQ(q_current_data_version, 0);
    EXPECT_EQ(Qrl::Model::DefaultSheetName().__Number(), 1);
    EXPECT_EQ(Qrl::Model::GeneratedSymbolSheetName().__Number(), 1);
    EXPECT_TRUE(Qrl::Model::NoSheetName().IsEmpty());
    EXPECT_TRUE(yg_q_objects[0].name.empty());
    // A sink is there before start-up, so early code can trace without a null check.
    ASSERT_NE(GetTraceSink(), nullptr);
    GetTraceSink()->Trace("ignored");
  });
}

TEST_F(Globals, StartUpInstallsTheBuiltInHost) {
  // Dirty values go in first; otherwise the checks for zero and null below could pass without any
  // reset.
  q_bad_data = 3;
  q_debug = 1;
  block sheet(KIND_SCHEMATIC);
  gl_blockptr = &sheet;
  EXPECT_EQ(q_lintara_init(true), 531);
  EXPECT_EQ(q_debug, 0);
  EXPECT_EQ(gl_blockptr, nullptr);
  // The legacy settings: every value empty, every one given its default.
  for (int i = 0; i < Qrl::LegacyKeywords::Count(); ++i) {
    EXPECT_EQ(Qrl::LegacyKeywords::Value(i), "") << i;
    EXPECT_EQ(Qrl::LegacyKeywords::State(i), 3) << i;
  }
  ASSERT_NE(GetApplicationHostHolder(), nullptr);
  EXPECT_NE(dynamic_cast<DefaultApplicationHost*>(GetApplicationHost()), nullptr);
  EXPECT_EQ(GetApplicationHostHolder()->GetOption(), 0);
  const char* names[] = {"SCHEMATIC", "SYMBOL", "DOCUMENTATION", "WIRELIST", "PIN", "OCCURRENCE ATTRIBUTE"};
  // Symbols and pins share a directory, and the last kind has none; EXPECT_STREQ accepts two null
  // pointers as equal.
  const char* dirs[] = {"SCH", "SYM", "DOC", "WIR", "SYM", nullptr};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(q_dtypes[i].name, names[i]);
    EXPECT_STREQ(q_dtypes[i].dir, dirs[i]);
  }
  EXPECT_EQ(q_dtypes[5].dir, nullptr);
  EXPECT_EQ(q_bad_data, 0);
  EXPECT_EQ(q_current_data_version, 53);
  EXPECT_EQ(q_lintara_version, 531);
  EXPECT_EQ(q_count_cells(q_two_pts), 2);
  // Remembered across a second start-up: a new allocation would show as a different address.
  point* pts = q_two_pts;
  EXPECT_EQ(q_lintara_init(false), 531);
  EXPECT_EQ(q_two_pts, pts);  // allocated once

  // The allocation table makes each kind.
  for (int type = 0; type <= OBJ_WIRE; ++type) {
    object* o = q_alloc_fns[type]();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetType(), type);
    // Both tables are indexed by type, so an object is freed through the entry that matches the
    // one that made it.
    q_free_fns[type](o);
  }

  // A later installation only replaces the host.
  auto other = std::make_unique<CountingHost>();
  EXPECT_EQ(SetApplicationHost(other.get()), 0);
  EXPECT_EQ(GetApplicationHost(), other.get());
  EXPECT_EQ(SetApplicationHostOnly(other.get()), 0);
  // Has to come before the end of the scope, where other is destroyed and the installed pointer
  // would dangle.
  SetApplicationHostOnly(nullptr);  // hosts belong to their makers
}

TEST_F(Globals, ASavedBuiltInHostOutlivesTheHostsInstalledAfterIt) {
  q_lintara_init(true);
  IApplicationHost* saved = GetApplicationHost();
  ASSERT_NE(saved, nullptr);
  // The host puts its own in place for a while, then restores the saved one.
  CountingHost own;
  SetApplicationHostOnly(&own);
  SetApplicationHost(&own);
  // Done while own is still alive. Both ways of installing have been used by now, and neither may
  // have destroyed the saved host.
  SetApplicationHostOnly(saved);
  block* b = q_copy_block(q_alloc_block(KIND_SCHEMATIC));
  q_free_block(b);  // tells the installed host
  // Two separate hosts return the same address, so the status word is shared between them and not
  // a member of each.
  EXPECT_EQ(saved->GetStatusWord(), DefaultApplicationHost().GetStatusWord());
  // Start-up again installs the same built-in host.
  EXPECT_EQ(q_lintara_init(true), 531);
  // The same address as before, so a pointer saved by a host stays valid across a restart.
  EXPECT_EQ(GetApplicationHost(), saved);
}

TEST_F(Globals, FirstInstallationRunsStartUp) {
  // Start-up runs on installation only while no host is present, which a used process can't
  // promise.
  model_test::InFreshProcess([] {
    auto* host = new CountingHost();
    EXPECT_EQ(SetApplicationHost(host), 531);
    EXPECT_STREQ(q_dtypes[0].name, "SCHEMATIC");
  });
}

TEST_F(Globals, CurrentBlockAndBuiltInHostAnswers) {
  block b(KIND_SCHEMATIC);
  q_set_block(&b);
  EXPECT_EQ(q_get_block(), &b);
  q_set_block(nullptr);
  EXPECT_EQ(cur_block, nullptr);

  DefaultApplicationHost host;
  // Starts at 5 so that the 0 written by GetOption is visible; the call returns the caller's own
  // pointer.
  int value = 5;
  EXPECT_EQ(host.GetOption("x", &value), &value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(*host.GetStatusWord(), 0);
  EXPECT_EQ(*host.GetHostWord(), 0);
  // The two host words have separate storage, unlike the status word, which all built-in hosts
  // share.
  EXPECT_NE(host.GetHostWord(), host.GetHostWord2());
  EXPECT_EQ(host.GetDisplayScale(), 1.0f);
  EXPECT_EQ(host.CanClose(&b), 1);
  EXPECT_TRUE(host.AllowSave(&b));
  testing::internal::CaptureStdout();
  // The line break is part of the argument: PrintLine adds none of its own.
  host.PrintLine("as is\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "as is\n");
  host.ShowMessage("shown nowhere");
  host.OnBlockFreed(&b);

  // The global takes ownership here, so the test keeps no pointer to delete.
  SetTraceSink(new Sink());
  SetTraceSink(nullptr);  // deletes the old one, restores one that ignores
  EXPECT_EQ(Sink::destroyed, 1);
  ASSERT_NE(GetTraceSink(), nullptr);
}
