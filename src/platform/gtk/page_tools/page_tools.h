// The page tools' room: the window's everyday tools for the page it shows (shortcuts and the keys
// the page returns, the mouse's history buttons, zoom, the find bar, printing, the context menu,
// the file chooser, spelling and pasted images). What the window and the application may ask of
// it. GTK types allowed here.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qv::platform::internal {

// Gives the window's view all its tools; the window shows what this returns, the view under its
// find bar.
GtkWidget* attach_page_tools(GtkWindow* window, WebKitWebView* view);

// Before any thread: the engine's spell checker reads its dictionaries, and keeps the words the
// user adds, in the program's own folder.
void give_spell_checker_own_folder();

}  // namespace qv::platform::internal
