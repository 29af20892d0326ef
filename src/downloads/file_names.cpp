/*
 * Turns a proposed name or a source URL into readable text and reserves the path a download is
 * written to. raw_file_name picks the text, percent_decode_name decodes it in two passes, bytes
 * first and UTF-8 second, and the claim functions reserve a path by creating an empty file there.
 */
#include "downloads/file_names.h"

#include <fcntl.h>
#include <unistd.h>

#include "url/url.h"
#include "url/utf8.h"

namespace qv {
namespace {

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::string percent_decode_bytes(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes 'A', while a cut "%4" or a bad "%zz"
    // stays as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_value(text[i + 1]);
      const auto low = hex_value(text[i + 2]);
      if (high && low) {
        bytes += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}

}  // namespace

std::string raw_file_name(std::string_view proposed_name, std::string_view source_url) {
  if (!proposed_name.empty()) return std::string(proposed_name);
  const auto url = url::parse(source_url);
  if (!url || url->has_opaque_path || url->path_segments.empty()) return "file";
  return url->path_segments.back();
}

std::string percent_decode_name(std::string_view raw) {
  const std::string bytes = percent_decode_bytes(raw);
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    const url::Utf8Step step = url::decode_utf8_at(bytes, at);
    text += step.code_point ? bytes.substr(at, step.length) : "\xEF\xBF\xBD";
    at += step.length;
  }
  return text;
}

bool claim_new_file(const std::filesystem::path& path) {
  // O_EXCL makes the check and the creation one step.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool claim_download_path(const std::filesystem::path& path, std::string_view partial_suffix) {
  std::filesystem::path partial = path;
  partial += std::string(partial_suffix);
  std::error_code error;
  // The link itself is examined, so a dangling one counts as taken, and a failed lookup refuses
  // the path too.
  if (std::filesystem::symlink_status(partial, error).type() !=
      std::filesystem::file_type::not_found)
    return false;
  return claim_new_file(path);
}

}  // namespace qv
