/*
 * Turns the host text of a URL into a typed, serialised host, or into nothing when the text cannot
 * be one. parse_host picks the route: a leading '[' goes to the IPv6 parser, hosts of non-special
 * schemes are checked and percent-encoded as opaque text, and the rest are percent-decoded and
 * passed through domain_to_ascii. The ASCII form is then tested for ending in a number, which
 * commits it to being IPv4 or failing. Addresses are parsed to integers and written back out, so
 * different spellings of one address give the same text.
 */
#include "url/host.h"

#include <unicode/uidna.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "url/encoding.h"
#include "url/utf8.h"

namespace qv::url {
namespace {

using detail::Host;

// ---- forbidden code points ----

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Adds the remaining C0 controls, '%' and DEL to the host set. A '%' left after percent-decoding
// therefore rejects a domain, while an opaque host may keep it.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// ---- IPv4 ----

// Numbers above 2^32 all fail the same checks, so they are clamped to keep arithmetic in range.
constexpr std::uint64_t kIpv4NumberClamp = std::uint64_t{1} << 40;

int digit_in_radix(char c, int radix) {
  if (radix == 16) return detail::is_ascii_hex_digit(c) ? detail::hex_value(c) : -1;
  if (!detail::is_ascii_digit(c)) return -1;
  const int digit = c - '0';
  return digit < radix ? digit : -1;
}

// The prefix picks the radix: "0x10" is 16, "010" is 8 and "10" is 10. A bare "0x" is 0 because no
// digits are left to fail, and a lone "0" is too short for the octal branch and reads as decimal.
// Empty text is no number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = digit_in_radix(c, radix);
    if (digit < 0) return std::nullopt;
    // Clamping at each step keeps the product near 2^44 at most, so a long run of digits cannot
    // wrap around to a small number that would pass the range checks.
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kIpv4NumberClamp);
  }
  return value;
}

std::string_view last_label_ignoring_trailing_dot(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  return dot == std::string_view::npos ? domain : domain.substr(dot + 1);
}

bool ends_in_a_number(std::string_view domain) {
  const std::string_view last = last_label_ignoring_trailing_dot(domain);
  // All-digit labels count even when they are not valid numbers: "08" fails as octal, yet it must
  // still send the host to parse_ipv4, which rejects it, rather than leave it a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), detail::is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    if (count == numbers.size()) return std::nullopt;
    const std::size_t dot = input.find('.', start);
    const auto number = parse_ipv4_number(input.substr(start, dot - start));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last number fills all the bytes the earlier ones leave. In "192.168.257" count is 3, so
  // the last part may use 16 bits (below 65536), and 257 becomes the bytes 1 and 1, giving
  // 192.168.1.1.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// ---- IPv6 ----

using Ipv6Address = std::array<std::uint16_t, 8>;

// One-shot parser for the text between the brackets. pointer_ walks the input while piece_index_
// counts the pieces filled, including the one slot that "::" takes; compress_ holds the index just
// after that slot. Pieces are stored in reading order first and moved to their final place once
// the end is reached. run leaves these fields changed, so an object parses one address.
class Ipv6Parser {
 public:
  explicit Ipv6Parser(std::string_view input) : input_(input) {}

  std::optional<Ipv6Address> run() {
    if (at(0) == ':') {
      if (at(1) != ':') return std::nullopt;
      pointer_ = 2;
      compress_ = ++piece_index_;
    }
    while (at(pointer_) != kEnd) {
      if (piece_index_ == 8) return std::nullopt;
      if (at(pointer_) == ':') {
        if (compress_) return std::nullopt;
        ++pointer_;
        compress_ = ++piece_index_;
        continue;
      }
      std::uint32_t value = 0;
      std::size_t length = 0;
      while (length < 4 && detail::is_ascii_hex_digit(at(pointer_))) {
        value = value * 16 + static_cast<std::uint32_t>(detail::hex_value(at(pointer_)));
        ++pointer_;
        ++length;
      }
      if (at(pointer_) == '.') {
        if (length == 0) return std::nullopt;
        // The digits just read as hex were the first decimal number of an IPv4 tail, so step back
        // and let them be read again in base 10.
        pointer_ -= length;
        if (!parse_embedded_ipv4()) return std::nullopt;
        break;
      }
      if (at(pointer_) == ':') {
        ++pointer_;
        if (at(pointer_) == kEnd) return std::nullopt;
      } else if (at(pointer_) != kEnd) {
        return std::nullopt;
      }
      address_[piece_index_++] = static_cast<std::uint16_t>(value);
    }
    if (compress_) {
      move_pieces_behind_compression();
    } else if (piece_index_ != 8) {
      return std::nullopt;
    }
    return address_;
  }

 private:
  static constexpr int kEnd = -1;

  // Bytes come back as 0 to 255, so 0xFF cannot be mistaken for kEnd, and reading past the end is
  // allowed.
  int at(std::size_t i) const {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEnd;
  }

  // Reads four decimal numbers, two per piece, into the next two pieces, hence the limit of 6 on
  // piece_index_. It runs to the end of the input, so nothing can follow the IPv4 part.
  bool parse_embedded_ipv4() {
    if (piece_index_ > 6) return false;
    int numbers_seen = 0;
    while (at(pointer_) != kEnd) {
      if (numbers_seen > 0) {
        if (at(pointer_) != '.' || numbers_seen >= 4) return false;
        ++pointer_;
      }
      if (!detail::is_ascii_digit(at(pointer_))) return false;
      int piece = -1;
      while (detail::is_ascii_digit(at(pointer_))) {
        const int number = at(pointer_) - '0';
        // piece is 0 here only when a leading zero was read, so a further digit fails: "0" is
        // accepted, "01" is not.
        if (piece == 0) return false;
        piece = piece < 0 ? number : piece * 10 + number;
        if (piece > 255) return false;
        ++pointer_;
      }
      address_[piece_index_] = static_cast<std::uint16_t>(address_[piece_index_] * 0x100 + piece);
      ++numbers_seen;
      if (numbers_seen == 2 || numbers_seen == 4) ++piece_index_;
    }
    return numbers_seen == 4;
  }

  // Moves the pieces read after "::" to the end and leaves zeros in the gap. For "1::8", compress_
  // is 2 and piece_index_ is 3, so one swap exchanges address_[7] with address_[2]. Working from
  // the back matters when source and target overlap: a piece is moved out before its slot is
  // needed.
  void move_pieces_behind_compression() {
    std::size_t swaps = piece_index_ - *compress_;
    piece_index_ = 7;
    while (piece_index_ != 0 && swaps > 0) {
      std::swap(address_[piece_index_], address_[*compress_ + swaps - 1]);
      --piece_index_;
      --swaps;
    }
  }

  std::string_view input_;
  Ipv6Address address_{};
  std::size_t piece_index_ = 0;
  std::optional<std::size_t> compress_;
  std::size_t pointer_ = 0;
};

// Start of the first longest run of two or more zero pieces, if any.
std::optional<std::size_t> compressed_run_start(const Ipv6Address& address) {
  std::optional<std::size_t> best;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0) ++end;
    if (end - i > best_length) {
      best = i;
      best_length = end - i;
    }
    i = end;
  }
  return best;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  const auto compress = compressed_run_start(address);
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // A non-zero piece has already written its trailing ':', so one more completes the "::";
      // only a run at the start must write both.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (address[i] >> shift) & 0xF;
      if (leading && nibble == 0 && shift != 0) continue;
      leading = false;
      out.push_back(kLowerHex[nibble]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- domains ----

constexpr std::uint32_t kUts46Options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                        UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE;

const UIDNA* open_uts46(bool use_std3_rules) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna =
      uidna_openUTS46(kUts46Options | (use_std3_rules ? UIDNA_USE_STD3_RULES : 0), &status);
  return U_SUCCESS(status) ? idna : nullptr;
}

// Both processors live for the whole program; ICU's UTS #46 objects are safe to share.
const UIDNA* uts46_processor(bool be_strict) {
  static const UIDNA* const lenient = open_uts46(false);
  static const UIDNA* const strict = open_uts46(true);
  return be_strict ? strict : lenient;
}

// ICU always checks hyphens and DNS lengths; the URL Standard asks for CheckHyphens=false and
// VerifyDnsLength=be_strict, so those reports are dropped.
std::uint32_t ignored_uts46_errors(bool be_strict) {
  std::uint32_t ignored =
      UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (!be_strict) {
    ignored |=
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  }
  return ignored;
}

#if U_ICU_VERSION_MAJOR_NUM < 74
// ICU before 74 carries the Unicode 15.0 mapping table. Since 15.1 the table no longer disallows
// these code points for IDNA2003's sake: they are mapped or ignored instead, and U+1E9E maps to
// U+00DF rather than "ss". Applying the newer entries first and letting ICU do the rest gives the
// current table's result for every code point Unicode 15.0 knows, except U+1806, which became
// valid and cannot be taught to ICU from outside.
struct NewerMapping {
  char32_t first;
  char32_t last;
  char32_t target;  // of `first`; the rest of the range follows in step
  bool ignored;
};

constexpr NewerMapping kNewerMappings[] = {
    {0x04C0, 0x04C0, 0x04CF, false},   {0x10A0, 0x10C5, 0x2D00, false},
    {0x115F, 0x1160, 0, true},         {0x17B4, 0x17B5, 0, true},
    {0x180E, 0x180E, 0, true},         {0x1E9E, 0x1E9E, 0x00DF, false},
    {0x2061, 0x2063, 0, true},         {0x206A, 0x206F, 0, true},
    {0x2132, 0x2132, 0x214E, false},   {0x2183, 0x2183, 0x2184, false},
    {0x3164, 0x3164, 0, true},         {0xFFA0, 0xFFA0, 0, true},
    {0x1D173, 0x1D17A, 0, true},       {0x2F868, 0x2F868, 0x36FC, false},
    {0x2F874, 0x2F874, 0x5F53, false}, {0x2F91F, 0x2F91F, 0x243AB, false},
    {0x2F95F, 0x2F95F, 0x7AEE, false}, {0x2F9BF, 0x2F9BF, 0x45D7, false},
};

const NewerMapping* find_newer_mapping(char32_t code_point) {
  for (const auto& mapping : kNewerMappings) {
    if (code_point >= mapping.first && code_point <= mapping.last) return &mapping;
  }
  return nullptr;
}

// text is valid UTF-8.
std::string with_newer_uts46_mappings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto [code_point, length] = decode_utf8_at(text, at);
    const NewerMapping* mapping =
        code_point && *code_point >= 0x80 ? find_newer_mapping(*code_point) : nullptr;
    if (mapping == nullptr) {
      out.append(text.substr(at, length));
    } else if (!mapping->ignored) {
      // The offset within the range carries over: U+10A3 is 3 past U+10A0, so it becomes U+2D03.
      detail::append_utf8(out, mapping->target + (*code_point - mapping->first));
    }
    at += length;
  }
  return out;
}
#else
std::string with_newer_uts46_mappings(std::string_view text) { return std::string(text); }
#endif

std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46_processor(be_strict);
  // ICU takes int32_t lengths, and repairing UTF-8 can turn one bad byte into the three bytes of
  // U+FFFD, so the input is held well below the limit before it grows.
  if (idna == nullptr || domain.size() > INT32_MAX / 8) return std::nullopt;
  const std::string source = with_newer_uts46_mappings(detail::to_valid_utf8(domain));
  std::string out(source.size() + 32, '\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, source.data(), static_cast<int32_t>(source.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU reports the length it needs, so the next pass can fit. Retrying only when
    // that exceeds the buffer keeps the loop from repeating without progress.
    if (status == U_BUFFER_OVERFLOW_ERROR && static_cast<std::size_t>(length) > out.size()) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~ignored_uts46_errors(be_strict)) != 0) {
      return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = detail::ascii_lower(c);
  return out;
}

// The check must precede the encoding, because the C0Control set would turn a forbidden tab or
// line break into an accepted escape. '%' is not forbidden here, so escapes already in the input
// stay as written. Empty input is a valid result, not a failure.
std::optional<Host> parse_opaque_host(std::string_view input) {
  if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) return std::nullopt;
  if (input.empty()) return Host{HostKind::Empty, {}};
  Host host{HostKind::Opaque, {}};
  host.text.reserve(input.size());
  detail::append_percent_encoded(host.text, input, detail::EncodeSet::C0Control);
  return host;
}

std::optional<Host> parse_ipv6_host(std::string_view input) {
  if (input.size() < 2 || input.back() != ']') return std::nullopt;
  const auto address = Ipv6Parser(input.substr(1, input.size() - 2)).run();
  if (!address) return std::nullopt;
  return Host{HostKind::IPv6, serialize_ipv6(*address)};
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  // An ASCII domain comes out of UTS #46 lower-cased and otherwise unchanged: its labels,
  // Punycode or not, are taken as written.
  std::optional<std::string> result = !be_strict && detail::is_ascii(domain)
                                          ? ascii_lowercase(domain)
                                          : uts46_to_ascii(domain, be_strict);
  if (!result || result->empty()) return std::nullopt;
  // Checked on the result rather than the input, since mapping can produce forbidden characters,
  // as U+FF0F does by becoming '/'.
  if (std::any_of(result->begin(), result->end(), is_forbidden_domain_code_point)) {
    return std::nullopt;
  }
  return result;
}

namespace detail {

std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') return parse_ipv6_host(input);
  if (is_opaque) return parse_opaque_host(input);
  // Decoding comes before the domain rules, so "%41" and "A" give the same host and "a%2Fb" is
  // refused for its '/'. Escapes can spell ill-formed UTF-8, hence the repair afterwards.
  auto ascii_domain = domain_to_ascii(to_valid_utf8(percent_decode(input)), false);
  if (!ascii_domain) return std::nullopt;
  if (!ends_in_a_number(*ascii_domain)) return Host{HostKind::Domain, std::move(*ascii_domain)};
  const auto ipv4 = parse_ipv4(*ascii_domain);
  if (!ipv4) return std::nullopt;
  return Host{HostKind::IPv4, serialize_ipv4(*ipv4)};
}

}  // namespace detail
}  // namespace qv::url
