/*
 * Checks that the version text is not empty and the build text mentions C++.
 */
#include "runtime/version.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Version, NamesTheLibraryAndItsBuild) {
  EXPECT_GT(std::strlen(lintara_version()), 0u);
  EXPECT_NE(std::strstr(lintara_build_info(), "C++"), nullptr);
}
