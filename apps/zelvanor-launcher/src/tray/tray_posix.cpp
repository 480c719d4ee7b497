// The tray on the Linux desktop: a StatusNotifierItem (org.kde.StatusNotifierItem) with its menu
// served over com.canonical.dbusmenu, both on a private session-bus connection of GLib's GDBus.
//
// The objects are registered for a GLib main context of the tray's own, run by the thread "tray";
// method calls (Activate, the menu's Event) and property reads are answered there. The process's
// global default context is left to others (GTK's dialogs run it on the main thread), which is
// why the menu is served here rather than by libdbusmenu-glib, whose update signals wait for that
// context. The main thread only changes texts under `mutex_` and emits signals, which GDBus
// allows from any thread.
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "base/thread.hpp"
#include "tray/tray_system.hpp"
#include "base/log.hpp"

namespace zelvanor_launcher::tray::system {

namespace {

namespace log = base::log;
using base::fail;
using base::Result;
using base::Status;
constexpr std::string_view LOG_TARGET = "zelvanor_launcher::tray";

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_IFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* MENU_IFACE = "com.canonical.dbusmenu";
// Bounds each blocking bus call that uses it. `start` makes three of them in a row (watcher check,
// bus name, registration), so an unresponsive bus can hold up creation for several of these
// periods.
constexpr int CALL_TIMEOUT_MS = 5000;

// GDBus checks incoming calls against these signatures before the handlers run, which is why
// `menu_call` can unpack its parameters without testing their types. A signature changed here must
// be changed in the matching `g_variant_get` and `g_variant_new` formats too.
constexpr const char* INTROSPECTION = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// The menu's rows: the six text items with two separators; the position + 1 is the row's id.
struct Row {
  bool separator;
  // Filler in a separator row: both separators carry `Item::Show`, so `separator` has to be tested
  // before this is used.
  Item item;
};
constexpr std::array<Row, 8> ROWS = {{{false, Item::Show},
                                      {false, Item::Check},
                                      {true, Item::Show},
                                      {false, Item::Website},
                                      {false, Item::Repository},
                                      {false, Item::Chat},
                                      {true, Item::Show},
                                      {false, Item::Quit}}};

// Id 0 is left for the menu's root. Show is row 1, Check 2, Website 4, Repository 5, Chat 6 and
// Quit 8, while 3 and 7 are the separators.
std::int32_t row_id(std::size_t position) { return static_cast<std::int32_t>(position + 1); }

// A menu label shows "_" as a mnemonic marker; "__" is a literal underscore.
std::string menu_label(std::string_view text) {
  // Doubles every underscore, so "a_b" goes out as "a__b" and is shown as "a_b". Applied wherever
  // a label leaves the process, while `texts_` keeps the plain text.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Takes ownership of `error` and frees it, so the caller must not touch the pointer afterwards. A
// null error gives "unknown failure".
std::string error_text(GError* error, std::string_view what) {
  std::string text = std::string(what) + ": " + (error ? error->message : "unknown failure");
  if (error) g_error_free(error);
  return text;
}

bool wanted(GVariant* names, const char* name) {
  // An empty name list means that the host wants every property, and a null one, as passed for
  // `GetProperty`, is treated the same.
  if (!names || g_variant_n_children(names) == 0) return true;
  for (gsize i = 0; i < g_variant_n_children(names); ++i) {
    const char* n = nullptr;
    g_variant_get_child(names, i, "&s", &n);
    if (std::string_view(n) == name) return true;
  }
  return false;
}

// One icon on the bus, living from `start` to `stop`. Once the thread runs, bus calls are answered
// there and read the texts, tooltip and revision that the main thread changes, so those three go
// through `mutex_`. The other fields the callbacks read, such as the pixmap, the bus name and the
// row ids, are set before the thread starts and left alone afterwards, and so need no lock.
class PosixIcon final : public SystemIcon {
 public:
  PosixIcon(const IconSpec& spec, Handlers& handlers) : handlers_(handlers), texts_(spec.texts), tooltip_(spec.tooltip) {
    // The pixmap is ARGB32 in network byte order.
    pixmap_.reserve(spec.picture.rgba.size());
    width_ = spec.picture.width;
    height_ = spec.picture.height;
    // Moves alpha from last to first: the RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30. The
    // `i + 3` test leaves out an incomplete last pixel.
    for (std::size_t i = 0; i + 3 < spec.picture.rgba.size(); i += 4) {
      pixmap_.push_back(spec.picture.rgba[i + 3]);
      pixmap_.push_back(spec.picture.rgba[i]);
      pixmap_.push_back(spec.picture.rgba[i + 1]);
      pixmap_.push_back(spec.picture.rgba[i + 2]);
    }
  }

  ~PosixIcon() override { stop(); }

  // Brings the icon up in a fixed order: connection, watcher check, objects, bus name,
  // registration, thread. The objects exist before the name is announced, so a host that reacts at
  // once finds something to ask. A failure returns halfway and leaves the clean-up to the
  // destructor, whose `stop` copes with whatever has been created so far.
  Status start() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return fail(error_text(error, "no session bus"));
    conn_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!conn_) return fail(error_text(error, "no session bus"));
    // A lost session bus then costs the tray icon; with this option on, GIO would end the process.
    g_dbus_connection_set_exit_on_close(conn_, FALSE);

    // Checked before any object is registered, so a desktop without a notification area fails
    // early with a clear text.
    if (!watcher_present()) return fail("no notification area: org.kde.StatusNotifierWatcher is not on the session bus");

    node_ = g_dbus_node_info_new_for_xml(INTROSPECTION, &error);
    if (!node_) return fail(error_text(error, "tray interface"));

    // Registered for the tray's own context: their calls are answered on the tray thread.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers object calls and signal callbacks to the context that is the thread default
    // at the time of registration. Both objects and the subscription must therefore be made
    // between this push and the pop, or they would land on the caller's context.
    g_main_context_push_thread_default(context_);
    // The null entry is the property setter: the interfaces declare their properties as read-only.
    static const GDBusInterfaceVTable item_vtable = {&PosixIcon::item_call, &PosixIcon::item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable = {&PosixIcon::menu_call, &PosixIcon::menu_property, nullptr, {}};
    item_object_ = g_dbus_connection_register_object(conn_, ITEM_PATH, g_dbus_node_info_lookup_interface(node_, ITEM_IFACE),
                                                     &item_vtable, this, nullptr, &error);
    if (item_object_ != 0) {
      menu_object_ = g_dbus_connection_register_object(
          conn_, MENU_PATH, g_dbus_node_info_lookup_interface(node_, MENU_IFACE), &menu_vtable, this, nullptr, &error);
    }
    // A restarted notification area gets the item again.
    watcher_watch_ = g_dbus_connection_signal_subscribe(conn_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                        "NameOwnerChanged", "/org/freedesktop/DBus", WATCHER_NAME,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, &PosixIcon::watcher_changed, this, nullptr);
    g_main_context_pop_thread_default(context_);
    if (item_object_ == 0 || menu_object_ == 0) return fail(error_text(error, "tray objects"));

    // The counter keeps names apart when one process creates several trays; process 4711 gets
    // org.kde.StatusNotifierItem-4711-1 first and then the same name ending in -2.
    static std::atomic<unsigned> counter{0};
    name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    GVariant* owned = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS,
                                                  nullptr, &error);
    if (!owned) return fail(error_text(error, "tray bus name"));
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    // In the D-Bus protocol 1 means that the name is now ours and 4 that this connection owned it
    // already. Other replies leave it with someone else, and the icon could not be reached under
    // it.
    if (reply != 1 && reply != 4) return fail("tray bus name: " + name_ + " is taken");

    GVariant* registered = g_dbus_connection_call_sync(
        conn_, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &error);
    if (!registered) return fail(error_text(error, "the notification area refused the icon"));
    g_variant_unref(registered);

    // Started last, so that the callbacks see a finished object. Requests that arrive earlier wait
    // in `context_` until the loop runs.
    thread_ = base::thread::start("tray", [this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    return {};
  }

  void set_item_text(Item item, std::string_view text) override {
    std::uint32_t revision = 0;
    {
      // Text and revision change under one lock, so a reader that sees the new revision also finds
      // the new text.
      std::lock_guard lock(mutex_);
      texts_[static_cast<std::size_t>(item)] = std::string(text);
      revision = ++revision_;
    }
    if (!conn_) return;
    std::int32_t id = 0;
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
      // Every item has exactly one row that is not a separator, so an id is always found;
      // `Item::Quit` gives 8.
      if (!ROWS[i].separator && ROWS[i].item == item) id = row_id(i);
    }
    const std::string label = menu_label(text);
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // Signals go out after the lock is released, with the label escaped just as `row_properties`
    // does it, so the pushed text and a later read agree.
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(label.c_str()));
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(ia{sv})", id, &props);
    // The null stands for an empty list of removed properties.
    emit(MENU_PATH, MENU_IFACE, "ItemsPropertiesUpdated",
         g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
    // Parent 0 is the root, so a host that goes by revisions fetches the whole menu again.
    emit(MENU_PATH, MENU_IFACE, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
  }

  // The desktop's notifications are its notification service's (the desktop host's), not the item's.
  std::optional<Notifier> notifier() const override { return std::nullopt; }

  bool set_tooltip(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      tooltip_ = std::string(text);
    }
    // The signal carries no text; the host answers it by reading the `ToolTip` property on the
    // tray thread. The new text must therefore be stored before this is sent.
    return emit(ITEM_PATH, ITEM_IFACE, "NewToolTip", nullptr);
  }

 private:
  bool watcher_present() {
    GVariant* answer = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", WATCHER_NAME),
                                                   G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr,
                                                   nullptr);
    // A bus that gives no answer counts as having no watcher, and `start` fails with the same
    // message.
    if (!answer) return false;
    gboolean has = FALSE;
    g_variant_get(answer, "(b)", &has);
    g_variant_unref(answer);
    return has;
  }

  // Consumes `parameters`, which callers pass as a fresh floating value. A failure is only logged
  // at debug level and reported as false; `set_tooltip` passes that on, while `set_item_text`
  // ignores it.
  bool emit(const char* path, const char* iface, const char* signal, GVariant* parameters) {
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(conn_, nullptr, path, iface, signal, parameters, &error)) {
      log::debug(LOG_TARGET, "{}", error_text(error, signal));
      return false;
    }
    return true;
  }

  void stop() {
    // Set before the loop is told to quit, so a call that is still being dispatched is answered
    // but no longer reaches the handlers.
    stopping_ = true;
    if (loop_) g_main_loop_quit(loop_);
    // The callbacks use this object through a raw pointer, so the thread has to be finished before
    // anything below is released.
    if (thread_.joinable()) thread_.join();
    if (conn_) {
      // Each step is guarded by its own handle, because `start` may have failed before creating
      // it; zero and null mean that there is nothing to undo.
      if (watcher_watch_) g_dbus_connection_signal_unsubscribe(conn_, watcher_watch_);
      if (item_object_) g_dbus_connection_unregister_object(conn_, item_object_);
      if (menu_object_) g_dbus_connection_unregister_object(conn_, menu_object_);
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);  // the notification area sees the name go
      g_object_unref(conn_);
    }
    if (node_) g_dbus_node_info_unref(node_);
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);  // sources queued after the loop stopped never run
  }

  // ---- the item ----

  static void item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<PosixIcon*>(self_ptr);
    const std::string_view m = method;
    // Answered before the handler runs, so the host does not wait for it. This covers every method
    // of the item, `Scroll` included, which has no further effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->stopping_) return;
    if (m == "Activate") {
      self->handlers_.icon_event({IconEventKind::Click, MouseButton::Left, ButtonState::Released});
    } else if (m == "SecondaryActivate") {
      // The shared handler acts on the left button alone, so this click and the right one below
      // currently lead to no action.
      self->handlers_.icon_event({IconEventKind::Click, MouseButton::Middle, ButtonState::Released});
    } else if (m == "ContextMenu") {
      // The menu is the host's to show (the Menu property); a right click sends nothing.
      self->handlers_.icon_event({IconEventKind::Click, MouseButton::Right, ButtonState::Released});
    }
  }

  GVariant* pixmaps() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    // Copies the bytes into the variant, so the answer does not depend on `pixmap_` once it has
    // been built.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap_.data(), pixmap_.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", width_, height_, bytes);
    return g_variant_builder_end(&list);
  }

  static GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError**, gpointer self_ptr) {
    auto* self = static_cast<PosixIcon*>(self_ptr);
    const std::string_view p = property;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("zelvanor-launcher");
    if (p == "Title") return g_variant_new_string(std::string(TOOLTIP).c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return self->pixmaps();
    // Typed empty arrays: the overlay and attention pictures are not used, but the declared type
    // has to be returned all the same.
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(MENU_PATH);
    if (p == "ToolTip") {
      std::string text;
      {
        std::lock_guard lock(self->mutex_);
        text = self->tooltip_;
      }
      // The fields are icon name, pictures, title and description; the text goes into the title
      // and the rest stays empty.
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), text.c_str(), "");
    }
    return g_variant_new_string("");  // the icon, overlay and attention names and the theme path
  }

  // ---- the menu ----

  GVariant* row_properties(std::size_t position, GVariant* names) {
    // Builds the property map of one row, limited to the requested names. `position` is an index
    // into `ROWS`, so callers subtract 1 from the id and check it first. It takes `mutex_` for the
    // label, so it must not be called with that lock held: the mutex is not recursive.
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (ROWS[position].separator) {
      if (wanted(names, "type")) g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      std::string label;
      {
        std::lock_guard lock(mutex_);
        label = menu_label(texts_[static_cast<std::size_t>(ROWS[position].item)]);
      }
      if (wanted(names, "label")) g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(label.c_str()));
      if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    }
    if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&props);
  }

  // Answers for the root or for a single row. Parent 0 with depth -1 gives the root with all eight
  // rows, parent 0 with depth 0 the root alone, and parent 4 the Website row with no children. The
  // menu has one level, so any depth other than 0 means the same. `parent` must have passed
  // `known`, since it is used as an index.
  GVariant* layout(std::int32_t parent, std::int32_t depth, GVariant* names) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parent != 0) {
      return g_variant_new("(i@a{sv}@av)", parent, row_properties(static_cast<std::size_t>(parent - 1), names),
                           g_variant_builder_end(&children));
    }
    if (depth != 0) {
      for (std::size_t i = 0; i < ROWS.size(); ++i) {
        g_variant_builder_add(&children, "v",
                              g_variant_new("(i@a{sv}@av)", row_id(i), row_properties(i, names),
                                            g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
      }
    }
    GVariantBuilder root;
    g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
    // Tells the host that the root has children to open as a menu; it is set whatever property
    // names were asked for.
    g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_new("(ia{sv}@av)", 0, &root, g_variant_builder_end(&children));
  }

  // True for the root as well, so callers that go on to index `ROWS` must also rule out 0.
  static bool known(std::int32_t id) { return id >= 0 && id <= static_cast<std::int32_t>(ROWS.size()); }

  void clicked(std::int32_t id, std::string_view event) {
    // Hosts also report events such as hovering or opening, which are ignored here, as are the
    // root, unknown ids and separators. Past this line `id - 1` is a valid index of an item row.
    if (event != "clicked" || id <= 0 || !known(id) || ROWS[static_cast<std::size_t>(id - 1)].separator) return;
    handlers_.menu_event(ids_for_rows_[static_cast<std::size_t>(id - 1)]);
  }

  static void menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    // Serves the menu interface on the tray thread. Each branch gives exactly one answer, a value
    // or an error, because answering gives up the invocation. Variants unpacked with "@" or "v"
    // are new references to be released, while "&s" strings are borrowed from the message.
    auto* self = static_cast<PosixIcon*>(self_ptr);
    const std::string_view m = method;
    if (m == "GetLayout") {
      std::int32_t parent = 0;
      std::int32_t depth = 0;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      if (!known(parent)) {
        g_variant_unref(names);
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item");
        return;
      }
      std::uint32_t revision = 0;
      {
        std::lock_guard lock(self->mutex_);
        // Read before the layout is built. If a text changes in between, the answer pairs a newer
        // text with the older revision, and the `LayoutUpdated` that follows makes the host ask
        // again; the other order could label an old text with the new revision.
        revision = self->revision_;
      }
      GVariant* tree = self->layout(parent, depth, names);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", revision, tree));
    } else if (m == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
        std::int32_t id = 0;
        g_variant_get_child(ids, i, "i", &id);
        // The root and unknown ids are left out of the answer instead of failing the whole
        // request.
        if (id <= 0 || !known(id)) continue;
        g_variant_builder_add(&out, "(i@a{sv})", id, self->row_properties(static_cast<std::size_t>(id - 1), names));
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (m == "GetProperty") {
      std::int32_t id = 0;
      const char* name = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &name);
      GVariant* props = id > 0 && known(id) ? self->row_properties(static_cast<std::size_t>(id - 1), nullptr) : nullptr;
      // The lookup returns a reference of its own, so `value` stays valid after the map is
      // released on the next line.
      GVariant* value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
      // The map is still floating because no container has taken it; sinking it first turns it
      // into an ordinary reference that the unref then frees.
      if (props) g_variant_unref(g_variant_ref_sink(props));
      if (!value) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (m == "Event") {
      std::int32_t id = 0;
      const char* event = nullptr;
      GVariant* data = nullptr;
      guint32 timestamp = 0;
      g_variant_get(parameters, "(i&svu)", &id, &event, &data, &timestamp);
      // Copied, because `event` points into the call's parameters and the name is used after the
      // reply.
      const std::string name = event;
      g_variant_unref(data);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // Handled after the reply, so the host is not kept waiting by what the click sets off.
      if (!self->stopping_) self->clicked(id, name);
    } else if (m == "EventGroup") {
      GVariant* events = nullptr;
      g_variant_get(parameters, "(@a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      std::vector<std::pair<std::int32_t, std::string>> clicks;
      for (gsize i = 0; i < g_variant_n_children(events); ++i) {
        std::int32_t id = 0;
        const char* event = nullptr;
        GVariant* data = nullptr;
        guint32 timestamp = 0;
        g_variant_get_child(events, i, "(i&svu)", &id, &event, &data, &timestamp);
        // Unknown ids are reported back as errors. The root and the separators count as known and
        // are dropped later by `clicked`.
        if (known(id)) {
          clicks.emplace_back(id, event);
        } else {
          g_variant_builder_add(&errors, "i", id);
        }
        g_variant_unref(data);
      }
      g_variant_unref(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
      for (const auto& [id, event] : clicks) {
        // Tested again for each click, since shutdown can begin while the batch is being worked
        // through.
        if (!self->stopping_) self->clicked(id, event);
      }
    } else if (m == "AboutToShow") {
      // Never asks the host to refresh before showing, because `set_item_text` announces each
      // change when it happens.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  static GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError**, gpointer) {
    const std::string_view p = property;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
  }

  static void watcher_changed(GDBusConnection* conn, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer self_ptr) {
    auto* self = static_cast<PosixIcon*>(self_ptr);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    // An empty new owner means that the watcher has gone; only its arrival calls for a new
    // registration.
    if (self->stopping_ || !new_owner || !*new_owner) return;
    // Sent without waiting and without a callback, so the tray thread is not blocked; a refusal
    // goes unnoticed. `name_` is read without a lock because it was set before this thread
    // started.
    g_dbus_connection_call(conn, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           CALL_TIMEOUT_MS, nullptr, nullptr, nullptr);
  }

 public:
  // Separator rows keep 0; `clicked` returns before it would use them.
  std::array<std::int32_t, ROWS.size()> ids_for_rows_{};  // the handlers' id of each row
  // Written by the thread that destroys the icon and read by the tray thread, hence atomic.
  std::atomic<bool> stopping_{false};

 private:
  // Not owned: the handlers must outlive the icon, which `State` ensures by resetting its icon
  // first in its destructor.
  Handlers& handlers_;
  std::mutex mutex_;  // texts_, tooltip_, revision_
  std::array<std::string, ITEM_COUNT> texts_;
  std::string tooltip_;
  std::uint32_t revision_ = 1;
  std::vector<std::uint8_t> pixmap_;
  int width_ = 0;
  int height_ = 0;
  std::string name_;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  guint item_object_ = 0;
  guint menu_object_ = 0;
  guint watcher_watch_ = 0;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<SystemIcon>> create_system_icon(const IconSpec& spec, Handlers& handlers,
                                                       std::array<std::int32_t, ITEM_COUNT>& ids) {
  auto icon = std::make_unique<PosixIcon>(spec, handlers);
  for (std::size_t i = 0; i < ROWS.size(); ++i) {
    if (ROWS[i].separator) continue;
    // Both tables are filled before `start`, because clicks may arrive as soon as the thread runs.
    // Here the handlers' id and the menu's row id are the same number, so Quit is 8 in both.
    ids[static_cast<std::size_t>(ROWS[i].item)] = row_id(i);
    icon->ids_for_rows_[i] = row_id(i);
  }
  // On failure the early return destroys `icon`, and its destructor undoes what `start` had set
  // up.
  ZL_CHECK(icon->start());
  return std::unique_ptr<SystemIcon>(std::move(icon));
}

// The session bus delivers the item's calls on GLib's own thread, whoever made it.
bool icon_outlives_its_thread() { return true; }

}  // namespace zelvanor_launcher::tray::system
