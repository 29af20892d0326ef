// A page's file field opens the desktop's file chooser: the portal's where the desktop has one,
// as on current desktops and in sandboxed installs, else GTK's own, which the engine would show.
// The files chosen reach the page through the engine, also with its sandbox on.
#include <gdk/gdkx.h>

#include <string>
#include <vector>

#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/page_tools/page_tools_texts.h"
#include "platform/gtk/page_tools/tools.h"

namespace qv::platform::internal {
namespace {

const char* title_for(WebKitFileChooserRequest* request) {
  return webkit_file_chooser_request_get_select_multiple(request) ? choose_files_title
                                                                  : choose_file_title;
}

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// The window as portals name it; on other displays than X11 the chooser comes without a parent.
std::string portal_window_name(GtkWindow* window) {
  GdkWindow* shown = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!shown || !GDK_IS_X11_WINDOW(shown)) return {};
  gchar* name = g_strdup_printf("x11:%lx", GDK_WINDOW_XID(shown));
  std::string text = name;
  g_free(name);
  return text;
}

void answer(WebKitFileChooserRequest* request, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(request);
    return;
  }
  std::vector<const gchar*> names;
  for (const std::string& path : paths) names.push_back(path.c_str());
  names.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, names.data());
}

void on_native_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* file = files; file; file = file->next)
      paths.emplace_back(static_cast<char*>(file->data));
    g_slist_free_full(files, g_free);
  }
  answer(request, paths);
  g_object_unref(request);
  g_object_unref(dialog);
}

void choose_in_native_dialog(WebKitWebView* view, WebKitFileChooserRequest* request) {
  GtkWindow* window = window_of(view);
  // Its buttons in the program's words, not in the toolkit's language.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title_for(request), window, GTK_FILE_CHOOSER_ACTION_OPEN,
                                  choose_accept_label, choose_cancel_label);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), window != nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog),
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
  g_signal_connect(dialog, "response", G_CALLBACK(on_native_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// One chooser at a time, as a modal dialog would have it: a second click while the desktop's
// is open is turned down.
bool& portal_chooser_open() {
  static bool open = false;
  return open;
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  if (portal_chooser_open()) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  portal_chooser_open() = true;
  g_object_ref(request);
  g_object_ref(view);
  GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request);
  PortalFileRequest asked{
      .parent_window = portal_window_name(window_of(view)),
      .title = title_for(request),
      .multiple = webkit_file_chooser_request_get_select_multiple(request) != 0,
      .filter = filter ? g_variant_ref_sink(gtk_file_filter_to_gvariant(filter)) : nullptr};
  choose_files_in_portal(asked, [view, request](std::optional<std::vector<std::string>> chosen) {
    portal_chooser_open() = false;
    if (chosen) {
      answer(request, *chosen);
      g_object_unref(request);
    } else {
      choose_in_native_dialog(view, request);
    }
    g_object_unref(view);
  });
  if (asked.filter) g_variant_unref(asked.filter);
  return TRUE;
}

}  // namespace

void choose_files_for_pages(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

}  // namespace qv::platform::internal
