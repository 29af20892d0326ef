/*
 * Turns the command line into options, a help request or an error message, reading flags from left
 * to right and stopping at the first problem.
 */
#include "demo-service/options.h"

#include <charconv>
#include <string_view>

namespace qv::demo {

const char kUsage[] =
    "usage: demo-service [--port 18470] [--foreign-port 18471] [--bind 127.0.0.1] [--log FILE]\n"
    "A port of 0 picks a free one; the line printed at start-up names the ports in use.\n";

namespace {

// The whole text must be a number from 0 to 65535: from_chars reports where it stopped, so 80x is
// refused, as are an empty value and 70000.
std::optional<int> parse_port(std::string_view text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

}  // namespace

ParsedOptions parse_options(std::span<const char* const> args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--help" || flag == "-h") return HelpRequested{};
    const bool known =
        flag == "--port" || flag == "--foreign-port" || flag == "--bind" || flag == "--log";
    if (!known) return OptionsError{"unknown option " + std::string(flag)};
    if (i + 1 == args.size()) return OptionsError{"missing value after " + std::string(flag)};
    // Whatever follows is taken as the value, even if it looks like a flag: `--log --help` names a
    // log file. A flag given twice keeps its last value.
    const std::string_view value = args[++i];
    if (flag == "--bind") {
      options.address.bind = value;
    } else if (flag == "--log") {
      options.log_path = std::string(value);
    } else {
      const auto port = parse_port(value);
      if (!port)
        return OptionsError{"bad port for " + std::string(flag) + ": " + std::string(value)};
      (flag == "--port" ? options.address.port : options.address.foreign_port) = *port;
    }
  }
  return options;
}

}  // namespace qv::demo
