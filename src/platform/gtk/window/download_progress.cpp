// How far the main window's downloads are, for the launcher's progress bar.
#include "platform/gtk/window/downloads.h"

namespace qv::platform::internal {
namespace {

constexpr const char* number_key = "qv-download-number";

std::uint64_t number_of(WebKitDownload* download) {
  return reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(download), number_key));
}

void on_received_data(WebKitDownload* download, guint64, gpointer) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  hooks().download_progress(number_of(download),
                            {webkit_download_get_received_data_length(download),
                             response ? webkit_uri_response_get_content_length(response) : 0});
}

// WebKit emits "finished" after "failed" too, so this is the one end of every download.
void on_finished(WebKitDownload* download, gpointer) {
  hooks().download_stopped(number_of(download));
}

}  // namespace

void watch_download_progress(WebKitDownload* download) {
  static std::uintptr_t last_number = 0;
  g_object_set_data(G_OBJECT(download), number_key, reinterpret_cast<gpointer>(++last_number));
  hooks().download_progress(last_number, {});
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace qv::platform::internal
