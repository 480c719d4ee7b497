// A certificate subject's DER bytes: whatever they are, the names read are valid UTF-8, and a
// subject cut anywhere short of its end names no one.
#include <optional>
#include <string>

#include "base/utf8.hpp"
#include "fuzz_input.hpp"
#include "tovik_update/authenticode.hpp"

using tovik_update::authenticode::signer_from_der_name;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view der = zl_fuzz::text(data, size);
  const auto signer = signer_from_der_name(der);
  if (!signer) return 0;
  for (const auto* field : {&signer->common_name, &signer->organization, &signer->unit, &signer->country}) {
    ZL_FUZZ_CHECK(!*field || base::utf8::valid(**field));
  }
  ZL_FUZZ_CHECK(!der.empty() && !signer_from_der_name(der.substr(0, der.size() - 1)));
  return 0;
}
