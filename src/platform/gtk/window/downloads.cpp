// The main window's downloads: WebKit reports every download on the shared web context; those
// of the main window's view get their destination from the host, and their end is reported.
#include "platform/gtk/window/downloads.h"

#include "platform/gtk/window/local_content.h"
#include "url/url.h"

namespace qv::platform {
namespace {

constexpr const char* failed_key = "qv-download-failed";
constexpr const char* download_link_handler = "qvDownloadLink";

// The engine makes a click on a download link a navigation that turns into a download only once
// the policy answer comes back from this process; a second such click in the same task starts a
// navigation that cancels the first one's pending answer, and the first download is lost. So
// the program's own script hands the page's download links to the platform, which starts each
// as a download of its own. Links to other origins stay with the engine, which navigates to them
// instead. Only the program's own script world reaches the platform's handler, and it takes only
// the user's clicks on links of the top document: no page and no frame can make the program save
// a file without one.
//
// The user's own click on a link of the top document: taken in the program's world.
constexpr const char* user_click_script = "/download-links.js";
// Clicks made by the page's script: the page's world sees them, also on links that are in no
// document, and asks the program's world with an event it may cancel; a click it does not take
// stays with the engine.
constexpr const char* scripted_click_script = "/scripted-download-clicks.js";

// The main window's downloads that run, each with a reference: the program's end stops them.
// Event-loop thread only.
std::vector<WebKitDownload*>& running_downloads() {
  static std::vector<WebKitDownload*> downloads;
  return downloads;
}

bool started_in_main_window(WebKitDownload* download) {
  const internal::RegisteredWindow* main = internal::find_window(std::string(main_window_label));
  return main && webkit_download_get_web_view(download) == main->view;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  const char* source = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const char* link_name =
      static_cast<const char*>(g_object_get_data(G_OBJECT(download), internal::download_name_key));
  const char* proposed = link_name && *link_name ? link_name : suggested_name;
  const auto path =
      internal::hooks().download_started(source ? source : "", proposed ? proposed : "");
  const auto uri = path ? file_uri(*path) : std::nullopt;
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The host has already created the (empty) file to reserve its name.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri->c_str());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
}

std::optional<std::filesystem::path> destination_path(WebKitDownload* download) {
  const char* uri = webkit_download_get_destination(download);
  if (!uri) return std::nullopt;
  gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
  if (!file) return std::nullopt;
  std::filesystem::path path(file);
  g_free(file);
  return path;
}

void on_created_destination(WebKitDownload* download, gchar*, gpointer) {
  if (const auto path = destination_path(download)) internal::hooks().download_created(*path);
}

void forget_running(WebKitDownload* download) {
  auto& running = running_downloads();
  if (std::erase(running, download)) g_object_unref(download);
}

// WebKit emits "finished" after "failed" too.
void on_finished(WebKitDownload* download, gpointer) {
  const bool failed = g_object_get_data(G_OBJECT(download), failed_key) != nullptr;
  internal::hooks().download_finished(destination_path(download), !failed);
  forget_running(download);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  if (!started_in_main_window(download)) return;
  running_downloads().push_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  internal::watch_download_progress(download);
}

// The host's own download of `url` in the main window, named as a link's download is.
void download_in_main(const std::string& url, const std::string& name) {
  const internal::RegisteredWindow* main = internal::find_window(std::string(main_window_label));
  if (!main) return;
  WebKitDownload* download = webkit_web_view_download_uri(main->view, url.c_str());
  g_object_set_data_full(G_OBJECT(download), internal::download_name_key, g_strdup(name.c_str()),
                         g_free);
  g_object_unref(download);
}

std::string string_member(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return {};
  JSCValue* member = jsc_value_object_get_property(object, name);
  std::string text;
  if (jsc_value_is_string(member)) {
    gchar* value = jsc_value_to_string(member);
    text = value ? value : "";
    g_free(value);
  }
  g_object_unref(member);
  return text;
}

// Only links of the document the window shows: what the engine itself would download.
bool is_link_of_shown_origin(WebKitWebView* view, const std::string& link) {
  const char* shown = webkit_web_view_get_uri(view);
  const auto shown_url = url::parse(shown ? shown : "");
  const auto link_url = url::parse(link);
  if (!shown_url || !link_url) return false;
  if (link_url->scheme != "http" && link_url->scheme != "https") return false;
  return shown_url->origin() == link_url->origin();
}

gboolean on_download_link(WebKitUserContentManager*, JSCValue* message,
                          WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply,
                                           jsc_value_new_undefined(jsc_value_get_context(message)));
  const internal::RegisteredWindow* main = internal::find_window(std::string(main_window_label));
  const std::string link = string_member(message, "url");
  if (!main || !is_link_of_shown_origin(main->view, link)) return TRUE;
  download_in_main(link, string_member(message, "name"));
  return TRUE;
}

}  // namespace

std::string_view partial_download_suffix() { return ".wkdownload"; }

void download_in_main_window(const std::string& url, const std::string& name) {
  internal::on_main_thread([url, name] { download_in_main(url, name); });
}

void cancel_downloads() {
  for (WebKitDownload* download : std::exchange(running_downloads(), {})) {
    g_signal_handlers_disconnect_by_func(download, reinterpret_cast<gpointer>(on_failed), nullptr);
    g_signal_handlers_disconnect_by_func(download, reinterpret_cast<gpointer>(on_finished),
                                         nullptr);
    webkit_download_cancel(download);
    g_object_unref(download);
  }
}

}  // namespace qv::platform

namespace qv::platform::internal {

void watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void take_download_links(WebKitUserContentManager* manager, const char* host_world) {
  add_page_script(manager, *local_file(scripted_click_script), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                  nullptr);
  add_page_script(manager, *local_file(user_click_script), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                  host_world);
  answer_page_messages(manager, download_link_handler, host_world, G_CALLBACK(on_download_link));
}

}  // namespace qv::platform::internal
