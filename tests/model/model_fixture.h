// Test fixture of the object model: the built-in settings loaded from a
// temporary installation level, and helpers to build small blocks.
#pragma once

#include <gtest/gtest.h>

#include "model/core/block.h"
#include "model/core/globals.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"
#include "settings/settings_fixture.h"

namespace model_test {

inline Qrl::iAppConfigurationUtils& Utils() { return Qrl::iAppConfigurationUtils::Instance(); }

class Model : public settings_test::Levels {
 protected:
  void SetUp() override {
    Levels::SetUp();
    ASSERT_TRUE(Qrl::iAppConfiguration::Instance().Load());
  }
};

}  // namespace model_test
