// WHATWG URL parsing, serialisation and form encoding. Pure C++ and ICU: no GTK or GLib.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::url {

enum class HostKind { None, Domain, IPv4, IPv6, Opaque, Empty };

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::None;
  std::string host;  // serialised host ("[::1]" for IPv6); empty when host_kind is None or Empty
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  std::string opaque_path;                 // when has_opaque_path
  std::vector<std::string> path_segments;  // otherwise
  std::optional<std::string> query;        // without '?'
  std::optional<std::string> fragment;     // without '#'

  bool is_special() const;
  bool has_host() const { return host_kind != HostKind::None; }
  std::optional<std::uint16_t> default_port() const;  // of the scheme, when it has one

  // Serialisations as the URL Standard defines them (and as the JS URL object shows them).
  std::string href() const;
  std::string origin() const;  // "null" for opaque origins
  std::string protocol() const;
  std::string host_and_port() const;  // JS "host"
  std::string hostname() const;
  std::string port_text() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
};

// Parses input, relative to base when one is given. nullopt means failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// UTS #46 domain to ASCII with the flags the URL Standard names. nullopt means failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded.
FormPairs parse_form(std::string_view input);
std::string serialize_form(const FormPairs& pairs);
std::string form_encode(std::string_view bytes);  // the urlencoded byte serializer

}  // namespace qv::url
