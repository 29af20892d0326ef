// Reading a command's arguments with exact JSON types. The error texts name the
// command and the key; the call is refused before the command body runs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string required_string(std::string_view command, const nlohmann::json& args,
                            std::string_view key);
bool required_bool(std::string_view command, const nlohmann::json& args, std::string_view key);
// Absent and null both mean no value.
std::optional<std::string> optional_string(std::string_view command, const nlohmann::json& args,
                                           std::string_view key);

}  // namespace qv
