// The build-time configuration: one immutable value, materialised once at start-up.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace qv {

// The platform serves the local front-end under this scheme and host.
inline constexpr std::string_view local_scheme = "qvshell";
inline constexpr std::string_view local_scheme_host = "localhost";
// The host name the local content would have over http(s); only the navigation rules know it.
inline constexpr std::string_view local_http_host = "qvshell.localhost";
inline constexpr std::string_view link_scheme = "quorvane";
inline constexpr std::string_view main_window_label = "main";

struct Identity {
  std::string product_name;
  std::string executable_name;
  std::string display_name;
  std::string description;
  std::string version;
  std::string app_id;
};

// Who may call which command: pages of the listed origins (and, when `local`, the
// program's own local pages) in the listed windows. Deny entries win over allow entries.
struct Grant {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = false;
  std::vector<std::string> remote_origins;  // serialised origins of the "<origin>/*" patterns
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of the two-line minisign public-key file
};

struct Config {
  Identity identity;
  std::string service_base_url;  // as configured
  std::string update_manifest_url;
  std::vector<std::string> link_schemes;
  std::string local_content_policy;  // without the per-response nonce
  UpdaterSettings updater;
  std::vector<Grant> grants;
  // Hosts whose https pages start a payment flow that stays inside the main window.
  std::vector<std::string> payment_hosts;
};

// Builds the configuration from the build's values; throws std::runtime_error when they are wrong.
Config materialize_config();

// The configuration of this run (materialised on first use).
const Config& config();

// The service base URL: the configured origin with the path "/". Ends the process when it does not
// parse.
const url::Url& service_base_url();

// The same origin with "www." before the host.
std::string www_origin_of(const url::Url& base);

// The application identifier of a service: the reverse-domain form of its domain, then "desktop"
// ("https://quorvane.ua" gives "ua.quorvane.desktop"). The www form names the same service, so it
// gives the same identifier. nullopt for a host that is no domain name (an IP address).
std::optional<std::string> app_id_from_host(const url::Url& base);

// The permission grants of the build, resolved against a service base URL.
std::vector<Grant> resolve_grants(const url::Url& base);

// The local front-end's policy with the style nonce of one response added.
std::string local_content_policy_with_nonce(const Config& config, std::string_view nonce);

}  // namespace qv
