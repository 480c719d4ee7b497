// Lower-casing gives the same text on every system: the cases where Windows' own mapping
// (LCMapStringEx) and ICU's root locale part.
#include "base/lower_case.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LowerCase, FullUnicodeMappingWithFinalSigmaAndDottedCapitalI) {
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"ORVO-Setup.ZIP", "orvo-setup.zip"},     // ASCII only
      {"\xc3\x89" "CLAIR", "\xc3\xa9" "clair"},  // ÉCLAIR
      {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x82"},  // ΣΑΣ: final sigma at the end
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3 \xce\x91", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82 \xce\xb1"},  // ΟΔΟΣ Α: before a space
      {"\xc4\xb0STANBUL", "i\xcc\x87stanbul"},    // İ keeps its dot as U+0307
      {"\xe1\xba\x9e", "\xc3\x9f"},               // capital sharp s
      {"\xc7\x85", "\xc7\x86"},                   // the title-case digraph Dž
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::lower_case(c.text), c.lower);
  }
}

}  // namespace
