// Variables the program sets for itself alone: a user's value stays, and only what the program
// set is taken from the programs it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/gtk/registry/registry.h"

namespace qv::platform {
namespace {

bool listed(const char* name) {
  const auto& names = internal::variables_set_for_this_program();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(OwnVariables, AnUnsetOneIsGivenTheValueAndListed) {
  g_unsetenv("QV_TEST_UNSET_VARIABLE");
  internal::set_for_this_program("QV_TEST_UNSET_VARIABLE", "1");
  EXPECT_STREQ(g_getenv("QV_TEST_UNSET_VARIABLE"), "1");
  EXPECT_TRUE(listed("QV_TEST_UNSET_VARIABLE"));
}

TEST(OwnVariables, TheUsersValueStaysAndIsNotListed) {
  g_setenv("QV_TEST_USERS_VARIABLE", "mine", TRUE);
  internal::set_for_this_program("QV_TEST_USERS_VARIABLE", "1");
  EXPECT_STREQ(g_getenv("QV_TEST_USERS_VARIABLE"), "mine");
  EXPECT_FALSE(listed("QV_TEST_USERS_VARIABLE"));
}

}  // namespace
}  // namespace qv::platform
