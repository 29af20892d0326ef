// Command line of demo-service.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "demo-service/service.h"

namespace qv::demo {

struct Options {
  ServiceAddress address;
  std::optional<std::string> log_path;  // none: log to stdout
};

struct HelpRequested {};

struct OptionsError {
  std::string message;
};

using ParsedOptions = std::variant<Options, HelpRequested, OptionsError>;

// `args` excludes the program name.
ParsedOptions parse_options(std::span<const char* const> args);

extern const char kUsage[];

}  // namespace qv::demo
