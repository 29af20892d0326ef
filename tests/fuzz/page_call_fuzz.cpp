// Fuzzes the handling of one page message, both as the whole message and as the page's call
// text inside the channel's envelope. Whatever arrives, the handler must not crash or throw,
// must answer exactly once, and may run only well-formed calls that the caller may make.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/page_calls.h"
#include "core/json_literal.h"
#include "core/permissions.h"

namespace {

[[noreturn]] void fail(const char* property, std::string_view detail) {
  std::fprintf(stderr, "property broken: %s\n%.*s\n", property, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

class CountingReply final : public qv::CommandReply {
 public:
  void resolve(const nlohmann::ordered_json&) override { ++answers; }
  void reject(const std::string&) override { ++answers; }
  int answers = 0;
};

const std::vector<qv::Grant>& grants() {
  static const auto resolved = qv::resolve_grants(*qv::url::parse("https://quorvane.ua/"));
  return resolved;
}

const qv::platform::PageCaller callers[] = {
    {"main", "https://quorvane.ua/tenders"},
    {"main", "qvshell://localhost/index.html"},
    {"main", "https://pay.example/checkout"},
    {"other", "https://quorvane.ua/tenders"},
    {"main", std::nullopt},
};

// A command table that checks what reaches it: one command throws, one is not in it.
bool run_checked(const qv::platform::PageCaller& caller, const qv::CommandCall& call,
                 const qv::Reply& reply) {
  if (!call.args.is_object()) fail("arguments are an object", call.args.dump());
  if (call.window_label != caller.window_label) fail("the window is the engine's", call.name);
  if (!caller.shown_url ||
      !qv::is_command_permitted(grants(), caller.window_label, *caller.shown_url, call.name))
    fail("only permitted commands run", call.name);
  if (call.name == "set_theme") throw std::runtime_error("thrown by a command");
  if (call.name == "desktop_notify") return false;
  reply->resolve(call.args);
  return true;
}

void check_message(std::string_view message, const qv::platform::PageCaller& caller) {
  auto reply = std::make_shared<CountingReply>();
  qv::handle_page_message(
      message, caller, grants(),
      [&caller](const qv::CommandCall& call, qv::Reply r) { return run_checked(caller, call, r); },
      reply);
  if (reply->answers != 1) fail("answered exactly once", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& caller : callers) {
    check_message(input, caller);
    const std::string page = caller.shown_url.value_or("https://quorvane.ua/");
    check_message("{\"page\":" + qv::json_string_literal(page) +
                      ",\"call\":" + qv::json_string_literal(input) + "}",
                  caller);
  }
  return 0;
}
