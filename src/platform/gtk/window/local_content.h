// The local front-end under our own scheme, and the files the program carries for it and for the
// main window's pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {

// The local front-end under our own scheme; `config` must outlive the context.
void register_local_content(WebKitWebContext* context, const Config& config);

struct LocalResponse {
  std::string body;
  std::string content_type;
  std::string policy;  // Content-Security-Policy, with this response's style nonce
};
// What the local front-end answers for a path such as "/index.html"; nullopt: not found.
std::optional<LocalResponse> local_response(const Config& config, std::string_view path);

// Decompressed embedded front-end file, or one of the scripts the window gives its pages
// ("/host-object.js"), or nullopt.
std::optional<std::string> local_file(std::string_view key);

}  // namespace qv::platform::internal
