// application/x-www-form-urlencoded parsing and serialisation.
#include "url/encoding.h"
#include "url/url.h"

namespace qv::url {
namespace {

// Percent escapes can spell bytes that are not UTF-8, so the check comes after decoding: "%FF"
// decodes to one bad byte and ends up as U+FFFD.
std::string decode_form_component(std::string_view bytes) {
  std::string decoded = detail::percent_decode(bytes, true);
  if (detail::is_valid_utf8(decoded)) return decoded;
  return detail::to_valid_utf8(decoded);
}

void append_form_encoded(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    if (c == ' ') {
      out.push_back('+');
    } else {
      detail::append_percent_encoded(out, static_cast<unsigned char>(c),
                                     detail::EncodeSet::FormUrlencoded);
    }
  }
}

// The serializer takes text; bytes that are not UTF-8 are sent as U+FFFD.
void append_form_encoded_text(std::string& out, std::string_view text) {
  if (detail::is_valid_utf8(text)) {
    append_form_encoded(out, text);
  } else {
    append_form_encoded(out, detail::to_valid_utf8(text));
  }
}

}  // namespace

FormPairs parse_form(std::string_view input) {
  FormPairs pairs;
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    const std::string_view sequence = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    // Empty sequences yield no pair, so "a=1&&b=2" gives two pairs.
    if (sequence.empty()) continue;
    // Splitting happens before decoding, so an escaped "%3D" or "%26" stays data. Only the first
    // '=' counts: "a=b=c" has the value "b=c", and "a" alone has an empty value.
    const std::size_t equals = sequence.find('=');
    const std::string_view name = sequence.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
    pairs.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return pairs;
}

std::string serialize_form(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // A pair writes at least its '=', so out is non-empty after the first pair even when that
    // pair's name is empty.
    if (!out.empty()) out.push_back('&');
    append_form_encoded_text(out, name);
    out.push_back('=');
    append_form_encoded_text(out, value);
  }
  return out;
}

// Unlike serialize_form, this does not repair ill-formed UTF-8: the bytes are encoded as given.
std::string form_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_form_encoded(out, bytes);
  return out;
}

}  // namespace qv::url
