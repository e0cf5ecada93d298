// Native message dialogs and the folder chooser through GTK 3. GTK runs on one thread of its own,
// started by the first dialog and kept until the process ends: every call posts its work to that
// thread and returns at once with a pending answer, so that no caller waits on the user.
#pragma once

#include <filesystem>
#include <future>
#include <optional>
#include <string>

namespace zalveth::platform {

// Thread safety: safe from any thread, prepare_gtk_environment aside (it changes the
// environment). GTK itself, the dialogs on screen among it, is touched on its own thread only.

enum class MessageButtons { Ok, YesNo };

/// None: the dialog could not be shown (no display) or was closed without a button.
enum class MessageAnswer { None, Ok, Yes, No, Cancel };

/// Settings GTK needs on a machine without a session bus (dconf's warnings, the accessibility
/// bus). Call once, early, before other threads read the environment.
void prepare_gtk_environment();

/// True once GTK has been tried and could not open a display; dialogs then answer None at once.
bool gtk_unavailable();

/// Shows an information dialog with `title`, `text` and the buttons, without a parent window.
std::future<MessageAnswer> show_message(const std::string& title, const std::string& text,
                                        MessageButtons buttons);

/// The title of the folder chooser, by which a user (or a test) tells it from other windows.
inline constexpr const char* FOLDER_CHOOSER_TITLE = "Select Folder";

/// Opens the folder chooser at `start` (empty: where GTK chooses), over the X11 window
/// `x11_parent` when it is not 0 and GTK runs on X11. The future yields the chosen folder's path
/// as the file system spells it, or none when the user cancelled.
std::future<std::optional<std::filesystem::path>> choose_folder(const std::filesystem::path& start,
                                                                unsigned long x11_parent);

/// Closes every dialog and chooser still open, as if the user had closed them without an answer,
/// and returns once they are gone. The window calls it when it closes: the tasks waiting on
/// them then end, and the program with them.
void dismiss_open_dialogs();

/// Whether the desktop asks applications for a dark theme: GTK_THEME naming a dark variant
/// ("Adwaita:dark", "Adwaita-dark"), else the desktop setting org.gnome.desktop.interface
/// color-scheme "prefer-dark" or a gtk-theme ending in "-dark". False when none says so.
bool prefers_dark_theme();

}  // namespace zalveth::platform
