// Find in page: a bar above the page, in the window. It finds as the user types, steps through
// the matches with Enter and Shift+Enter and says how many there are. The engine's find
// controller does the finding.
#include <string>
#include <utility>

#include "platform/gtk/page_tools/page_tools_texts.h"
#include "platform/gtk/page_tools/tools.h"
#include "platform_rules/find_matches.h"

namespace qv::platform::internal {
namespace {

constexpr const char* find_bar_key = "qv-find-bar";
// The search and the count's text both take this limit, so the text is built with the same ceiling
// the engine counted to.
constexpr guint most_counted = 1000;
// Wrapping lets a step past the last match go on from the first, and backwards from the first to
// the last.
constexpr guint32 find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// The view owns this through its object data and frees it when it goes; the pointers here hold no
// references. The signal handlers below get the same raw pointer as their data.
struct FindBar {
  WebKitWebView* view = nullptr;
  GtkSearchBar* bar = nullptr;
  GtkEntry* entry = nullptr;
  GtkLabel* matches = nullptr;
};

// Null for a view that never went through page_with_find_bar; callers check for it.
FindBar* find_bar_of(WebKitWebView* view) {
  return static_cast<FindBar*>(g_object_get_data(G_OBJECT(view), find_bar_key));
}

WebKitFindController* finder(const FindBar* bar) {
  return webkit_web_view_get_find_controller(bar->view);
}

// Starts a new search; the count comes later, through on_found or on_not_found. Empty text starts
// none, so neither signal would replace the old count: the highlights and the label are cleared
// here.
void search(FindBar* bar) {
  const char* text = gtk_entry_get_text(bar->entry);
  if (!*text) {
    webkit_find_controller_search_finish(finder(bar));
    gtk_label_set_text(bar->matches, "");
    return;
  }
  webkit_find_controller_search(finder(bar), text, find_options, most_counted);
}

// Moves within the search that search() began, with that search's text and options. An empty field
// has no search to step through.
void step(FindBar* bar, bool backwards) {
  if (!*gtk_entry_get_text(bar->entry)) return;
  if (backwards)
    webkit_find_controller_search_previous(finder(bar));
  else
    webkit_find_controller_search_next(finder(bar));
}

void show_count(FindBar* bar, guint count) {
  gtk_label_set_text(bar->matches, match_count_text(count, most_counted).c_str());
}

void on_found(WebKitFindController*, guint count, gpointer bar) {
  show_count(static_cast<FindBar*>(bar), count);
}

void on_not_found(WebKitFindController*, gpointer bar) {
  show_count(static_cast<FindBar*>(bar), 0);
}

// The search entry sends this signal a short moment after the last change, so quick typing makes
// one search, not one for each letter.
void on_search_changed(GtkSearchEntry*, gpointer bar) { search(static_cast<FindBar*>(bar)); }

void on_enter(GtkEntry*, gpointer bar) { step(static_cast<FindBar*>(bar), false); }

// Escape closes the bar; its text stays for the next time, as in browsers.
void on_stop(GtkSearchEntry*, gpointer bar) {
  gtk_search_bar_set_search_mode(static_cast<FindBar*>(bar)->bar, FALSE);
}

// Shift+Enter goes back, as in browsers; the entry itself knows Enter only.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer bar) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                     event->keyval == GDK_KEY_ISO_Enter;
  // Only the real modifiers count, so Caps Lock or Num Lock does not matter. Shift+Enter leaves
  // exactly the Shift bit; Ctrl+Shift+Enter leaves two bits and goes on to the entry, as plain
  // Enter does to reach on_enter.
  const guint held = event->state & gtk_accelerator_get_default_mod_mask();
  if (!enter || held != GDK_SHIFT_MASK) return FALSE;
  step(static_cast<FindBar*>(bar), true);
  return TRUE;
}

// Closed by Escape, its button or the page: the highlights go and the page has the keys again.
void on_mode_changed(GObject*, GParamSpec*, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  // The property's notice comes on opening too, when there is nothing to clear; open_find_bar does
  // the work then.
  if (gtk_search_bar_get_search_mode(bar->bar)) return;
  webkit_find_controller_search_finish(finder(bar));
  gtk_label_set_text(bar->matches, "");
  gtk_widget_grab_focus(GTK_WIDGET(bar->view));
}

// Screen readers name the bar's parts in the program's language, not by their icons.
void name_for_readers(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

// The toolkit names the field's icons (the magnifier, the clearing cross) by their file names,
// again whenever one changes.
void name_field_icons(GtkEntry* entry) {
  constexpr std::pair<GtkEntryIconPosition, const char*> icons[] = {
      {GTK_ENTRY_ICON_PRIMARY, find_icon_name}, {GTK_ENTRY_ICON_SECONDARY, clear_icon_name}};
  AtkObject* field = gtk_widget_get_accessible(GTK_WIDGET(entry));
  int child = 0;  // the field's children are the icons it shows, in this order
  for (const auto& [position, name] : icons) {
    // An icon not shown has no child, so the index moves on only for shown ones. With both shown
    // the magnifier is child 0 and the cross child 1; with the cross alone, the cross is child 0.
    if (gtk_entry_get_icon_storage_type(entry, position) == GTK_IMAGE_EMPTY) continue;
    if (AtkObject* icon = atk_object_ref_accessible_child(field, child++)) {
      atk_object_set_name(icon, name);
      // The child comes with a reference of its own, which is given back here.
      g_object_unref(icon);
    }
  }
}

void on_field_icon_changed(GObject* entry, GParamSpec*, gpointer) {
  name_field_icons(GTK_ENTRY(entry));
}

// The click handler is connected swapped, so it must take the FindBar as its first argument; the
// GCallback cast hides any mismatch from the compiler.
GtkWidget* bar_button(const char* icon, const char* name, const char* keys, GCallback clicked,
                      FindBar* bar) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  name_for_readers(button, name);
  gtk_widget_set_tooltip_text(button, (std::string(name) + " (" + keys + ")").c_str());
  // A click leaves the focus in the field, so typing and Enter go on working there.
  gtk_widget_set_focus_on_click(button, FALSE);
  g_signal_connect_swapped(button, "clicked", clicked, bar);
  return button;
}

void previous_clicked(FindBar* bar) { step(bar, true); }
void next_clicked(FindBar* bar) { step(bar, false); }
// Only the mode is changed here, as on Escape; on_mode_changed does the clearing for every way of
// closing.
void close_clicked(FindBar* bar) { gtk_search_bar_set_search_mode(bar->bar, FALSE); }

// Builds the bar's contents and fills in the entry and matches fields, which the handlers use
// without checking.
GtkWidget* find_row(FindBar* bar) {
  GtkWidget* entry = gtk_search_entry_new();
  bar->entry = GTK_ENTRY(entry);
  gtk_entry_set_placeholder_text(bar->entry, find_field_text);
  name_for_readers(entry, find_field_text);
  name_field_icons(bar->entry);
  // The first icon was named by the direct call above; later changes are caught here, after the
  // ordinary handlers, so that our name is the one that stays.
  for (const char* icon_changed : {"notify::primary-icon-name", "notify::secondary-icon-name"})
    g_signal_connect_after(entry, icon_changed, G_CALLBACK(on_field_icon_changed), nullptr);
  gtk_entry_set_width_chars(bar->entry, 30);
  g_signal_connect(entry, "search-changed", G_CALLBACK(on_search_changed), bar);
  g_signal_connect(entry, "activate", G_CALLBACK(on_enter), bar);
  g_signal_connect(entry, "stop-search", G_CALLBACK(on_stop), bar);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_entry_key), bar);

  GtkWidget* steps = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(steps), GTK_STYLE_CLASS_LINKED);
  gtk_container_add(GTK_CONTAINER(steps),
                    bar_button("go-up-symbolic", previous_match_name, "Shift+Enter",
                               G_CALLBACK(previous_clicked), bar));
  gtk_container_add(GTK_CONTAINER(steps), bar_button("go-down-symbolic", next_match_name, "Enter",
                                                     G_CALLBACK(next_clicked), bar));

  GtkWidget* matches = gtk_label_new("");
  bar->matches = GTK_LABEL(matches);
  // Keeps room for 16 characters even while empty, so that a short count coming or going does not
  // move the close button.
  gtk_label_set_width_chars(bar->matches, 16);
  gtk_label_set_xalign(bar->matches, 0);

  // The bar's own close button would have no name of ours.
  GtkWidget* close =
      bar_button("window-close-symbolic", close_find_name, "Esc", G_CALLBACK(close_clicked), bar);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_add(GTK_CONTAINER(row), entry);
  gtk_container_add(GTK_CONTAINER(row), steps);
  gtk_container_add(GTK_CONTAINER(row), matches);
  gtk_container_add(GTK_CONTAINER(row), close);
  return row;
}

}  // namespace

// Call this once for a view, before open_find_bar or find_again, which do nothing without it. A
// second call would free the first FindBar while its signals still point to it.
GtkWidget* page_with_find_bar(WebKitWebView* view) {
  auto* bar = new FindBar{.view = view};
  g_object_set_data_full(G_OBJECT(view), find_bar_key, bar,
                         [](gpointer p) { delete static_cast<FindBar*>(p); });
  GtkWidget* search_bar = gtk_search_bar_new();
  bar->bar = GTK_SEARCH_BAR(search_bar);
  // The search bar is given a box, not the entry itself, so it does not adopt the entry and empty
  // it on closing; the text kept for next time depends on that.
  gtk_container_add(GTK_CONTAINER(search_bar), find_row(bar));
  g_signal_connect(search_bar, "notify::search-mode-enabled", G_CALLBACK(on_mode_changed), bar);
  WebKitFindController* controller = webkit_web_view_get_find_controller(view);
  g_signal_connect(controller, "found-text", G_CALLBACK(on_found), bar);
  g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(on_not_found), bar);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(content), search_bar);
  gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(view), TRUE, TRUE, 0);
  // This shows the bar's widgets, but its contents stay folded away until search mode is turned
  // on.
  gtk_widget_show_all(search_bar);
  gtk_widget_show(content);
  return content;
}

void open_find_bar(WebKitWebView* view) {
  FindBar* bar = find_bar_of(view);
  if (!bar) return;
  // Read before the mode is set, since afterwards it would be true in either case.
  const bool was_open = gtk_search_bar_get_search_mode(bar->bar);
  gtk_search_bar_set_search_mode(bar->bar, TRUE);
  gtk_widget_grab_focus(GTK_WIDGET(bar->entry));
  // Closing ended the search but kept the text, and unchanged text sends no signal, so it is
  // searched again here. If the bar was already open, its search still stands and only the focus
  // moves.
  if (!was_open) search(bar);
}

// With the bar closed there is no search to step through, so it opens and searches the kept text
// afresh, whatever the direction asked.
void find_again(WebKitWebView* view, bool backwards) {
  FindBar* bar = find_bar_of(view);
  if (!bar) return;
  if (gtk_search_bar_get_search_mode(bar->bar))
    step(bar, backwards);
  else
    open_find_bar(view);
}

}  // namespace qv::platform::internal
