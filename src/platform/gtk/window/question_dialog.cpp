// A question for the user in a dialog of its own, which assistive technologies read by the
// question and its buttons' labels.
#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/registry/registry.h"

namespace qv::platform {
namespace {

// The question that waits for its answer. Event-loop thread only.
GtkWidget*& waiting_dialog() {
  static GtkWidget* dialog = nullptr;
  return dialog;
}

void name_for_assistive_technologies(GtkWidget* widget, const std::string& name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name.c_str());
}

void add_button(GtkWidget* dialog, const std::string& label, GtkResponseType response) {
  name_for_assistive_technologies(
      gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response), label);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
  waiting_dialog() = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*answer)(response == GTK_RESPONSE_ACCEPT);
}

// Over the main window when the user sees it; alone, in the middle of the screen, while the
// window is hidden in the tray.
GtkWindow* shown_main_window() {
  const std::string label(main_window_label);
  const internal::RegisteredWindow* main = internal::find_window(label);
  return main && is_window_visible(label).value_or(false) ? main->window : nullptr;
}

}  // namespace

void ask_user(const Question& question, std::function<void(bool agreed)> answer) {
  if (GtkWidget* waiting = waiting_dialog()) return gtk_window_present(GTK_WINDOW(waiting));
  GtkWindow* parent = shown_main_window();
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", question.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog),
                          parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  name_for_assistive_technologies(dialog, question.title);
  add_button(dialog, question.reject, GTK_RESPONSE_REJECT);
  add_button(dialog, question.accept, GTK_RESPONSE_ACCEPT);
  // Enter keeps what runs: the safe answer.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                   new std::function<void(bool)>(std::move(answer)));
  waiting_dialog() = dialog;
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace qv::platform
