// The window's contacts with the outside world, behind one interface so that frame tests can
// run without a display and see what would have been shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace zalveth::ui::gui {

/// Buttons of a message dialog.
enum class DialogButtons { Ok, YesNo };

/// What the user answered; None when the dialog could not be shown or was closed otherwise.
enum class DialogAnswer { None, Ok, Yes, No, Cancel };

/// A font file found for a family name.
struct FontFile {
  std::filesystem::path path;
  int index = 0;  // face index inside a collection
};

/// Implementations are safe for concurrent use: the window's thread and the tasks it starts (the
/// dialog and picker tasks) call them at once.
class Desktop {
 public:
  virtual ~Desktop() = default;

  /// Shows a native message dialog (information level, no parent) and returns at once; the
  /// future yields the answer once the user has closed it (None when it could not be shown).
  virtual std::future<DialogAnswer> show_message_dialog(const std::string& title, const std::string& text,
                                                        DialogButtons buttons) = 0;

  /// Opens the native folder chooser and returns at once; the future yields the chosen folder,
  /// or none when cancelled. `start` is empty for the platform's default place.
  virtual std::future<std::optional<std::filesystem::path>> pick_folder(
      const std::filesystem::path& start) = 0;

  /// Asks the default browser to open `url`; fails when that cannot be done.
  virtual Result<void> open_browser(const std::string& url) = 0;

  /// Makes the window draw a frame soon; callable from any thread.
  virtual void request_repaint() = 0;

  /// The operating system's locale identifier, such as "de_DE"; none when it cannot be read.
  virtual std::optional<std::string> os_locale() = 0;

  /// A uniformly distributed 64-bit value.
  virtual std::uint64_t random_u64() = 0;

  /// The font file of exactly the family `family`, if installed.
  virtual std::optional<FontFile> find_font(const std::string& family) = 0;
};

}  // namespace zalveth::ui::gui
