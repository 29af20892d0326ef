// The engine's renderer for this machine.
#pragma once

#include <filesystem>

namespace qv::platform::internal {

// Whether the folder of GPU devices (/dev/dri) holds a render node this process may open.
bool has_usable_render_node(const std::filesystem::path& dri_folder);

}  // namespace qv::platform::internal
