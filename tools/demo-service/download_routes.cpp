#include "demo-service/download_routes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "demo-service/layout.h"
#include "demo-service/pages.h"

namespace qv::demo {
namespace {

using httplib::DataSink;
using httplib::Request;
using httplib::Response;

constexpr char kBinary[] = "application/octet-stream";
constexpr std::size_t kBrokenLength = 100000;
constexpr std::size_t kBrokenSent = 1000;
constexpr int kSlowChunks = 10;
constexpr std::size_t kSlowChunkLength = 65;
// Web engines look at up to this many bytes to tell a body's type.
constexpr std::size_t kSniffedLength = 512;

// The fallback applies only when the parameter is absent; `?name=` yields an empty name.
std::string param_or(const Request& req, const char* name, std::string fallback) {
  return req.has_param(name) ? req.get_param_value(name) : std::move(fallback);
}

std::string file_body(std::string_view name) {
  return "Кворвейн: демонстраційний файл «" + std::string(name) + "».\n";
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so a multi-byte UTF-8 letter becomes several escapes: К is D0 9A and turns
// into %D0%9A.
std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Plain char may be signed; without the cast a byte such as 0xD0 could shift to a negative
    // index into hex.
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

void send_attachment(Response& res, const std::string& disposition, std::string_view name) {
  res.set_header("Content-Disposition", disposition);
  res.set_content(file_body(name), kBinary);
}

// Declares the whole length, sends the start, then drops the connection.
void send_broken(Response& res, const std::string& name) {
  res.set_header("Content-Disposition", attachment_plain(name));
  res.set_content_provider(kBrokenLength, kBinary,
                           [](std::size_t offset, std::size_t, DataSink& sink) {
                             // The first call has offset 0 and sends the start; the next arrives
                             // with offset 1000, and returning false makes httplib give up the
                             // response.
                             if (offset >= kBrokenSent) return false;
                             const std::string start(kBrokenSent, 'x');
                             sink.write(start.data(), start.size());
                             return true;
                           });
}

// The start of the body at once, enough for the engine to stop sniffing its type and begin
// the download; then the rest in chunks spread over the given time.
void send_slowly(Response& res, const std::string& name, std::chrono::milliseconds total) {
  res.set_header("Content-Disposition", attachment_plain(name));
  const auto pause = total / kSlowChunks;
  // The counter lives in the lambda, hence mutable. Call 0 sends the head at once, calls 1 to 10
  // each wait and send 65 bytes, and call 11 ends the body: with 2000 ms that is ten pauses of 200
  // ms.
  res.set_chunked_content_provider(kBinary, [name, pause, sent = 0](std::size_t,
                                                                    DataSink& sink) mutable {
    if (sent > kSlowChunks) {
      sink.done();
      return true;
    }
    if (sent > 0) std::this_thread::sleep_for(pause);
    const std::string chunk = sent == 0 ? file_body(name) + std::string(kSniffedLength, '.') + "\n"
                                        : std::string(64, '.') + "\n";
    ++sent;
    return sink.write(chunk.data(), chunk.size());
  });
}

// The same, with its length declared up front, so the engine can tell how far it is; each chunk
// after the start is `chunk_length` bytes, ending in a line's end.
void send_slowly_sized(Response& res, const std::string& name, std::chrono::milliseconds total,
                       std::size_t chunk_length) {
  res.set_header("Content-Disposition", attachment_plain(name));
  const std::string head = file_body(name) + std::string(kSniffedLength, '.') + "\n";
  const std::string chunk = std::string(chunk_length - 1, '.') + "\n";
  const auto pause = total / kSlowChunks;
  res.set_content_provider(head.size() + kSlowChunks * chunk.size(), kBinary,
                           [head, chunk, pause](std::size_t offset, std::size_t, DataSink& sink) {
                             if (offset > 0) std::this_thread::sleep_for(pause);
                             const std::string& piece = offset == 0 ? head : chunk;
                             return sink.write(piece.data(), piece.size());
                           });
}

}  // namespace

std::string attachment_plain(std::string_view name) {
  std::string quoted;
  for (const char c : name) {
    // Quotes and backslashes are escaped so that they do not end the quoted string early: a"b
    // becomes a\"b.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "attachment; filename=\"" + quoted + "\"";
}

std::string attachment_extended(std::string_view name) {
  return "attachment; filename=\"download.bin\"; filename*=UTF-8''" + percent_encode(name);
}

void install_download_routes(httplib::Server& server) {
  server.Get("/files", [](const Request&, Response& res) {
    res.set_content(plain_page("Кворвейн", "Файли", page_file("cabinet/files.html")),
                    "text/html; charset=utf-8");
  });
  server.Get("/files/attachment", [](const Request& req, Response& res) {
    const std::string name = param_or(req, "name", "file.txt");
    send_attachment(res, attachment_plain(name), name);
  });
  server.Get("/files/attachment-utf8", [](const Request& req, Response& res) {
    const std::string name = param_or(req, "name", "file.txt");
    send_attachment(res, attachment_extended(name), name);
  });
  // No Content-Disposition: the name comes from the address.
  server.Get(R"(/files/by-url/(.*))", [](const Request& req, Response& res) {
    res.set_content(file_body(req.matches[1].str()), kBinary);
  });
  server.Get("/files/broken", [](const Request& req, Response& res) {
    send_broken(res, param_or(req, "name", "broken.txt"));
  });
  // With "sized" the length is declared, and "kib" makes each chunk after the start that many KiB.
  server.Get("/files/slow", [](const Request& req, Response& res) {
    const int ms = std::clamp(std::atoi(param_or(req, "ms", "2000").c_str()), 0, 60000);
    const std::string name = param_or(req, "name", "slow.txt");
    const int kib = std::clamp(std::atoi(param_or(req, "kib", "0").c_str()), 0, 4096);
    if (req.has_param("sized"))
      send_slowly_sized(res, name, std::chrono::milliseconds(ms),
                        kib > 0 ? static_cast<std::size_t>(kib) * 1024 : kSlowChunkLength);
    else
      send_slowly(res, name, std::chrono::milliseconds(ms));
  });
}

}  // namespace qv::demo
