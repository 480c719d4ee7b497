/*
 * Checks how the Windows Installer's product keys are turned into an install scope. The fixture
 * points the registry at a JSON file in a temporary folder and sets the current account through an
 * environment variable, so lookup() depends on nothing from the real machine. One test creates
 * chosen keys and compares the scope found; the other breaks the account and then the store, and
 * expects errors instead of an unknown scope.
 */
#include "zelvanor_launcher_native/msi_context.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "tovik_update/account.hpp"
#include "tovik_update/registry.hpp"

namespace msi_context = zelvanor_launcher_native::msi_context;
namespace shared = tovik_update::msi_context;
namespace registry = tovik_update::registry;
using msi_context::ScopeLookup;
using tovik_update::install::MsiScope;

namespace {

// Tests pass this braced form to lookup(), while the registry keys are named after its packed
// form.
constexpr const char* CODE = "{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}";
constexpr const char* SID = "S-1-5-21-1004336348-1177238915-682003330-1001";

class ScopeLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    registry::set_location(t_ / "registry.json");
    env_.set(std::string(tovik_update::account::STAND_IN_VARIABLE), SID);
  }
  // The location is shared by the whole program and outlives the fixture, so without this reset
  // later tests would still point into a deleted folder.
  void TearDown() override { registry::set_location(std::nullopt); }
  testsupport::TempDir t_;
  testsupport::Env env_;
};

}  // namespace

TEST_F(ScopeLookupTest, ContextsFromTheInstallersKeys) {
  const std::string packed = *shared::packed_code(CODE);
  // Separate bits let one number describe several keys: Managed | Machine is 5, which creates the
  // first and the third key below. Managed and User both mean this account, so together they are
  // still PerUser; either one with Machine gives Both.
  enum Key { Managed = 1, User = 2, Machine = 4 };
  struct Case {
    int keys;
    ScopeLookup expected;
  } cases[] = {
      {0, ScopeLookup::Unknown{}},
      {Managed, ScopeLookup::Found{MsiScope::PerUser}},
      {User, ScopeLookup::Found{MsiScope::PerUser}},
      {Managed | User, ScopeLookup::Found{MsiScope::PerUser}},
      {Machine, ScopeLookup::Found{MsiScope::PerMachine}},
      {Managed | Machine, ScopeLookup::Both{}},
      {User | Machine, ScopeLookup::Both{}},
  };
  // Each round starts from emptied roots, since a key left by the row before would change the
  // answer. The results are dropped because there may be nothing to remove.
  for (const Case& c : cases) {
    (void)registry::remove_key(registry::Root::LocalMachine64, "SOFTWARE");
    (void)registry::remove_key(registry::Root::CurrentUser, "Software");
    if (c.keys & Managed) {
      // A managed product belongs to one account but is kept under the machine's root, so its path
      // has to carry the account's SID. The user key needs none, as it lies in that user's own
      // root.
      ASSERT_TRUE(registry::create_key(registry::Root::LocalMachine64, shared::managed_products_key(SID, packed)));
    }
    if (c.keys & User) {
      ASSERT_TRUE(registry::create_key(registry::Root::CurrentUser, shared::user_products_key(packed)));
    }
    if (c.keys & Machine) {
      ASSERT_TRUE(registry::create_key(registry::Root::LocalMachine64, shared::machine_products_key(packed)));
    }
    EXPECT_EQ(msi_context::lookup(CODE), c.expected) << c.keys;
    // The code's letter case does not matter: it is packed upper-case.
    EXPECT_EQ(msi_context::lookup("{8b3f2c6e-1d4a-4c59-9e7b-2a6d0f1c3e58}"), c.expected) << c.keys;
  }
  // Another account's managed key is not this account's.
  (void)registry::remove_key(registry::Root::LocalMachine64, "SOFTWARE");
  (void)registry::remove_key(registry::Root::CurrentUser, "Software");
  ASSERT_TRUE(registry::create_key(registry::Root::LocalMachine64, shared::managed_products_key("S-1-5-21-9", packed)));
  EXPECT_EQ(msi_context::lookup(CODE), ScopeLookup{ScopeLookup::Unknown{}});
  // A code without braces is answered with Unknown and not with an error.
  EXPECT_EQ(msi_context::lookup("8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58"), ScopeLookup{ScopeLookup::Unknown{}});
}

TEST_F(ScopeLookupTest, LookupsThatCannotRun) {
  env_.set(std::string(tovik_update::account::STAND_IN_VARIABLE), "");
  EXPECT_EQ(msi_context::lookup(CODE), tl::unexpected<std::string>("couldn't identify this account"));
  env_.set(std::string(tovik_update::account::STAND_IN_VARIABLE), "error:5");
  EXPECT_EQ(msi_context::lookup(CODE),
            tl::unexpected<std::string>("couldn't identify this account (Input/output error (os error 5))"));

  // The account must be valid again, or the lookup would stop there and never reach the damaged
  // store.
  env_.set(std::string(tovik_update::account::STAND_IN_VARIABLE), SID);
  t_.write("registry.json", "{not json");
  auto damaged = msi_context::lookup(CODE);
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().text().starts_with("couldn't read the Windows Installer registration (the registry store "))
      << damaged.error();
}
