// Opening and revealing downloaded files on a page's request. Only files this program saved
// in this run are reachable: a page cannot make the host open an arbitrary path.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "commands/dispatcher.h"

namespace qv {

// How long the file manager gets to show the file before its folder is opened instead.
inline constexpr std::chrono::seconds reveal_wait{5};

// The path when this program saved it in this run (compared component by component, letter
// case included) and something still exists there; nullopt otherwise.
std::optional<std::filesystem::path> allowed_download(const Shell& shell, std::string_view path);

// The folder that holds the path; nullopt when it has none.
std::optional<std::filesystem::path> containing_folder(const std::filesystem::path& path);

// The open_download and reveal_download commands (tasks).
void run_open_download(Shell& shell, const nlohmann::json& args, const Reply& reply);
void run_reveal_download(Shell& shell, const nlohmann::json& args, const Reply& reply);

}  // namespace qv
