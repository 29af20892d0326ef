// The menu is served by libdbusmenu: item ids are fixed, the root 0 and our entries 1..n in
// order, so a host that caches ids keeps them across updates.
#include "platform/gtk/tray/tray_menu.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <algorithm>

namespace qv::platform::internal {
namespace {

// Pairs an entry with its libdbusmenu item, so that a change of state can reach both.
struct MenuItem {
  TrayMenuEntry entry;
  DbusmenuMenuitem* item = nullptr;
};

struct Menu {
  DbusmenuServer* server = nullptr;
  std::vector<MenuItem> items;
  std::function<void(const std::string&)> on_click;
};

Menu& menu() {
  static Menu instance;
  return instance;
}

// dbusmenu labels carry mnemonics: a single '_' marks one, "__" stands for '_'.
std::string escaped_label(const std::string& label) {
  std::string escaped;
  for (char c : label) {
    // The underscore is doubled: "save_as" becomes "save__as".
    if (c == '_') escaped += '_';
    escaped += c;
  }
  return escaped;
}

// The data pointer carries the entry's index itself, not an address, so the first entry arrives as
// a null pointer and is still valid. Unlike an address, an index also survives menu().items moving
// its storage as it grows.
void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
  const auto index = GPOINTER_TO_SIZE(data);
  if (menu().on_click) menu().on_click(menu().items[index].entry.id);
}

int toggle_state(bool checked) {
  return checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED;
}

// id is the number hosts see, index the place in menu().items; the first entry gets 1 and 0. A
// separator returns early, with neither a label nor a click handler.
DbusmenuMenuitem* new_item(int id, const TrayMenuEntry& entry, size_t index) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new_with_id(id);
  if (entry.kind == TrayMenuEntry::Kind::Separator) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    return item;
  }
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                 escaped_label(entry.label).c_str());
  if (entry.kind == TrayMenuEntry::Kind::CheckItem) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                   DBUSMENU_MENUITEM_TOGGLE_CHECK);
    dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       toggle_state(entry.checked));
  }
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
                   GSIZE_TO_POINTER(index));
  return item;
}

}  // namespace

void export_tray_menu(const char* object_path, std::vector<TrayMenuEntry> entries,
                      std::function<void(const std::string& item_id)> on_click) {
  Menu& m = menu();
  m.on_click = std::move(on_click);
  DbusmenuMenuitem* root = dbusmenu_menuitem_new_with_id(0);
  for (size_t i = 0; i < entries.size(); ++i) {
    // on_item_activated looks the entry up by i, so items must be empty on entry for the two to
    // agree.
    m.items.push_back({entries[i], new_item(static_cast<int>(i) + 1, entries[i], i)});
    dbusmenu_menuitem_child_append(root, m.items.back().item);
  }
  m.server = dbusmenu_server_new(object_path);
  dbusmenu_server_set_root(m.server, root);
  // The server holds its own reference to the root by now, so ours can go.
  g_object_unref(root);
}

// Updates our copy of the state and the libdbusmenu item together; the server passes the property
// change on to hosts. An unchanged state returns early and causes no traffic.
void set_tray_menu_item_checked(const std::string& item_id, bool checked) {
  auto& items = menu().items;
  const auto it = std::find_if(items.begin(), items.end(), [&](const MenuItem& i) {
    return i.entry.kind == TrayMenuEntry::Kind::CheckItem && i.entry.id == item_id;
  });
  if (it == items.end() || it->entry.checked == checked) return;
  it->entry.checked = checked;
  dbusmenu_menuitem_property_set_int(it->item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                     toggle_state(checked));
}

}  // namespace qv::platform::internal
