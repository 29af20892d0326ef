// Menu item ids on the bus are integers: the root is 0 and our entries are 1..n in order.
#include "platform/gtk/tray_menu.h"

#include "platform/gtk/shell_internal.h"

#include <algorithm>

namespace qv::platform::internal {
namespace {

// Must match the interface name in menu_xml, since signals are sent under this name.
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr guint32 protocol_version = 3;

// The contract GDBus enforces: a call whose method or argument types differ from this text is
// turned away before on_method_call runs. The handlers' g_variant_get formats and reply types must
// therefore change together with it.
constexpr const char* menu_xml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// The one exported menu. An entry's position fixes its bus id, so reordering entries changes the
// ids that hosts know.
struct Menu {
  GDBusConnection* bus = nullptr;
  std::string object_path;
  std::vector<TrayMenuEntry> entries;
  std::function<void(const std::string&)> on_click;
  // Sent with each layout; set_tray_menu_item_checked raises it so that hosts can tell a fetched
  // layout is out of date.
  guint32 revision = 1;
};

// The D-Bus callbacks are registered without user data and reach their state through here.
Menu& menu() {
  static Menu instance;
  return instance;
}

// Guards every id that comes from the bus before entry_of may see it. With three entries, 0 to 3
// are known, while -1 and 4 are not.
bool is_known_id(gint32 id) { return id >= 0 && static_cast<size_t>(id) <= menu().entries.size(); }

// Needs an id from 1 to n: id 1 gives entries[0], while the root's 0 would wrap round to a huge
// index. Callers check is_known_id and deal with 0 first.
const TrayMenuEntry& entry_of(gint32 id) { return menu().entries[static_cast<size_t>(id) - 1]; }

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

// The requested property names; none requested means every property.
class PropertyFilter {
 public:
  PropertyFilter() = default;
  // Copies the strings, so the caller may drop its variant straight away.
  explicit PropertyFilter(GVariant* names) : names_(g_variant_dup_strv(names, nullptr)) {}
  ~PropertyFilter() { g_strfreev(names_); }
  // The destructor frees names_, so a copy would free the same strings twice.
  PropertyFilter(const PropertyFilter&) = delete;
  PropertyFilter& operator=(const PropertyFilter&) = delete;

  bool wants(const char* name) const {
    // A null list comes from the default constructor and an empty first slot from a host that
    // named nothing; both let every property through.
    return !names_ || !names_[0] || g_strv_contains(names_, name);
  }

 private:
  gchar** names_ = nullptr;
};

void add_property(GVariantBuilder* builder, const PropertyFilter& filter, const char* name,
                  GVariant* value) {
  // Takes over the floating value before the filter decides. A rejected value is thus freed by the
  // unref below, and an accepted one lives on in the builder.
  g_variant_ref_sink(value);
  if (filter.wants(name)) g_variant_builder_add(builder, "{sv}", name, value);
  g_variant_unref(value);
}

// Builds the a{sv} of one known item as a floating variant, shared by the layout, group and
// single-property replies so that they agree. Entries that are not separators have a label, and
// check items add their toggle type and state.
GVariant* item_properties(gint32 id, const PropertyFilter& filter) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // The root has no entry behind it, so it must be answered before entry_of is called.
  if (id == 0) {
    add_property(&builder, filter, "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&builder);
  }
  const TrayMenuEntry& entry = entry_of(id);
  add_property(&builder, filter, "visible", g_variant_new_boolean(TRUE));
  add_property(&builder, filter, "enabled", g_variant_new_boolean(TRUE));
  if (entry.kind == TrayMenuEntry::Kind::Separator) {
    add_property(&builder, filter, "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&builder);
  }
  add_property(&builder, filter, "label", g_variant_new_string(escaped_label(entry.label).c_str()));
  if (entry.kind == TrayMenuEntry::Kind::CheckItem) {
    add_property(&builder, filter, "toggle-type", g_variant_new_string("checkmark"));
    add_property(&builder, filter, "toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
  }
  return g_variant_builder_end(&builder);
}

// Builds the (ia{sv}av) node for a known id. With two entries, id 0 and depth -1 the root holds
// nodes 1 and 2; they are called with depth -2 but get no children, because their id is not 0. The
// recursion therefore ends one level down whatever the depth.
GVariant* layout_node(gint32 id, gint32 depth, const PropertyFilter& filter) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children; a depth of 0 asks for none, -1 for all.
  if (id == 0 && depth != 0) {
    for (gint32 child = 1; static_cast<size_t>(child) <= menu().entries.size(); ++child)
      g_variant_builder_add(&children, "v", layout_node(child, depth - 1, filter));
  }
  // g_variant_new takes in both the floating properties and the children builder, so neither needs
  // freeing.
  return g_variant_new("(i@a{sv}av)", id, item_properties(id, filter), &children);
}

void return_unknown_id(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "unknown menu item %d", id);
}

// The parent may be any known id: asking for an entry returns that entry alone, with an empty list
// of children.
void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 parent = 0, depth = 0;
  GVariant* names = nullptr;
  g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
  const PropertyFilter filter(names);
  g_variant_unref(names);
  if (!is_known_id(parent)) return return_unknown_id(invocation, parent);
  g_dbus_method_invocation_return_value(
      invocation,
      g_variant_new("(u@(ia{sv}av))", menu().revision, layout_node(parent, depth, filter)));
}

// Answers for several items at once. Unknown ids are left out without an error, and an id asked
// for twice is answered twice.
void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids = nullptr;
  GVariant* names = nullptr;
  g_variant_get(parameters, "(@ai@as)", &ids, &names);
  const PropertyFilter filter(names);
  g_variant_unref(names);
  gsize count = 0;
  const auto* requested =
      static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
  // The array lies inside ids, so it is copied before that variant is released. The copy can also
  // be filled when the request was empty; the root is not part of that filling, though a host may
  // name 0 itself.
  std::vector<gint32> wanted(requested, requested + count);
  // No ids asks for every item.
  if (wanted.empty())
    for (gint32 id = 1; static_cast<size_t>(id) <= menu().entries.size(); ++id)
      wanted.push_back(id);
  g_variant_unref(ids);
  GVariantBuilder result;
  g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
  for (gint32 id : wanted)
    if (is_known_id(id))
      g_variant_builder_add(&result, "(i@a{sv})", id, item_properties(id, filter));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
}

// Builds the item's full dictionary and picks one value from it, so a property the item lacks,
// such as a separator's label, ends in an error reply.
void get_item_property(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const gchar* name = nullptr;
  g_variant_get(parameters, "(i&s)", &id, &name);
  if (!is_known_id(id)) return return_unknown_id(invocation, id);
  GVariant* properties = g_variant_ref_sink(item_properties(id, PropertyFilter()));
  // The lookup returns a reference of its own, which keeps the value alive once the dictionary is
  // dropped.
  GVariant* value = g_variant_lookup_value(properties, name, nullptr);
  g_variant_unref(properties);
  if (!value)
    return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                 G_DBUS_ERROR_INVALID_ARGS,
                                                 "menu item %d has no property %s", id, name);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  g_variant_unref(value);
}

// The id to report as clicked, or nothing for events that are not a click on an item.
std::optional<std::string> clicked_item(gint32 id, const gchar* event) {
  // The id must already be known. The root is sorted out here because entry_of cannot take 0.
  if (id == 0 || g_strcmp0(event, "clicked") != 0) return std::nullopt;
  const TrayMenuEntry& entry = entry_of(id);
  if (entry.kind == TrayMenuEntry::Kind::Separator) return std::nullopt;
  // Returned as a copy, which stays valid even if the handler changes the entries. A check item
  // counts as a click too, but its state is not flipped here; that takes a call to
  // set_tray_menu_item_checked.
  return entry.id;
}

// Called after the D-Bus reply is sent. on_click must hold a function by then, since calling an
// empty std::function throws.
void report_clicks(const std::vector<std::string>& item_ids) {
  // A handler may change the menu, so it runs on copies of the ids.
  for (const std::string& item_id : item_ids) menu().on_click(item_id);
}

void event(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const gchar* event_id = nullptr;
  // The null pointers skip the event's data and timestamp. event_id borrows its text from
  // parameters and needs no freeing.
  g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
  if (!is_known_id(id)) return return_unknown_id(invocation, id);
  // Worked out before the reply, because replying gives up the invocation and with it the
  // parameters that event_id points into.
  const auto clicked = clicked_item(id, event_id);
  // Answer first: the handler may take a while or end the program.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (clicked) report_clicks({*clicked});
}

// Handles a batch in one pass: good events go on even when others name unknown ids. With three
// entries, clicks on 2 and 9 reply with the error list [9] and report entry 2.
void event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariantIter* events = nullptr;
  g_variant_get(parameters, "(a(isvu))", &events);
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  std::vector<std::string> clicked;
  gint32 id = 0;
  const gchar* event_id = nullptr;
  while (g_variant_iter_loop(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
    if (!is_known_id(id)) {
      g_variant_builder_add(&errors, "i", id);
    } else if (const auto item_id = clicked_item(id, event_id)) {
      // Only collected here; the handlers run after the reply, in the order of the events, and a
      // repeated click is reported again.
      clicked.push_back(*item_id);
    }
  }
  g_variant_iter_free(events);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  report_clicks(clicked);
}

void about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  g_variant_get(parameters, "(i)", &id);
  if (!is_known_id(id)) return return_unknown_id(invocation, id);
  // The layout is always current; nothing needs refreshing before the menu opens.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

// Reports unknown ids and otherwise gives the same answer as about_to_show: the list of items
// needing an update stays empty.
void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariantIter* ids = nullptr;
  g_variant_get(parameters, "(ai)", &ids);
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  gint32 id = 0;
  while (g_variant_iter_next(ids, "i", &id))
    if (!is_known_id(id)) g_variant_builder_add(&errors, "i", id);
  g_variant_iter_free(ids);
  g_dbus_method_invocation_return_value(
      invocation,
      g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
}

// Finds the handler by name. A handler must answer its invocation exactly once on every path,
// since the caller waits for the reply and answering uses the invocation up.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  using Handler = void (*)(GVariant*, GDBusMethodInvocation*);
  static const std::pair<const char*, Handler> handlers[] = {
      {"GetLayout", get_layout},
      {"GetGroupProperties", get_group_properties},
      {"GetProperty", get_item_property},
      {"Event", event},
      {"EventGroup", event_group},
      {"AboutToShow", about_to_show},
      {"AboutToShowGroup", about_to_show_group},
  };
  for (const auto& [name, handler] : handlers)
    if (g_strcmp0(method, name) == 0) return handler(parameters, invocation);
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "no method %s", method);
}

// GDBus asks only for properties that menu_xml lists, so the last line needs no name check. A
// property added there needs its own branch above it, or it would be answered with an empty string
// array.
GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* name, GError**, gpointer) {
  if (g_strcmp0(name, "Version") == 0) return g_variant_new_uint32(protocol_version);
  if (g_strcmp0(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (g_strcmp0(name, "Status") == 0) return g_variant_new_string("normal");
  return g_variant_new_strv(nullptr, 0);  // IconThemePath: the menu has no icons
}

// The null destination sends the signal to every listener on the bus. Floating parameters are
// taken over by the call, and a failure to send is ignored.
void emit_menu_signal(const char* name, GVariant* parameters) {
  g_dbus_connection_emit_signal(menu().bus, nullptr, menu().object_path.c_str(), menu_interface,
                                name, parameters, nullptr);
}

// Tells hosts about one changed check item. For id 2 now checked, the first signal carries [(2,
// {"toggle-state": 1})] and an empty list of removed properties. The caller must raise the
// revision first, because the second signal sends it, with parent 0 standing for the whole menu.
void announce_toggle_state(gint32 id, bool checked) {
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "toggle-state", g_variant_new_int32(checked ? 1 : 0));
  g_variant_builder_add(&updated, "(ia{sv})", id, &properties);
  emit_menu_signal("ItemsPropertiesUpdated",
                   g_variant_new("(a(ia{sv})@a(ias))", &updated,
                                 g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)));
  // Some hosts follow only the layout signal and fetch the menu again.
  emit_menu_signal("LayoutUpdated", g_variant_new("(ui)", menu().revision, 0));
}

}  // namespace

// Fills the shared state and puts the menu on the bus. Returns nothing on success and the error's
// text when the object cannot be registered, for instance because the path already carries this
// interface.
std::optional<std::string> export_tray_menu(
    GDBusConnection* bus, const char* object_path, std::vector<TrayMenuEntry> entries,
    std::function<void(const std::string& item_id)> on_click) {
  // Both are static because the registration goes on using them after this function returns; the
  // XML is parsed on the first call only.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(menu_xml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  Menu& m = menu();
  // The menu keeps a reference of its own, as later signals go out over this connection.
  m.bus = G_DBUS_CONNECTION(g_object_ref(bus));
  m.object_path = object_path;
  // The entries and the handler are in place before the object is registered, so no call can find
  // the menu half filled.
  m.entries = std::move(entries);
  m.on_click = std::move(on_click);
  GError* error = nullptr;
  if (!g_dbus_connection_register_object(bus, object_path, info->interfaces[0], &vtable, nullptr,
                                         nullptr, &error)) {
    return internal::take_error_text(error);
  }
  return std::nullopt;
}

// Changes the first check item with this id and tells the hosts. A missing id or an unchanged
// state returns before the revision moves, so repeated calls send nothing.
void set_tray_menu_item_checked(const std::string& item_id, bool checked) {
  auto& entries = menu().entries;
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const TrayMenuEntry& e) {
    return e.kind == TrayMenuEntry::Kind::CheckItem && e.id == item_id;
  });
  if (it == entries.end() || it->checked == checked) return;
  it->checked = checked;
  // Raised before the announcement so that the signal carries the new number: the first change
  // sends 2.
  ++menu().revision;
  // Turns the position back into a bus id: the entry at position 0 is announced as 1.
  announce_toggle_state(static_cast<gint32>(it - entries.begin()) + 1, checked);
}

}  // namespace qv::platform::internal
