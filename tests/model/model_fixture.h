// Test fixture of the object model: the built-in settings loaded from a
// temporary installation level, and helpers to build small blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/texts/occurrence.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"
#include "settings/settings_fixture.h"

namespace model_test {

inline Qrl::iAppConfigurationUtils& Utils() { return Qrl::iAppConfigurationUtils::Instance(); }

// Runs the body in a new run of this program that runs the current test
// alone, so that what a process decides once (start-up, variables read at
// the first call, lists nothing empties) starts as at load, whatever other
// tests of the program did before. The new run's failures fail this test.
template <class Body>
void InFreshProcess(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        const int code = testing::Test::HasFailure() ? 1 : 0;
        settings_test::RemoveTestFolder();  // no TearDown runs here
        std::exit(code);
      },
      testing::ExitedWithCode(0), "");
}

class Model : public settings_test::Levels {
 protected:
  void SetUp() override {
    Levels::SetUp();
    ASSERT_TRUE(Qrl::iAppConfiguration::Instance().Load());
  }
  void TearDown() override {
    ResetOccurrenceState();
    Levels::TearDown();
  }

  // The occurrence state as at load: tests set paths and sets in it.
  static void ResetOccurrenceState() {
    OccurrenceState& state = qjHatState();
    while (state.sets != nullptr) qjHatFreeWhichHats(&state.sets, nullptr);
    for (char** text : {&state.currentPath, &state.currentPathText, &state.currentTopName}) {
      qStringFree(*text);
      *text = nullptr;
    }
    state = OccurrenceState();
  }
};

}  // namespace model_test
