// The platform: everything that touches GTK, WebKitGTK, GIO or D-Bus lives behind this
// header, which itself names none of them. Host logic calls these functions; the platform
// calls back into the host through `HostHooks`.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/attention_view.h"
#include "core/config.h"

namespace qv::platform {

// The window events the host reacts to; the platform does not forward the others.
enum class WindowEvent { CloseRequested, FocusGained };

enum class WindowTheme { Light, Dark, FollowSystem };

// Why a load of the main window's document failed, as the engine reports it.
enum class LoadFailure {
  Cancelled,         // a newer navigation or a stop took its place
  PolicyRefused,     // refused by the navigation policy, or turned into a download
  ConnectionFailed,  // refused, host or network unreachable
  NameNotResolved,
  TimedOut,
  ConnectionLost,  // reset or closed before the answer was complete
  Tls,             // the secure connection could not be trusted or set up
  Other,
};

// Why the main window's web process ended.
enum class WebProcessEnd { Crashed, MemoryLimit, TerminatedByProgram };

// Answers one page call, from any thread: the first answer counts, later ones are ignored.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  virtual void resolve(const nlohmann::ordered_json& value) = 0;
  virtual void reject(const std::string& error) = 0;
};

// What the engine knows about the sender of a page message; nothing in it comes from the page.
struct PageCaller {
  std::string window_label;
  std::optional<std::string> shown_url;  // the address the window shows, when it shows one
};

struct HostHooks {
  // Runs once in the primary instance before the event loop; an error text ends the process.
  std::function<std::optional<std::string>()> setup;
  std::function<void(const std::vector<std::string>& args, const std::string& cwd)> second_instance;
  // Returns true to prevent the exit. A request without a code is the platform's own.
  std::function<bool(std::optional<int> code)> exit_requested;
  std::function<bool(const std::string& window_label, WindowEvent event)>
      window_event;  // true: cancel
  // The session asks the program to end (SIGTERM, SIGINT, SIGHUP): handled like the user's quit.
  std::function<void()> quit;
  // The program ends now, however it was asked to (a quit, a signal, the session manager's end
  // of the session): the last moment to settle what must not be left half done. Event-loop
  // thread; the loop runs no more afterwards.
  std::function<void()> ending;
  // The machine woke from sleep or the desktop says the network is back: what waits for the
  // network may try again at once.
  std::function<void()> network_may_be_back;
  // Ctrl+Q in the main window: true when the program quits for it, false leaves the keys to
  // the page.
  std::function<bool()> quit_shortcut;
  // A page's message to the host, the text exactly as its channel sent it: the host checks it,
  // decides and answers the reply.
  std::function<void(const std::string& message, const PageCaller& caller,
                     std::shared_ptr<CommandReply> reply)>
      command;
  // The user clicked one of our desktop notifications (its default action).
  std::function<void()> notification_clicked;
  // One step of a navigation of the main window's own document, decided before its request is
  // sent: the first step from the page shown (a new load, a step in history, a page's request
  // for a new window), or a server redirect of the load under way (`continues_load`). True
  // loads it, false leaves the window where it is. `user_gesture`: the user's own action
  // started the navigation, as far as the engine tells.
  std::function<bool(const std::string& url, bool continues_load, bool user_gesture)>
      main_navigation;
  // Whether an address would load in the main window as a first step; decides nothing.
  // `guarded`: the web process holds back the main frame's refused requests; without that
  // guard only the cabinet and the program's own pages may load, in any frame.
  std::function<bool(const std::string& url, bool guarded)> main_navigation_allowed;
  // The main window now shows this address: a load committed, a restore from history included.
  std::function<void(const std::string& url)> main_page_shown;
  // The main window finished loading the page at this address.
  std::function<void(const std::string& url)> main_page_loaded;
  // A load of the main window's document failed before anything of it was shown: the address
  // to load instead, or nullopt for the engine's own handling.
  std::function<std::optional<std::string>(const std::string& url, LoadFailure failure)>
      main_load_failed;
  // Asked before main_load_failed: a failed load of an outside address, or one held back
  // (`cancelled`), with whether the user's gesture started its navigation. True when the host
  // dealt with it, so the engine shows no error page.
  std::function<bool(const std::string& url, bool cancelled, bool user_gesture)>
      main_outside_load_failed;
  // The main window's web process ended while the window showed `shown_url` (may be empty):
  // the address to load now, or nullopt to leave the window as it is.
  std::function<std::optional<std::string>(const std::string& shown_url, WebProcessEnd reason)>
      main_web_process_ended;
  // A download of the main window starts, from the source URL, under the name the engine
  // proposes (may be empty): the host answers the path it is saved to, which it has created
  // empty, or nothing to refuse the download. Event-loop thread.
  std::function<std::optional<std::filesystem::path>(const std::string& source_url,
                                                     const std::string& proposed_name)>
      download_started;
  // That download ended: the path it was saved to, when known, and whether it succeeded.
  std::function<void(const std::optional<std::filesystem::path>& path, bool success)>
      download_finished;
  // How far a running download of the main window is, under a number of its own for this run;
  // then that it stopped, however it ended. Event-loop thread.
  std::function<void(std::uint64_t download, const DownloadProgress& progress)> download_progress;
  std::function<void(std::uint64_t download)> download_stopped;
  // The engine has created the files of a download started under `path`: its own empty file
  // under the name, in place of the host's, and its partial beside it. Event-loop thread.
  std::function<void(const std::filesystem::path& path)> download_created;
};

// Runs the application until it exits; returns the process exit code.
int run_application(const Config& config, int argc, char** argv, HostHooks hooks);
// Asks the application to exit with a code (explicit exit).
void request_exit(int code);

struct MainWindowSpec {
  std::string label;
  std::string title;
  std::string start_path;  // relative to the local front-end
  std::string user_agent;
  std::string initialization_script;
  int width, height, min_width, min_height;
  bool visible;
};

// Creates the window with its web view; returns an error text on failure.
std::optional<std::string> create_main_window(const MainWindowSpec& spec);

// Window operations: callable from any thread, marshalled to the event loop,
// doing nothing when the window is missing.
void present_window(const std::string& label);  // un-minimise, show, focus
void hide_window(const std::string& label);
void minimize_window(const std::string& label);
// Shows a hidden window minimised, without taking the focus.
void show_window_minimized(const std::string& label);
void navigate_window(const std::string& label, const std::string& url);
void evaluate_in_window(const std::string& label, const std::string& script);
void set_window_theme(const std::string& label, WindowTheme theme);
// Event-loop thread only; nullopt when the window is missing.
std::optional<bool> is_window_visible(const std::string& label);
std::optional<bool> is_window_focused(const std::string& label);
// Whether the user has left a window that show_window_minimized showed alone since: it has not
// had the focus and has not been un-minimised. False for a window not shown that way.
std::optional<bool> is_window_untouched(const std::string& label);

// A desktop notification (title and text), callable from any thread. It is sent without
// waiting for the notification service, so its failures are not reported.
void show_notification(const std::string& title, const std::string& body);

// Hands a URL (http, https, mailto, tel, or a file's URI) to the desktop's default handler,
// from any thread. `done`, when given, runs on the event loop with "" once the handler has
// been started, or with the failure's text.
void open_with_system(const std::string& uri,
                      std::function<void(const std::string& error)> done = {});

// The file:// URI of a local path; nullopt when the path cannot be written as one.
std::optional<std::string> file_uri(const std::filesystem::path& path);

// Asks the desktop's file manager to show the item selected in its folder, from any thread.
// `done` runs on the event loop with "" once the file manager has answered, or with the
// failure's text, also when no answer came within `timeout`. Nothing waits meanwhile.
void show_in_file_manager(const std::filesystem::path& item, std::chrono::milliseconds timeout,
                          std::function<void(const std::string& error)> done);

// What the engine appends to a download's file name while it writes the file; the finished
// file is then moved to the name itself.
std::string_view partial_download_suffix();

// The desktop's Downloads folder from the XDG user dirs; nullopt when they name none.
std::optional<std::filesystem::path> user_downloads_dir();
// The user's home folder; nullopt when it cannot be determined.
std::optional<std::filesystem::path> home_dir();

// The per-user configuration folder of the application; nullopt when it cannot be determined.
std::optional<std::filesystem::path> app_config_dir();

// Runs `fn` on the event loop once `delay` has passed; callable from any thread.
void run_later(std::chrono::milliseconds delay, std::function<void()> fn);

// A desktop notification with one button besides the click on it: `on_action` runs on the event
// loop when the user presses the button, once. Callable from any thread.
void show_notification_with_action(const std::string& title, const std::string& body,
                                   const std::string& action_label,
                                   std::function<void()> on_action);

// Downloads `url` in the main window's web view, so in the cabinet's session (its cookies), as
// one of that window's downloads, proposing `name` for it. Callable from any thread.
void download_in_main_window(const std::string& url, const std::string& name);
// Stops every running download of the main window at once, without reporting their ends: for
// the program's end, when the event loop runs no more. Event-loop thread.
void cancel_downloads();

// A question for the user in a dialog of its own, over the main window when it is shown.
struct Question {
  std::string title;
  std::string text;
  std::string accept;  // the button that agrees
  std::string reject;  // the one that does not; closing the dialog counts as this one
};
// Shows the question without waiting; `answer` runs on the event loop with true when the user
// agreed. While one question waits, another is not asked: the first comes to the front.
// Event-loop thread.
void ask_user(const Question& question, std::function<void(bool agreed)> answer);

}  // namespace qv::platform

namespace qv::platform {

// Launch at log-in, as an XDG autostart entry that starts the program hidden.
namespace autostart {
std::optional<bool> is_enabled();  // nullopt when the query fails
bool enable();
bool disable();
}  // namespace autostart

}  // namespace qv::platform

namespace qv::platform {

// The notification-area icon with its menu.
struct TrayMenuEntry {
  enum class Kind { Item, CheckItem, Separator };
  Kind kind = Kind::Item;
  std::string id;  // empty for separators
  std::string label;
  bool checked = false;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::string icon_png;  // PNG bytes; when they cannot be decoded the window icon is used
  std::vector<TrayMenuEntry> menu;
  std::function<void(const std::string& item_id)> on_menu;  // event-loop thread
  std::function<void()> on_activate;                        // a primary (left) click
  std::function<void()> on_shown;  // a tray host took the icon, at start or appearing later
};

// Registers the icon with the desktop's tray host (now, and again whenever a host appears).
// No tray host is not an error; an error text means the icon could not be built at all.
std::optional<std::string> create_tray(const TraySpec& spec);
void set_tray_item_checked(const std::string& item_id, bool checked);
// Whether a tray host has accepted the icon and is still there. Event-loop thread only.
bool is_tray_icon_shown();

// What waits for the user: the tray icon asks for attention (its status and an image with a
// dot) and names it in its tooltip; the program's launcher shows the count and the download
// progress (com.canonical.Unity.LauncherEntry, for the program's desktop entry). Hosts and docks
// that do not read these show the plain icon. Callable from any thread.
void show_attention(const AttentionView& view);

}  // namespace qv::platform

namespace qv::platform::deep_links {

// Makes the program the desktop's handler of the schemes; returns the first error.
std::optional<std::string> register_schemes(const std::vector<std::string>& schemes);
// The listener of links that a second launch hands over (its single argument).
void listen(std::function<void(const std::vector<std::string>& urls)> listener);
// The link this process was started for: its one argument, when that is a link of a scheme.
std::vector<std::string> current_links();

}  // namespace qv::platform::deep_links

namespace qv::platform::updates {

// The transfers and the installation of the updater. Failures come back as texts for the user.
// `done` runs on the event loop; an empty error means success.

// Fetches a document with GET: only a 2xx answer of at most `size_limit` bytes counts, and
// redirects are followed within the address's own origin only.
void fetch_document(const std::string& url, std::size_t size_limit,
                    std::function<void(std::string body, std::string error)> done);
// The running program's file.
std::optional<std::filesystem::path> program_file();
// Whether this process may replace `program`: false where its folder is not writable, and for
// a program of the system's package manager (in the system's folders, or listed by a package)
// even where root could write it. Blocking: it may read the package manager's file lists.
bool can_replace(const std::filesystem::path& program);
// Removes what earlier runs left beside `program`: unfinished downloads, and a previous program
// kept by a build that wrote down no hand-over. Blocking.
void remove_leftovers(const std::filesystem::path& program);
// The versions an installation swaps. It writes them down beside the program before anything
// is swapped, and the hand-over that follows removes the note once it has ended either way.
struct Swap {
  std::string previous_version;
  std::string installed_version;
};
// A hand-over that neither program finished (both ended during it): the note and the previous
// program are still beside `program`, and this process is not the one that owes the report.
// Other leftovers of a hand-over (a note alone) are removed. Blocking.
std::optional<Swap> half_done_update(const std::filesystem::path& program);
// The previous program kept beside `program` while a hand-over is under way.
std::filesystem::path kept_previous_program(const std::filesystem::path& program);
// Ends a half-done update with one program: the installed one stays, or the previous one is put
// back in its place; the other one and the note go. Blocking; the failure's text, or nullopt.
std::optional<std::string> settle_half_done_update(const std::filesystem::path& program,
                                                   bool keep_installed);
// Whether this process is handing over to an installed update: its page has stopped and it
// sends nothing to the service until the hand-over has ended. Any thread.
bool handing_over();
// Streams a package (GET, "Accept: application/octet-stream", 2xx only, same-origin redirects
// only) into a new temporary file beside `program`, never holding it whole in memory.
void download_package(const std::string& url, const std::filesystem::path& program,
                      std::function<void(std::filesystem::path package, std::string error)> done);

// How a program run with one argument ended.
struct ProgramAnswer {
  std::optional<int> exit_status;  // set when it exited by itself within the deadline
  std::string output;              // its standard output
  std::string failure;             // otherwise: why not (could not start, deadline, signal)
};
// Runs `program` with `argument`, without a display and with an empty environment, and kills
// it when `deadline` passes. `done` runs on the event loop; nothing waits meanwhile.
void ask_program(const std::filesystem::path& program, const std::string& argument,
                 std::chrono::milliseconds deadline, std::function<void(ProgramAnswer)> done);

// Makes the downloaded package the program file: synced to disk, executable, renamed over
// `program` in one step, after the swap is written down; the previous program stays beside it
// for `restart_as`. Blocking; the failure's text, or nullopt.
std::optional<std::string> install_package(const std::filesystem::path& package,
                                           const std::filesystem::path& program, const Swap& swap);
// Hands over to the installed `program`, started hidden unless the window with `window_label` is
// shown: this process hides its window and tray icon, stops its page (the new program has the
// web profile to itself) and gives the new one the single-instance name. Once the new program
// reports that it works (a page of the service shown, running for 30 s), the previous program is
// removed and this process ends. When it ends first or does not report within `deadline`, it is
// stopped, the previous program is put back, this process takes the name again, shows itself as
// before, loads its page again, and `failed` runs on the event loop with what happened.
// Callable from any thread.
void restart_as(const std::filesystem::path& program, const std::string& window_label,
                std::chrono::milliseconds deadline, std::function<void(std::string error)> failed);

}  // namespace qv::platform::updates
