#include "platform/gtk_dialogs.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
// Xlib's macro, which would replace the enumerators named None below.
#undef None

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "text.h"

namespace zalveth::platform {
namespace {

// The one thread that owns GTK. Work reaches it as idle sources on the default main context,
// which it runs for the rest of the process.
class GtkThread {
 public:
  // Started on first use; never destroyed, since its thread runs until the process ends.
  static GtkThread& get() {
    static GtkThread* thread = new GtkThread();
    started_.store(true);
    return *thread;
  }
  static bool started() { return started_.load(); }

  bool available() const { return available_; }

  // Runs `job` on the GTK thread. Only call when available().
  void post(std::function<void()> job) {
    auto* heap = new std::function<void()>(std::move(job));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data));
          (*owned)();
          return G_SOURCE_REMOVE;
        },
        heap, nullptr);
  }

 private:
  GtkThread() {
    std::promise<bool> ready;
    std::future<bool> initialised = ready.get_future();
    // The promise moves into the thread: the constructor may return, and drop its own locals,
    // while set_value is still returning on the other side.
    std::thread([ready = std::move(ready)]() mutable {
      // GTK would set every locale category of the process from the environment, the numeric
      // one too, under the feet of the other threads.
      gtk_disable_setlocale();
      if (!gtk_init_check(nullptr, nullptr)) {
        ready.set_value(false);
        return;
      }
      ready.set_value(true);
      GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
      g_main_loop_run(loop);
    }).detach();
    available_ = initialised.get();
  }

  static inline std::atomic<bool> started_{false};
  bool available_ = false;
};

// Dialogs and choosers on screen. Touched on the GTK thread only.
std::set<GtkDialog*>& open_dialogs() {
  static std::set<GtkDialog*> dialogs;
  return dialogs;
}

// Connects `on_answer` to the dialog's one response, after which the dialog is destroyed.
template <class OnAnswer>
void on_response(GtkWidget* widget, OnAnswer on_answer) {
  auto* handler = new std::function<void(GtkDialog*, int)>(std::move(on_answer));
  open_dialogs().insert(GTK_DIALOG(widget));
  g_signal_connect_data(
      widget, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        if (open_dialogs().erase(dialog) == 0) return;  // answered already
        (*static_cast<std::function<void(GtkDialog*, int)>*>(data))(dialog, response);
        gtk_widget_destroy(GTK_WIDGET(dialog));
      }),
      handler,
      [](gpointer data, GClosure*) { delete static_cast<std::function<void(GtkDialog*, int)>*>(data); },
      GConnectFlags{});
}

MessageAnswer answer_of(int response) {
  switch (response) {
    case GTK_RESPONSE_OK:
      return MessageAnswer::Ok;
    case GTK_RESPONSE_YES:
      return MessageAnswer::Yes;
    case GTK_RESPONSE_NO:
      return MessageAnswer::No;
    case GTK_RESPONSE_CANCEL:
      return MessageAnswer::Cancel;
    default:  // closed by the window manager or dismissed
      return MessageAnswer::None;
  }
}

// Marks `dialog` as standing over the foreign X11 window `parent`, so that a window manager keeps
// it above the installer's window and centres it there.
void set_x11_parent(GtkWidget* dialog, unsigned long parent) {
  GdkDisplay* display = gdk_display_get_default();
  if (parent == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  gtk_widget_realize(dialog);
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, parent);
  if (foreign == nullptr) return;
  gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
  g_object_unref(foreign);
}

bool no_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return false;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || *runtime_dir == '\0') return true;
  std::error_code error;
  return !std::filesystem::exists(std::filesystem::path(runtime_dir) / "bus", error);
}

bool names_dark_theme(std::string_view theme) {
  std::string lower = ascii_lower(theme);
  return lower.ends_with(":dark") || lower.ends_with("-dark");
}

}  // namespace

void prepare_gtk_environment() {
  if (!no_session_bus()) return;
  // Without a session bus dconf cannot be reached: settings come from their defaults in memory,
  // and the accessibility bridge, which needs the bus too, stays off.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
}

bool gtk_unavailable() { return GtkThread::started() && !GtkThread::get().available(); }

std::future<MessageAnswer> show_message(const std::string& title, const std::string& text,
                                        MessageButtons buttons) {
  auto answer = std::make_shared<std::promise<MessageAnswer>>();
  std::future<MessageAnswer> pending = answer->get_future();
  GtkThread& gtk = GtkThread::get();
  if (!gtk.available()) {
    answer->set_value(MessageAnswer::None);
    return pending;
  }
  gtk.post([title, text, buttons, answer] {
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO,
        buttons == MessageButtons::YesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    on_response(dialog, [answer](GtkDialog*, int response) { answer->set_value(answer_of(response)); });
    gtk_window_present(GTK_WINDOW(dialog));
  });
  return pending;
}

std::future<std::optional<std::filesystem::path>> choose_folder(const std::filesystem::path& start,
                                                                unsigned long x11_parent) {
  auto folder = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  std::future<std::optional<std::filesystem::path>> pending = folder->get_future();
  GtkThread& gtk = GtkThread::get();
  if (!gtk.available()) {
    folder->set_value(std::nullopt);
    return pending;
  }
  gtk.post([start, x11_parent, folder] {
    GtkWidget* chooser =
        gtk_file_chooser_dialog_new(FOLDER_CHOOSER_TITLE, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    // The portal's chooser would ignore the start folder; this dialog honours it.
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    set_x11_parent(chooser, x11_parent);
    on_response(chooser, [folder](GtkDialog* dialog, int response) {
      std::optional<std::filesystem::path> chosen;
      if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
          chosen = std::filesystem::path(name);
          g_free(name);
        }
      }
      folder->set_value(std::move(chosen));
    });
    gtk_window_present(GTK_WINDOW(chooser));
  });
  return pending;
}

void dismiss_open_dialogs() {
  if (!GtkThread::started() || !GtkThread::get().available()) return;
  std::promise<void> done;
  std::future<void> dismissed = done.get_future();
  GtkThread::get().post([&done] {
    const std::set<GtkDialog*> open = open_dialogs();  // each response removes its own entry
    for (GtkDialog* dialog : open) gtk_dialog_response(dialog, GTK_RESPONSE_NONE);
    done.set_value();
  });
  dismissed.wait();
}

bool prefers_dark_theme() {
  if (const char* theme = std::getenv("GTK_THEME"); theme != nullptr && *theme != '\0') {
    return names_dark_theme(theme);
  }
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (schema == nullptr) return false;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  bool dark = false;
  if (g_settings_schema_has_key(schema, "color-scheme")) {
    gchar* scheme = g_settings_get_string(settings, "color-scheme");
    dark = std::string_view(scheme) == "prefer-dark";
    g_free(scheme);
  }
  if (!dark && g_settings_schema_has_key(schema, "gtk-theme")) {
    gchar* theme = g_settings_get_string(settings, "gtk-theme");
    dark = names_dark_theme(theme);
    g_free(theme);
  }
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  return dark;
}

}  // namespace zalveth::platform
