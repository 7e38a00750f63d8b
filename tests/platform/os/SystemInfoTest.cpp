/*
 * Checks the major system version taken from an environment variable: unset or empty gives 10, a
 * number gives itself and text that is no number gives 0.
 */
#include "platform/os/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SystemInfo, MajorVersionFromTheEnvironment) {
  const struct {
    const char* value;  // null: unset
    int major;
  } cases[] = {{nullptr, 10}, {"", 10}, {"6", 6}, {"10", 10}, {"x", 0}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("FABKIT_SYSTEM_MAJOR", c.value, 1);
    else
      unsetenv("FABKIT_SYSTEM_MAJOR");
    EXPECT_EQ(plat::SystemMajorVersion(), c.major) << (c.value ? c.value : "(unset)");
  }
  unsetenv("FABKIT_SYSTEM_MAJOR");
}
