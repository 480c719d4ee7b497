#pragma once
// Which releases an app follows: stable releases, nightly builds, or one pinned tag. The launcher's
// protocol and the update library's version-choices file share this one type.
#include <string>

#include "zelvanor_launcher_core/tagged_union.hpp"

namespace zelvanor_launcher_core::protocol {

// The alternatives of `VersionTrack`, defined outside it so that each is complete where the variant
// needs it.
namespace version_track {

struct Stable {
  bool operator==(const Stable&) const = default;
};
struct Nightly {
  bool operator==(const Nightly&) const = default;
};
struct Pinned {
  std::string tag;
  bool operator==(const Pinned&) const = default;
};

}  // namespace version_track

// Which releases an app follows.
struct VersionTrack : TaggedUnion<version_track::Stable, version_track::Nightly, version_track::Pinned> {
  using TaggedUnion::TaggedUnion;
  using Stable = version_track::Stable;
  using Nightly = version_track::Nightly;
  using Pinned = version_track::Pinned;
};

}  // namespace zelvanor_launcher_core::protocol
