#pragma once
// The signer rule of the self-update: a file passes when its Authenticode signature verifies and
// its signer's subject equals that of a reference executable (the running launcher, or the
// update helper's own copy). The reference is verified again on every call.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tovik_update/authenticode.hpp"
#include "tovik_update/descriptor.hpp"
#include "base/result.hpp"

namespace tovik_update::self_update {

using base::Status;

namespace text {
// {0} the app's name, {1} the verifier's text.
std::string reference_unsigned(std::string_view app, std::string_view reason);
// {0} the candidate, {1} the verifier's text.
std::string candidate_unsigned(const std::filesystem::path& candidate, std::string_view reason);
// {0} the candidate, {1} the app's name.
std::string other_publisher(const std::filesystem::path& candidate, std::string_view app);
// A file the per-file check could not read.
std::string unreadable_file(const std::filesystem::path& file, std::string_view reason);
}  // namespace text

Status signed_like(const AppDescriptor& app, const std::filesystem::path& reference,
                   const std::filesystem::path& candidate,
                   const authenticode::Verifier& verify = authenticode::default_verifier());

// The check of one unpacked file: the executable (by exact file name) and every file that
// starts with "MZ" must be signed like the reference; other files pass. A file that can't be
// opened or read fails, naming it.
using FileCheck = std::function<Status(const std::filesystem::path&)>;
FileCheck file_check(const AppDescriptor& app, std::filesystem::path reference, std::filesystem::path exe_name,
                     authenticode::Verifier verify = authenticode::default_verifier());

}  // namespace tovik_update::self_update
