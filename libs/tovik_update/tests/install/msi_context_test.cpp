/*
 * Checks how the scope of an installed product, per user or per machine, is found. The product
 * code is packed into the form used in registry keys, or put into a PowerShell script whose output
 * lines are read back as a ScopeLookup. The first tests take these steps alone; the
 * MsiContextProbe tests run the whole probe against a scripted powershell.exe from winroot::Kit,
 * which also records the calls it received.
 */
#include "tovik_update/msi_context.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "winroot/kit.hpp"

namespace msi_context = tovik_update::msi_context;
using msi_context::ScopeLookup;
using tovik_update::install::MsiScope;
using namespace std::chrono_literals;

namespace {
constexpr const char* CODE = "{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}";
}

TEST(MsiContext, PackedCodes) {
  // The first three groups are reversed whole and the last two have the digits of each pair
  // swapped: 8B3F2C6E becomes E6C2F3B8, 1D4A becomes A4D1, while 9E7B becomes E9B7.
  EXPECT_EQ(msi_context::packed_code(CODE), "E6C2F3B8A4D195C4E9B7A2D6F0C1E385");
  EXPECT_EQ(msi_context::packed_code("{8b3f2c6e-1d4a-4c59-9e7b-2a6d0f1c3e58}"), "E6C2F3B8A4D195C4E9B7A2D6F0C1E385");
  EXPECT_EQ(msi_context::packed_code("{00000000-0000-0000-0000-000000000000}"), std::string(32, '0'));
  EXPECT_EQ(msi_context::packed_code("8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58"), std::nullopt);
}

// Lines are trimmed and blank ones skipped. 1 and 2 both mean per user and 4 per machine, so "1,
// 2" is still a single scope. Reading stops once both scopes are seen, which is why a later 8 does
// no harm there.
TEST(MsiContext, ProbeOutput) {
  struct Case {
    const char* out;
    ScopeLookup expected;
  } cases[] = {
      {"", ScopeLookup::Unknown{}},
      {"\r\n  \r\n", ScopeLookup::Unknown{}},
      {"2\r\n", ScopeLookup::Found{MsiScope::PerUser}},
      {"1\n2\n", ScopeLookup::Found{MsiScope::PerUser}},
      {" 4 \r\n", ScopeLookup::Found{MsiScope::PerMachine}},
      {"1\r\n4\r\n", ScopeLookup::Both{}},
      {"4\n1\n8\n", ScopeLookup::Both{}},  // both seen before the odd line
      {"8\n4\n", ScopeLookup::Unknown{}},  // an odd line ends it at once
      {"4\nwarning\n", ScopeLookup::Unknown{}},
  };
  for (const Case& c : cases) EXPECT_EQ(msi_context::read_probe_output(c.out), c.expected) << c.out;
}

TEST(MsiContext, ProbeScriptIsTheReadOnlyQuery) {
  const std::string script = msi_context::probe_script(CODE);
  EXPECT_TRUE(script.starts_with(std::string("$code='") + CODE + "';\n# Read-only MSI registration"));
  // 7 is 1 + 2 + 4, so the query covers the three contexts that read_probe_output knows.
  EXPECT_NE(script.find("\n    $products = $installer.ProductsEx($code, '', 7)\n"), std::string::npos);
  EXPECT_TRUE(script.ends_with("    }\n}\n"));
  // The line count catches a line added or lost between the parts compared above.
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 24);
}

TEST(MsiContextProbe, AnswersThroughPowerShell) {
  winroot::Kit kit;
  kit.scope_contexts(CODE, {1, 4});
  auto both = msi_context::probe(CODE);
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(*both, ScopeLookup::Both{});
  auto calls = kit.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "powershell.exe");
  ASSERT_EQ(calls[0].args.size(), 4u);
  EXPECT_EQ(calls[0].args[0], "-NoProfile");
  EXPECT_EQ(calls[0].args[1], "-NonInteractive");
  EXPECT_EQ(calls[0].args[2], "-Command");
  EXPECT_EQ(calls[0].args[3], msi_context::probe_script(CODE));

  // A new list replaces the earlier one: with 1 and 4 still in force the answer would be Both.
  kit.scope_contexts(CODE, {2});
  EXPECT_EQ(msi_context::probe(CODE), ScopeLookup::Found{MsiScope::PerUser});
  // No output is a successful probe with an unknown scope, not an error.
  kit.scope_contexts(CODE, {});
  EXPECT_EQ(msi_context::probe(CODE), ScopeLookup::Unknown{});
}

TEST(MsiContextProbe, Failures) {
  winroot::Kit kit;
  // Not a braced GUID: nothing is started.
  EXPECT_EQ(msi_context::probe("8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58"), ScopeLookup::Unknown{});
  EXPECT_TRUE(kit.calls().empty());

  // A run that exits with 1 becomes an error carrying the queued text, trimmed at both ends.
  kit.queue("powershell.exe", {std::nullopt, std::string("  Exception calling ProductsEx  \r\n"), 1});
  EXPECT_EQ(msi_context::probe(CODE), tl::unexpected<std::string>("Exception calling ProductsEx"));

  kit.queue("powershell.exe", {std::nullopt, std::nullopt, 0, 2s});
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(msi_context::probe(CODE, 200ms),
            tl::unexpected<std::string>("Windows installation lookup didn't finish within 0 seconds"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);

  // Unset, relative and empty all end in the same error. Unlike windows::msiexec(), the probe has
  // no fallback to C:\Windows.
  for (std::optional<std::string> root : {std::optional<std::string>(), std::optional<std::string>("Windows"),
                                          std::optional<std::string>("")}) {
    testsupport::Env env;
    env.set("SystemRoot", root);
    EXPECT_EQ(msi_context::probe(CODE), tl::unexpected<std::string>("SystemRoot is not set to an absolute path"));
  }
}
