#include "tovik_update/account.hpp"

#include <unistd.h>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

namespace account = tovik_update::account;

TEST(Account, StandInValueAndFailures) {
  struct Case {
    std::optional<std::string> value;
    bool ok;
    std::string result;
  } cases[] = {
      {std::nullopt, true, "S-1-5-21-0-0-0-" + std::to_string(::getuid())},
      {"S-1-5-21-1004336348-1177238915-682003330-1001", true, "S-1-5-21-1004336348-1177238915-682003330-1001"},
      {"", false, "couldn't identify this account"},
      {"error:13", false, "couldn't identify this account (Permission denied (os error 13))"},
  };
  for (const Case& c : cases) {
    testsupport::Env env;
    env.set(std::string(account::STAND_IN_VARIABLE), c.value);
    auto sid = account::current_user_sid();
    ASSERT_EQ(sid.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *sid : sid.error().text(), c.result);
  }
}
