/*
 * Parses a URL string, with an optional base, into a Url record and writes such records back to
 * text. parse cleans the input, then Parser walks it with one handler per state: a handler looks
 * at a byte, may store into url_, and picks the state for what follows. Text gathers in buffer_
 * until a delimiter shows what it was, and a handler that returns false ends the parse with no
 * result. The Url methods at the end only read the record: href joins the stored, already encoded
 * parts, and origin parses again for blob URLs.
 */
#include "url/url.h"

#include <array>
#include <cstddef>

#include "url/encoding.h"
#include "url/host.h"

namespace qv::url {
namespace {

using detail::EncodeSet;

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Input is text: ill-formed UTF-8 becomes U+FFFD before anything else looks at it.
std::string preprocess(std::string_view input) {
  // valid has to outlive the loops below, since input may be a view into it from here on.
  std::string valid;
  if (!detail::is_valid_utf8(input)) {
    valid = detail::to_valid_utf8(input);
    input = valid;
  }
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (!is_tab_or_newline(c)) out.push_back(c);
  }
  return out;
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && detail::is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// A drive letter counts only when it is a whole segment: "C:/x" and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || detail::equals_ascii_case_insensitive(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  for (std::string_view form : {"..", ".%2e", "%2e.", "%2e%2e"}) {
    if (detail::equals_ascii_case_insensitive(segment, form)) return true;
  }
  return false;
}

// The range check inside the loop keeps value from overflowing on long input: 65535 passes, 65536
// fails. The caller passes ASCII digits only, and not an empty string, which would give 0.
std::optional<std::uint16_t> parse_port(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The basic URL parser's state machine, run over bytes of valid UTF-8. Every decision it makes
// is on ASCII, and every non-ASCII byte is in every percent-encode set, so bytes stand in for
// code points without changing the result.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  // The last step sees kEof, so the current state can finish what it has buffered. The exit test
  // comes after the step because a handler that reconsumes moves pointer_ back, which gives the
  // next state its own look at kEof. The Url is moved out at the end, so run works once per
  // parser.
  std::optional<Url> run() {
    for (;; ++pointer_) {
      if (!step(at(pointer_))) return std::nullopt;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return std::move(url_);
  }

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  static constexpr int kEof = -1;

  int at(std::ptrdiff_t i) const {
    const auto index = static_cast<std::size_t>(i);
    return index < input_.size() ? static_cast<unsigned char>(input_[index]) : kEof;
  }
  int next() const { return at(pointer_ + 1); }
  std::string_view from_pointer() const {
    return input_.substr(static_cast<std::size_t>(pointer_));
  }
  // A backslash counts as a slash only once special_ is set, so set_scheme has to run before any
  // handler that relies on this.
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
  bool ends_authority(int c) const { return c == kEof || is_slash(c) || c == '?' || c == '#'; }

  // Returns false when the input is not a URL.
  bool step(int c) {
    switch (state_) {
      case State::SchemeStart:
        return scheme_start(c);
      case State::Scheme:
        return scheme(c);
      case State::NoScheme:
        return no_scheme(c);
      case State::SpecialRelativeOrAuthority:
        return special_relative_or_authority(c);
      case State::PathOrAuthority:
        return path_or_authority(c);
      case State::Relative:
        return relative(c);
      case State::RelativeSlash:
        return relative_slash(c);
      case State::SpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::SpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::Authority:
        return authority(c);
      case State::Host:
        return host(c);
      case State::Port:
        return port(c);
      case State::File:
        return file(c);
      case State::FileSlash:
        return file_slash(c);
      case State::FileHost:
        return file_host(c);
      case State::PathStart:
        return path_start(c);
      case State::Path:
        return path(c);
      case State::OpaquePath:
        return opaque_path(c);
      case State::Query:
        return query(c);
      case State::Fragment:
        return fragment(c);
    }
    return false;
  }

  // Sends the state machine back one byte, so the next state sees c again.
  void reconsume_in(State state) {
    state_ = state;
    --pointer_;
  }

  // Keeps special_ in step with url_.scheme; slash handling, host parsing and the choice of query
  // encode set all depend on it.
  void set_scheme(std::string_view scheme) {
    url_.scheme = scheme;
    special_ = find_special_scheme(scheme) != nullptr;
  }

  void set_host(detail::Host&& host) {
    url_.host_kind = host.kind;
    url_.host = std::move(host.text);
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  void start_query() {
    url_.query.emplace();
    state_ = State::Query;
  }

  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }

  void shorten_path() {
    auto& path = url_.path_segments;
    if (url_.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  bool scheme_start(int c) {
    if (detail::is_ascii_alpha(c)) {
      buffer_.push_back(detail::ascii_lower(static_cast<char>(c)));
      state_ = State::Scheme;
    } else {
      reconsume_in(State::NoScheme);
    }
    return true;
  }

  bool scheme(int c) {
    if (detail::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(detail::ascii_lower(static_cast<char>(c)));
      return true;
    }
    if (c != ':') {
      // Not a scheme after all: read the whole input again as a relative reference.
      buffer_.clear();
      state_ = State::NoScheme;
      // run adds one before the next step, so -1 restarts at the first byte.
      pointer_ = -1;
      return true;
    }
    set_scheme(buffer_);
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = State::File;
    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
      // A special scheme equal to the base's may still introduce a relative reference: "http:foo"
      // against an http base resolves like "foo".
      state_ = State::SpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::SpecialAuthoritySlashes;
    } else if (next() == '/') {
      state_ = State::PathOrAuthority;
      ++pointer_;
    } else {
      url_.has_opaque_path = true;
      state_ = State::OpaquePath;
    }
    return true;
  }

  // Without a base, a reference cannot be resolved. A base with an opaque path has no segments to
  // resolve against, so only a reference starting with '#' is accepted, and everything but the
  // fragment is copied from the base.
  bool no_scheme(int c) {
    if (base_ == nullptr || (base_->has_opaque_path && c != '#')) return false;
    if (base_->has_opaque_path) {
      set_scheme(base_->scheme);
      url_.has_opaque_path = true;
      url_.opaque_path = base_->opaque_path;
      url_.query = base_->query;
      start_fragment();
    } else if (base_->scheme != "file") {
      reconsume_in(State::Relative);
    } else {
      reconsume_in(State::File);
    }
    return true;
  }

  bool special_relative_or_authority(int c) {
    if (c == '/' && next() == '/') {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      reconsume_in(State::Relative);
    }
    return true;
  }

  bool path_or_authority(int c) {
    if (c == '/') {
      state_ = State::Authority;
    } else {
      reconsume_in(State::Path);
    }
    return true;
  }

  bool relative(int c) {
    set_scheme(base_->scheme);
    if (is_slash(c)) {
      state_ = State::RelativeSlash;
      return true;
    }
    copy_authority_from_base();
    url_.path_segments = base_->path_segments;
    url_.query = base_->query;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query.reset();
      shorten_path();
      reconsume_in(State::Path);
    }
    return true;
  }

  // A second slash brings a new authority; a single one keeps the base's authority and starts a
  // new path from the root.
  bool relative_slash(int c) {
    if (is_slash(c)) {
      state_ = special_ ? State::SpecialAuthorityIgnoreSlashes : State::Authority;
    } else {
      copy_authority_from_base();
      reconsume_in(State::Path);
    }
    return true;
  }

  bool special_authority_slashes(int c) {
    if (c == '/' && next() == '/') {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      reconsume_in(State::SpecialAuthorityIgnoreSlashes);
    }
    return true;
  }

  bool special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') reconsume_in(State::Authority);
    return true;
  }

  // Runs once per '@', which is why password_token_seen_ is a field: the first ':' across all
  // calls splits the user name from the password, and later ones are encoded as data.
  void append_credentials(std::string_view userinfo) {
    for (char c : userinfo) {
      if (c == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      std::string& target = password_token_seen_ ? url_.password : url_.username;
      detail::append_percent_encoded(target, static_cast<unsigned char>(c), EncodeSet::Userinfo);
    }
  }

  // Bytes are buffered first because only a later '@' tells credentials from a host. At the end of
  // the authority pointer_ goes back one more than the buffer's size, since run's increment then
  // lands it on the first buffered byte.
  bool authority(int c) {
    if (c == '@') {
      // The earlier '@' turned out to belong to the credentials, so it goes back in escaped:
      // "a@b@h" gives the user name "a%40b" and the host "h".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      append_credentials(buffer_);
      buffer_.clear();
      return true;
    }
    if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      // The buffer was the host after all: read it again in the host state.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
      return true;
    }
    buffer_.push_back(static_cast<char>(c));
    return true;
  }

  bool take_host_from_buffer() {
    auto parsed = detail::parse_host(buffer_, !special_);
    if (!parsed) return false;
    set_host(std::move(*parsed));
    buffer_.clear();
    return true;
  }

  bool host(int c) {
    // A ':' inside brackets belongs to an IPv6 address; outside it starts the port. An empty host
    // before a port fails for any scheme, while without a port only special schemes need a host.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty() || !take_host_from_buffer()) return false;
      state_ = State::Port;
      return true;
    }
    if (ends_authority(c)) {
      if (special_ && buffer_.empty()) return false;
      if (!take_host_from_buffer()) return false;
      reconsume_in(State::PathStart);
      return true;
    }
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
    return true;
  }

  bool port(int c) {
    if (detail::is_ascii_digit(c)) {
      buffer_.push_back(static_cast<char>(c));
      return true;
    }
    if (!ends_authority(c)) return false;
    if (!buffer_.empty()) {
      const auto port = parse_port(buffer_);
      if (!port) return false;
      url_.port = port == url_.default_port() ? std::nullopt : port;
      buffer_.clear();
    }
    reconsume_in(State::PathStart);
    return true;
  }

  bool file(int c) {
    set_scheme("file");
    url_.host_kind = HostKind::Empty;
    url_.host.clear();
    if (c == '/' || c == '\\') {
      state_ = State::FileSlash;
      return true;
    }
    if (base_ == nullptr || base_->scheme != "file") {
      reconsume_in(State::Path);
      return true;
    }
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
    url_.path_segments = base_->path_segments;
    url_.query = base_->query;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query.reset();
      if (starts_with_windows_drive_letter(from_pointer())) {
        url_.path_segments.clear();
      } else {
        shorten_path();
      }
      reconsume_in(State::Path);
    }
    return true;
  }

  bool file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::FileHost;
      return true;
    }
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host_kind = base_->host_kind;
      url_.host = base_->host;
      const auto& base_path = base_->path_segments;
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_path.empty() &&
          is_normalized_windows_drive_letter(base_path[0])) {
        url_.path_segments.push_back(base_path[0]);
      }
    }
    reconsume_in(State::Path);
    return true;
  }

  bool file_host(int c) {
    if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
      buffer_.push_back(static_cast<char>(c));
      return true;
    }
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/" names a drive, not a host: the buffer becomes the first path segment.
      reconsume_in(State::Path);
      return true;
    }
    if (buffer_.empty()) {
      url_.host_kind = HostKind::Empty;
      url_.host.clear();
    } else {
      auto parsed = detail::parse_host(buffer_, false);
      if (!parsed) return false;
      if (parsed->kind == HostKind::Domain && parsed->text == "localhost") {
        parsed = detail::Host{HostKind::Empty, {}};
      }
      set_host(std::move(*parsed));
      buffer_.clear();
    }
    reconsume_in(State::PathStart);
    return true;
  }

  bool path_start(int c) {
    if (special_) {
      state_ = State::Path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      state_ = State::Path;
      if (c != '/') --pointer_;
    }
    return true;
  }

  // A dot segment at the end leaves an empty segment behind to keep the trailing slash: "/a/b/.."
  // becomes "/a/", while "/a/b/../c" becomes "/a/c".
  void finish_path_segment(bool followed_by_slash) {
    auto& path = url_.path_segments;
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!followed_by_slash) path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!followed_by_slash) path.emplace_back();
    } else {
      if (url_.scheme == "file" && path.empty() && is_windows_drive_letter(buffer_)) {
        // Only the first segment of a file URL can be a drive, and '|' is normalised to ':' so
        // that shorten_path recognises it later.
        buffer_[1] = ':';
      }
      path.push_back(std::move(buffer_));
    }
    buffer_.clear();
  }

  bool path(int c) {
    if (!(c == kEof || is_slash(c) || c == '?' || c == '#')) {
      detail::append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
      return true;
    }
    finish_path_segment(is_slash(c));
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return true;
  }

  bool opaque_path(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c == ' ') {
      // A space right before the query or fragment would be lost when the href is parsed
      // again (trailing spaces are trimmed), so that one is kept encoded.
      const int following = next();
      url_.opaque_path += following == '?' || following == '#' ? "%20" : " ";
    } else if (c != kEof) {
      detail::append_percent_encoded(url_.opaque_path, static_cast<unsigned char>(c),
                                     EncodeSet::C0Control);
    }
    return true;
  }

  bool query(int c) {
    if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      detail::append_percent_encoded(*url_.query, static_cast<unsigned char>(c),
                                     special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    return true;
  }

  bool fragment(int c) {
    if (c != kEof) {
      detail::append_percent_encoded(*url_.fragment, static_cast<unsigned char>(c),
                                     EncodeSet::Fragment);
    }
    return true;
  }

  std::string_view input_;
  const Url* base_;
  Url url_;
  bool special_ = false;
  State state_ = State::SchemeStart;
  // Holds the scheme, credentials, host, port or path segment being collected. A state leaves it
  // empty for the next one, except that FileHost hands a drive letter on to Path.
  std::string buffer_;
  // Signed, because restarting or reconsuming at the first byte takes it to -1 until run
  // increments it.
  std::ptrdiff_t pointer_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// "file" is left out although it is special, so its origin is "null".
bool has_tuple_origin(std::string_view scheme) {
  return scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

}  // namespace

bool Url::is_special() const { return find_special_scheme(scheme) != nullptr; }

std::optional<std::uint16_t> Url::default_port() const {
  const SpecialScheme* special = find_special_scheme(scheme);
  return special != nullptr ? special->default_port : std::nullopt;
}

std::string Url::href() const {
  std::string out = scheme;
  out.push_back(':');
  if (has_host()) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += host_and_port();
  } else if (!has_opaque_path && path_segments.size() > 1 && path_segments[0].empty()) {
    // Without this, a path starting with "//" would read back as an authority.
    out += "/.";
  }
  out += pathname();
  // Tests for presence, not content, so an empty query keeps its '?' here; search, by contrast,
  // returns an empty string for it.
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL carries the origin of the http(s) URL it was made for.
    const auto inner = parse(pathname());
    // The inner URL is parsed without a base and must be http or https, so the recursion goes one
    // level deep and a nested blob URL gives "null".
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (!has_tuple_origin(scheme)) return "null";
  return scheme + "://" + host_and_port();
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const {
  if (!port) return host;
  return host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host; }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

// A segment brings its own leading slash, so no segments give "", one empty segment gives "/", and
// "a" followed by an empty one gives "/a/".
std::string Url::pathname() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  for (const auto& segment : path_segments) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  // Kept in a local because Parser only views the text; base is likewise held by pointer and must
  // stay alive until run returns.
  const std::string prepared = preprocess(input);
  return Parser(prepared, base).run();
}

}  // namespace qv::url
