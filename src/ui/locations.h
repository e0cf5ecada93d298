// The default target directories: the official launcher's game directory, the instance output
// directory and the server directory. The command line uses them as option defaults and the
// window as its initial choices.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zalveth::ui {

/// The home directory joined with ".minecraft"; else the current directory; else "/".
std::string dot_minecraft_location();
/// The current directory; else the home directory; else "/".
std::string current_location();
/// The current directory, else the home directory, else "/", joined with "server".
std::string server_location();

/// The same three choices from given directories (absent when the platform cannot name one), so
/// the fallbacks can be tried without changing the process's own home and current directory.
std::string dot_minecraft_location(const std::optional<std::filesystem::path>& home,
                                   const std::optional<std::filesystem::path>& current);
std::string current_location(const std::optional<std::filesystem::path>& home,
                             const std::optional<std::filesystem::path>& current);
std::string server_location(const std::optional<std::filesystem::path>& home,
                            const std::optional<std::filesystem::path>& current);

/// $HOME when set and not empty, else the home directory of the user's account entry.
std::optional<std::filesystem::path> home_directory();
/// The process's current directory; absent when it cannot be read (it was removed, say).
std::optional<std::filesystem::path> current_directory();

}  // namespace zalveth::ui
