#pragma once
// The tests' shorthand for what an install job does with a portable package: `place`, then store
// the record with `commit` (its failure undoes the install), then the install is final.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zelvanor_launcher_native/portable.hpp"

namespace zelvanor_launcher_native::portable {

using Commit = std::function<Status(const Record&)>;

inline Result<Record> install(const TovikApp& app, const std::filesystem::path& zip, std::string_view version,
                              const std::optional<Record>& previous, const paths::Paths& paths,
                              const std::optional<std::filesystem::path>& root, bool replace, const Commit& commit,
                              const zelvanor_launcher_core::clock::Clock& clock =
                                  zelvanor_launcher_core::clock::Clock::system()) {
  ZL_TRY(Placed placed, place(app, zip, version, previous, paths, root, replace, clock));
  if (auto stored = commit(*placed.record()); !stored) return tl::unexpected(std::move(placed).undo(std::move(stored.error())));
  Record record = *placed.record();
  std::move(placed).commit();
  return record;
}

}  // namespace zelvanor_launcher_native::portable
