/*
 * Stands in for the platform layer in tests: the qv::platform functions here leave the desktop
 * alone, write down their name and arguments as text, and answer from the fields of one shared
 * FakePlatform. Callbacks that the host passes in are stored instead of run, so a test decides
 * when a reply, timer or click comes and what it carries. One mutex guards the shared object, and
 * each platform function holds it until it returns. A stored callback that leads back into these
 * functions must therefore be run with the lock released.
 */
#include "fake_platform.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace qv::test {
namespace {

// Not recursive: a thread that holds it and calls a qv::platform function or reset_fake_platform()
// waits for itself. It lives outside FakePlatform because a mutex cannot be assigned, and
// resetting assigns a whole new object.
std::mutex fake_mutex;

// What only asks: the host's decisions read these, and a list of what the host made the
// platform do leaves them out.
constexpr std::string_view queries[] = {
    "is_window_visible",
    "is_window_focused",
    "is_window_untouched",
    "file_uri",
    "partial_download_suffix",
    "user_downloads_dir",
    "home_dir",
    "app_config_dir",
    "autostart::is_enabled",
    "is_tray_icon_shown",
    "deep_links::current_links",
    "updates::program_file",
    "updates::can_replace",
    "updates::half_done_update",
    "updates::kept_previous_program",
    "updates::handing_over",
};

// Compares the whole name, so an entry in the list has to be spelled exactly as the function
// passes it to note(), prefix included: "updates::can_replace" matches, "can_replace" would not. A
// new query that is not listed turns up in actions().
bool is_query(const PlatformCall& call) {
  return std::find(std::begin(queries), std::end(queries), call.function) != std::end(queries);
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlatformCall. A failed expectation then shows a call as set_window_theme("main", "Dark"). Quotes
// inside an argument are not escaped.
void PrintTo(const PlatformCall& call, std::ostream* out) {
  *out << call.function << "(";
  for (std::size_t i = 0; i < call.arguments.size(); ++i)
    *out << (i ? ", " : "") << '"' << call.arguments[i] << '"';
  *out << ")";
}

// The calls that are not queries, copied in the order they were made. Takes no lock itself, so the
// caller holds it if another thread may still be calling the platform.
std::vector<PlatformCall> FakePlatform::actions() const {
  std::vector<PlatformCall> done;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(done),
               [](const PlatformCall& call) { return !is_query(call); });
  return done;
}

// One entry per call of the function, in call order; a call without arguments gives an empty
// entry, so the size is the number of calls. Queries are found here too, though actions() drops
// them. Like actions(), it leaves locking to the caller.
std::vector<std::vector<std::string>> FakePlatform::arguments_of(std::string_view function) const {
  std::vector<std::vector<std::string>> arguments;
  for (const PlatformCall& call : calls)
    if (call.function == function) arguments.push_back(call.arguments);
  return arguments;
}

// Built on first use and then kept for the life of the process, so what one test leaves in it is
// there for the next unless it is reset. The reference stays valid across a reset, which assigns
// to the same object.
FakePlatform& fake_platform() {
  static FakePlatform fake;
  return fake;
}

void reset_fake_platform() {
  const auto lock = lock_fake_platform();
  // Drops recorded calls, configured answers and stored callbacks together. The old callbacks are
  // destroyed while the lock is held, so nothing they capture may call the platform from its
  // destructor.
  fake_platform() = FakePlatform{};
}

// The caller has to keep the result in a named variable: a discarded one unlocks again at the end
// of the statement.
std::unique_lock<std::mutex> lock_fake_platform() { return std::unique_lock(fake_mutex); }

}  // namespace qv::test

namespace qv::platform {
namespace {

using test::FakePlatform;
using test::lock_fake_platform;

// Writes the call down and gives the fake to answer from; the caller holds the lock.
FakePlatform& note(std::string function, std::vector<std::string> arguments = {}) {
  FakePlatform& fake = test::fake_platform();
  fake.calls.push_back({std::move(function), std::move(arguments)});
  // Refers to the shared fake and not to the entry just added, so callers can read an answer or
  // store a callback through it, as long as their lock lives.
  return fake;
}

std::string text(bool flag) { return flag ? "true" : "false"; }
// Coarser durations convert on the way in, so 20 s is written down as "20000 ms".
std::string text(std::chrono::milliseconds duration) {
  return std::to_string(duration.count()) + " ms";
}
std::string text(WindowTheme theme) {
  switch (theme) {
    case WindowTheme::Light:
      return "Light";
    case WindowTheme::Dark:
      return "Dark";
    case WindowTheme::FollowSystem:
      return "FollowSystem";
  }
  // Reached only by a value outside the cases above. With no default label, compilers can warn
  // when a new enumerator is left out of the switch.
  return "?";
}

}  // namespace

int run_application(const Config&, int argc, char** argv, HostHooks hooks) {
  const auto lock = lock_fake_platform();
  // The braces pick the iterator-pair constructor, so the record has argc entries, the program
  // name first.
  FakePlatform& fake = note("run_application", {argv, argv + argc});
  // The hooks outlive this call, which returns at once instead of running an event loop; a test
  // drives the host through them afterwards.
  fake.hooks = std::move(hooks);
  return fake.application_exit_code;
}

void request_exit(int code) {
  const auto lock = lock_fake_platform();
  note("request_exit", {std::to_string(code)});
}

std::optional<std::string> create_main_window(const MainWindowSpec& spec) {
  const auto lock = lock_fake_platform();
  FakePlatform& fake = note("create_main_window", {spec.label});
  // Kept even when an error is about to be returned.
  fake.main_window = spec;
  return fake.main_window_error;
}

void present_window(const std::string& label) {
  const auto lock = lock_fake_platform();
  note("present_window", {label});
}

void hide_window(const std::string& label) {
  const auto lock = lock_fake_platform();
  note("hide_window", {label});
}

void minimize_window(const std::string& label) {
  const auto lock = lock_fake_platform();
  note("minimize_window", {label});
}

void show_window_minimized(const std::string& label) {
  const auto lock = lock_fake_platform();
  note("show_window_minimized", {label});
}

void navigate_window(const std::string& label, const std::string& url) {
  const auto lock = lock_fake_platform();
  note("navigate_window", {label, url});
}

void evaluate_in_window(const std::string& label, const std::string& script) {
  const auto lock = lock_fake_platform();
  note("evaluate_in_window", {label, script});
}

void set_window_theme(const std::string& label, WindowTheme theme) {
  const auto lock = lock_fake_platform();
  note("set_window_theme", {label, text(theme)});
}

std::optional<bool> is_window_visible(const std::string& label) {
  const auto lock = lock_fake_platform();
  // The answer is copied out before the lock is released, so the read is guarded as well.
  return note("is_window_visible", {label}).window_visible;
}

std::optional<bool> is_window_focused(const std::string& label) {
  const auto lock = lock_fake_platform();
  return note("is_window_focused", {label}).window_focused;
}

std::optional<bool> is_window_untouched(const std::string& label) {
  const auto lock = lock_fake_platform();
  return note("is_window_untouched", {label}).window_untouched;
}

void show_notification(const std::string& title, const std::string& body) {
  const auto lock = lock_fake_platform();
  note("show_notification", {title, body});
}

void open_with_system(const std::string& uri, std::function<void(const std::string& error)> done) {
  const auto lock = lock_fake_platform();
  FakePlatform& fake = note("open_with_system", {uri});
  // A call without a callback adds no answer, so positions here can differ from those of the
  // recorded calls: if only the second of two calls passes one, it is the first in open_answers.
  if (done) fake.open_answers.push_back(std::move(done));
}

std::optional<std::string> file_uri(const std::filesystem::path& path) {
  const auto lock = lock_fake_platform();
  // The question is recorded even when the answer is that the path has no URI.
  if (!note("file_uri", {path.string()}).paths_have_uris) return std::nullopt;
  return "file://" + path.string();
}

void show_in_file_manager(const std::filesystem::path& item, std::chrono::milliseconds timeout,
                          std::function<void(const std::string& error)> done) {
  const auto lock = lock_fake_platform();
  // Stored without a check for an empty function, so each call adds exactly one answer, unlike
  // open_with_system().
  note("show_in_file_manager", {item.string(), text(timeout)})
      .file_manager_answers.push_back(std::move(done));
}

std::string_view partial_download_suffix() {
  const auto lock = lock_fake_platform();
  // Returned as a view, so it is valid only as long as the characters it points to.
  return note("partial_download_suffix").partial_download_suffix;
}

std::optional<std::filesystem::path> user_downloads_dir() {
  const auto lock = lock_fake_platform();
  return note("user_downloads_dir").user_downloads_dir;
}

std::optional<std::filesystem::path> home_dir() {
  const auto lock = lock_fake_platform();
  return note("home_dir").home_dir;
}

std::optional<std::filesystem::path> app_config_dir() {
  const auto lock = lock_fake_platform();
  return note("app_config_dir").app_config_dir;
}

void run_later(std::chrono::milliseconds delay, std::function<void()> fn) {
  const auto lock = lock_fake_platform();
  // Nothing waits for the delay. It is kept as text in the record and as a duration beside the
  // function.
  note("run_later", {text(delay)}).later.push_back({delay, std::move(fn)});
}

void show_notification_with_action(const std::string& title, const std::string& body,
                                   const std::string& action_label,
                                   std::function<void()> on_action) {
  const auto lock = lock_fake_platform();
  note("show_notification_with_action", {title, body, action_label})
      .notification_actions.push_back(std::move(on_action));
}

void download_in_main_window(const std::string& url, const std::string& name) {
  const auto lock = lock_fake_platform();
  note("download_in_main_window", {url, name});
}

void cancel_downloads() {
  const auto lock = lock_fake_platform();
  note("cancel_downloads");
}

void ask_user(const Question& question, std::function<void(bool agreed)> answer) {
  const auto lock = lock_fake_platform();
  // Only the title goes into the record; the rest of the question has to be read from questions,
  // where it sits with its answer callback.
  note("ask_user", {question.title}).questions.push_back({question, std::move(answer)});
}

namespace autostart {

std::optional<bool> is_enabled() {
  const auto lock = lock_fake_platform();
  return note("autostart::is_enabled").autostart_enabled;
}

bool enable() {
  const auto lock = lock_fake_platform();
  FakePlatform& fake = note("autostart::enable");
  // With autostart_changes set, a later is_enabled() sees the new state. Without it the change
  // fails: false is returned and the state stays as it was.
  if (fake.autostart_changes) fake.autostart_enabled = true;
  return fake.autostart_changes;
}

bool disable() {
  const auto lock = lock_fake_platform();
  FakePlatform& fake = note("autostart::disable");
  if (fake.autostart_changes) fake.autostart_enabled = false;
  return fake.autostart_changes;
}

}  // namespace autostart

std::optional<std::string> create_tray(const TraySpec& spec) {
  const auto lock = lock_fake_platform();
  FakePlatform& fake = note("create_tray", {spec.id});
  fake.tray = spec;
  return fake.tray_error;
}

void set_tray_item_checked(const std::string& item_id, bool checked) {
  const auto lock = lock_fake_platform();
  note("set_tray_item_checked", {item_id, text(checked)});
}

bool is_tray_icon_shown() {
  const auto lock = lock_fake_platform();
  return note("is_tray_icon_shown").tray_icon_shown;
}

void show_attention(const AttentionView& view) {
  const auto lock = lock_fake_platform();
  // A missing percentage is recorded as an empty string, which keeps it apart from "0" and leaves
  // the tooltip in third place: two unseen events and no download give "2", "", then the tooltip.
  note("show_attention",
       {std::to_string(view.unseen_events),
        view.download_percent ? std::to_string(*view.download_percent) : "", view.tooltip_text});
}

namespace deep_links {

std::optional<std::string> register_schemes(const std::vector<std::string>& schemes) {
  const auto lock = lock_fake_platform();
  // Each scheme becomes an argument of its own.
  return note("deep_links::register_schemes", schemes).link_registration_error;
}

void listen(std::function<void(const std::vector<std::string>& urls)> listener) {
  const auto lock = lock_fake_platform();
  // Holds one listener: a second call replaces the first.
  note("deep_links::listen").link_listener = std::move(listener);
}

std::vector<std::string> current_links() {
  const auto lock = lock_fake_platform();
  return note("deep_links::current_links").current_links;
}

}  // namespace deep_links

namespace updates {

void fetch_document(const std::string& url, std::size_t size_limit,
                    std::function<void(std::string body, std::string error)> done) {
  const auto lock = lock_fake_platform();
  // The size limit is only written down; a body handed to the stored callback is not measured
  // against it.
  note("updates::fetch_document", {url, std::to_string(size_limit)})
      .fetch_answers.push_back(std::move(done));
}

std::optional<std::filesystem::path> program_file() {
  const auto lock = lock_fake_platform();
  return note("updates::program_file").program_file;
}

bool can_replace(const std::filesystem::path& program) {
  const auto lock = lock_fake_platform();
  return note("updates::can_replace", {program.string()}).can_replace;
}

void remove_leftovers(const std::filesystem::path& program) {
  const auto lock = lock_fake_platform();
  note("updates::remove_leftovers", {program.string()});
}

std::optional<Swap> half_done_update(const std::filesystem::path& program) {
  const auto lock = lock_fake_platform();
  return note("updates::half_done_update", {program.string()}).half_done_update;
}

std::filesystem::path kept_previous_program(const std::filesystem::path& program) {
  const auto lock = lock_fake_platform();
  // The suffix goes after the full file name, extension included, and the joined string becomes
  // the path.
  return program.string() +
         note("updates::kept_previous_program", {program.string()}).previous_program_suffix;
}

std::optional<std::string> settle_half_done_update(const std::filesystem::path& program,
                                                   bool keep_installed) {
  const auto lock = lock_fake_platform();
  // Leaves the half_done_update field alone, so half_done_update() gives the same answer after
  // settling until a test changes it.
  return note("updates::settle_half_done_update", {program.string(), text(keep_installed)})
      .settle_error;
}

bool handing_over() {
  const auto lock = lock_fake_platform();
  return note("updates::handing_over").handing_over;
}

void download_package(const std::string& url, const std::filesystem::path& program,
                      std::function<void(std::filesystem::path package, std::string error)> done) {
  const auto lock = lock_fake_platform();
  note("updates::download_package", {url, program.string()})
      .package_answers.push_back(std::move(done));
}

void ask_program(const std::filesystem::path& program, const std::string& argument,
                 std::chrono::milliseconds deadline, std::function<void(ProgramAnswer)> done) {
  const auto lock = lock_fake_platform();
  note("updates::ask_program", {program.string(), argument, text(deadline)})
      .program_answers.push_back(std::move(done));
}

std::optional<std::string> install_package(const std::filesystem::path& package,
                                           const std::filesystem::path& program, const Swap& swap) {
  const auto lock = lock_fake_platform();
  // The order is package, program, previous version, installed version; expectations on the
  // arguments depend on it.
  return note("updates::install_package",
              {package.string(), program.string(), swap.previous_version, swap.installed_version})
      .install_error;
}

void restart_as(const std::filesystem::path& program, const std::string& window_label,
                std::chrono::milliseconds deadline, std::function<void(std::string error)> failed) {
  const auto lock = lock_fake_platform();
  // Returns to the host as if the restart were under way; the stored callback lets a test report
  // that it failed.
  note("updates::restart_as", {program.string(), window_label, text(deadline)})
      .restart_failures.push_back(std::move(failed));
}

}  // namespace updates
}  // namespace qv::platform
