// The update manifest the service publishes: the newest release and, per platform, where its
// package is and the package's minisign signature.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "core/version.h"

namespace qv {

// The manifest's entry for this program's builds.
inline constexpr std::string_view this_platform = "linux-x86_64";
// Manifests are small; anything larger is not one.
inline constexpr std::size_t manifest_size_limit = 1024 * 1024;

struct Release {
  Semver version;
  std::string notes;
  std::string package_url;
  std::string signature;  // the text of the package's minisign signature file
};

// The release the manifest announces for `platform`, or the failure text.
std::variant<Release, std::string> read_manifest(std::string_view text, std::string_view platform);

}  // namespace qv
