// Printing the page through the desktop's print dialog, on Ctrl+P and on the page's own
// window.print(). The dialog does not run a loop of its own: while it is open the page, its
// notification feed and the tray go on, and the page is printed once the user has chosen.
#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <filesystem>

#include "platform/gtk/page_tools/page_tools_texts.h"
#include "platform/gtk/page_tools/tools.h"
#include "platform/gtk/registry/registry.h"
#include "platform_rules/print_file_name.h"

namespace qv::platform::internal {
namespace {

// The choices of the last print of this run, offered again by the next dialog.
struct LastChoice {
  GtkPrintSettings* settings = nullptr;
  GtkPageSetup* page_setup = nullptr;
};

LastChoice& last_choice() {
  static LastChoice choice;
  return choice;
}

void remember(GtkPrintSettings* settings, GtkPageSetup* page_setup) {
  LastChoice& last = last_choice();
  g_set_object(&last.settings, settings);
  g_set_object(&last.page_setup, page_setup);
}

// One dialog at a time: asking again brings the open one forward.
GtkWidget*& open_dialog() {
  static GtkWidget* dialog = nullptr;
  return dialog;
}

// The folder of the file printed last, at first the Documents folder or else the home folder:
// never the program's working folder, which may be anywhere.
std::string output_folder(GtkPrintSettings* last) {
  const char* uri = last ? gtk_print_settings_get(last, GTK_PRINT_SETTINGS_OUTPUT_URI) : nullptr;
  if (gchar* file = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr) {
    gchar* folder = g_path_get_dirname(file);
    std::string path = folder;
    g_free(folder);
    g_free(file);
    return path;
  }
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return documents ? documents : g_get_home_dir();
}

// The print writes the file only once the user has chosen, so a name is free while nothing is
// there.
bool nothing_at(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() ==
         std::filesystem::file_type::not_found;
}

// What "Print to File" writes ("pdf", "ps", "svg"): PDF unless the user chose otherwise.
std::string output_extension(GtkPrintSettings* settings) {
  const char* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
  return format && *format ? format : "pdf";
}

// "Print to File" suggests a file named after the page, that replaces none in the folder.
GtkPrintSettings* settings_for(WebKitWebView* view) {
  GtkPrintSettings* last = last_choice().settings;
  GtkPrintSettings* settings = last ? gtk_print_settings_copy(last) : gtk_print_settings_new();
  const std::string folder = output_folder(last);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, nullptr);
  const char* title = webkit_web_view_get_title(view);
  const std::string base = print_file_base(title ? title : "", folder, output_extension(settings),
                                           ::getpid(), nothing_at);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, base.c_str());
  return settings;
}

// What did not come of the print: the file of "Print to File", else a printer's page.
std::string failure_detail(GtkPrintSettings* settings) {
  const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  if (gchar* file = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr) {
    std::string path = file;
    g_free(file);
    return file_not_printed_text(path);
  }
  const char* printer = gtk_print_settings_get_printer(settings);
  return page_not_printed_text(printer ? printer : "");
}

// The user asked for the print, so its failure is said in the window, not kept quiet.
void on_print_failed(WebKitPrintOperation* operation, GError*, gpointer view) {
  auto* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_NONE, "%s", print_failed_text);
  gtk_dialog_add_button(GTK_DIALOG(dialog), print_failed_close, GTK_RESPONSE_CLOSE);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      failure_detail(webkit_print_operation_get_print_settings(operation)).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), print_failed_text);
  // A message dialog is named by its kind ("Error") in the toolkit's words.
  atk_object_set_name(gtk_widget_get_accessible(dialog), print_failed_text);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void print_as_chosen(WebKitWebView* view, GtkPrintUnixDialog* dialog) {
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
  if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog))
    gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
  GtkPageSetup* page_setup = gtk_print_unix_dialog_get_page_setup(dialog);
  remember(settings, page_setup);
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, page_setup);
  g_signal_connect_object(operation, "failed", G_CALLBACK(on_print_failed), view,
                          static_cast<GConnectFlags>(0));
  webkit_print_operation_print(operation);
  g_object_unref(operation);
  g_object_unref(settings);
}

void on_response(GtkDialog* dialog, gint response, gpointer view) {
  if (response == GTK_RESPONSE_OK)
    print_as_chosen(WEBKIT_WEB_VIEW(view), GTK_PRINT_UNIX_DIALOG(dialog));
  open_dialog() = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkWidget* new_print_dialog(WebKitWebView* view) {
  auto* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  GtkWidget* widget = gtk_print_unix_dialog_new(print_dialog_title, parent);
  auto* dialog = GTK_PRINT_UNIX_DIALOG(widget);
  // What the engine lays out itself, as its own dialog offers it.
  gtk_print_unix_dialog_set_manual_capabilities(
      dialog,
      static_cast<GtkPrintCapabilities>(
          GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
          GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
          GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_SCALE));
  gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
  GtkPrintSettings* settings = settings_for(view);
  gtk_print_unix_dialog_set_settings(dialog, settings);
  g_object_unref(settings);
  if (GtkPageSetup* page_setup = last_choice().page_setup)
    gtk_print_unix_dialog_set_page_setup(dialog, page_setup);
  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
  g_signal_connect(widget, "response", G_CALLBACK(on_response), view);
  return widget;
}

// The page's window.print() waits for this signal's answer: answered at once, the page runs on
// while the dialog is open.
gboolean on_print_requested(WebKitWebView* view, WebKitPrintOperation*, gpointer) {
  print_page(view);
  return TRUE;
}

}  // namespace

void attach_printing(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(on_print_requested), nullptr);
}

void print_page(WebKitWebView* view) {
  GtkWidget*& dialog = open_dialog();
  if (!dialog) dialog = new_print_dialog(view);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace qv::platform::internal
