#include "window/url_rules.h"

#include <array>
#include <cstdint>

#include "core/config.h"

namespace qv {
namespace {

constexpr std::array<std::string_view, 4> fixed_local_schemes = {"data", "blob", "about", "asset"};

bool is_local_scheme(std::string_view scheme) {
  if (scheme == shell_scheme) return true;
  for (std::string_view local : fixed_local_schemes)
    if (scheme == local) return true;
  return false;
}

std::uint16_t effective_port(const url::Url& url) {
  if (url.port) return *url.port;
  return url.scheme == "https" ? 443 : 80;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point that starts at `at`; `length` gets its byte count (1 for bad bytes).
char32_t decode_at(std::string_view s, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  length = 1;
  if (lead < 0x80) return lead;
  const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (need == 0 || at + need > s.size()) return 0xFFFD;
  char32_t c = lead & (0x3F >> (need - 1));
  for (size_t i = 1; i < need; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  length = need;
  return c;
}

// Byte length of the code point that ends just before `end`.
size_t last_code_point_length(std::string_view s, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  size_t length = 0;
  decode_at(s, start, length);
  return start + length == end ? length : 1;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = 0;
    if (!is_unicode_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t length = last_code_point_length(text, end);
    size_t decoded = 0;
    if (!is_unicode_space(decode_at(text, end - length, decoded))) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

bool is_internal_url(const url::Url& url, const url::Url& base) {
  if (is_local_scheme(url.scheme)) return true;
  if (url.scheme != "http" && url.scheme != "https") return false;
  const std::string host = url.hostname();
  if (host == shell_local_host) return true;
  const bool is_service_host = host == base.host;
  if (!is_service_host && host != "www." + base.host) return false;
  if (effective_port(url) != effective_port(base)) return false;
  if (url.scheme == base.scheme) return true;
  return is_service_host;
}

bool is_web_only_path(std::string_view path) {
  return (path.starts_with("/api/") && !path.starts_with("/api/v1/")) || path == "/docs" ||
         path.starts_with("/docs/") || path == "/redoc" || path == "/openapi.json" ||
         path.starts_with("/legal/") || path.starts_with("/downloads/");
}

std::optional<url::Url> resolve_cabinet_url(std::string_view text, const url::Url& base) {
  const std::string_view address = trim_unicode_space(text);
  const bool is_cabinet_path =
      address.starts_with('/') && (address == "/" || !address.starts_with("//"));
  auto parsed = is_cabinet_path ? url::parse(address, &base) : url::parse(address);
  if (!parsed) return std::nullopt;
  if (parsed->scheme != "http" && parsed->scheme != "https") return std::nullopt;
  if (!is_internal_url(*parsed, base)) return std::nullopt;
  return parsed;
}

}  // namespace qv
