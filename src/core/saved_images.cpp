/*
 * Decides whether an image may be saved and what its file is called. The MIME type selects a row
 * of image_types, and that row settles which extensions the name may carry. The name itself comes
 * from the server, from the address's last path segment or from a fixed word, in that order for
 * http(s) addresses. It is returned without passing through clean_file_name.
 */
#include "core/saved_images.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/file_names.h"
#include "url/url.h"

namespace qv {
namespace {

constexpr std::string_view plain_name = "зображення";

// Rows with fewer than four extensions leave the remaining entries as empty views, which
// is_extension_of has to skip.
struct ImageType {
  std::string_view mime_type;
  std::array<std::string_view, 4> extensions;  // the first one is given; the others are kept
};

// The types the engine shows.
constexpr std::array<ImageType, 13> image_types{{
    {"image/png", {"png"}},
    {"image/apng", {"png", "apng"}},
    {"image/jpeg", {"jpg", "jpeg", "jpe", "jfif"}},
    {"image/gif", {"gif"}},
    {"image/webp", {"webp"}},
    {"image/avif", {"avif"}},
    {"image/jxl", {"jxl"}},
    {"image/svg+xml", {"svg"}},
    {"image/bmp", {"bmp"}},
    {"image/x-ms-bmp", {"bmp"}},
    {"image/x-icon", {"ico"}},
    {"image/vnd.microsoft.icon", {"ico"}},
    {"image/tiff", {"tif", "tiff"}},
}};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which bytes of UTF-8 text can be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The type without its parameters, in lower case.
std::string essence(std::string_view mime_type) {
  // Without a ";" find gives npos and the whole text is kept. "Image/PNG; q=1" ends as
  // "image/png".
  std::string_view type = mime_type.substr(0, mime_type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return lower_ascii(type);
}

// Points into the constant table, so the result stays valid; nullptr means the type is not listed.
const ImageType* image_type(std::string_view mime_type) {
  const std::string wanted = essence(mime_type);
  for (const ImageType& type : image_types)
    if (type.mime_type == wanted) return &type;
  return nullptr;
}

bool is_extension_of(const ImageType& type, std::string_view extension) {
  if (extension.empty()) return false;
  const std::string wanted = lower_ascii(extension.substr(1));
  // A name ending in a dot has the extension ".", which leaves `wanted` empty. Without the check
  // for empty entries it would match an unused slot.
  return std::any_of(type.extensions.begin(), type.extensions.end(),
                     [&](std::string_view known) { return !known.empty() && known == wanted; });
}

// An extension that fits the type stays as written, so "a.JPEG" is kept for image/jpeg. Any other
// is replaced: "a.php" sent as image/png becomes "a.png". An empty name becomes plain_name with
// the type's first extension.
std::string named_by_type(std::string_view name, const ImageType& type) {
  const NameParts parts = split_extension(name);
  if (is_extension_of(type, parts.extension)) return std::string(name);
  const std::string stem = parts.stem.empty() ? std::string(plain_name) : parts.stem;
  return stem + "." + std::string(type.extensions.front());
}

}  // namespace

bool may_save_image_from(std::string_view address) {
  const auto url = url::parse(address);
  if (!url) return false;
  // A list of accepted schemes, so others such as "file" are refused, as is an address that does
  // not parse.
  return url->scheme == "http" || url->scheme == "https" || url->scheme == "data" ||
         url->scheme == "blob";
}

std::optional<std::string> saved_image_name(std::string_view response_address,
                                            std::string_view server_name,
                                            std::string_view mime_type) {
  const ImageType* type = image_type(mime_type);
  const auto url = url::parse(response_address);
  if (!type || !url || !may_save_image_from(response_address)) return std::nullopt;
  // These addresses carry no file name, so the fixed word is used even when `server_name` is
  // given.
  if (url->scheme == "data" || url->scheme == "blob") return named_by_type(plain_name, *type);
  if (!server_name.empty()) return named_by_type(server_name, *type);
  // An empty segment is fine here, because named_by_type puts plain_name in its place.
  const std::string segment = url->path_segments.empty() ? "" : url->path_segments.back();
  return named_by_type(segment, *type);
}

}  // namespace qv
