/*
 * Works out default directories as text from two optional inputs, the home directory and the
 * current directory. The overloads without parameters read both from the process and pass them to
 * the overloads that take them, which do the choosing and touch no process state. The result of
 * each choice goes through text_form last, after any component is joined, so every location
 * returned is valid UTF-8.
 */
#include "ui/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "utf8.h"

namespace zalveth::ui {

namespace {

// A directory that is not valid text cannot be shown or typed back; "/" stands in for it, also
// after a component was joined on.
std::string text_form(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  // The whole path is replaced, not just the bad part: "/tmp/\xfe" joined with "server" gives "/",
  // not "/server".
  return is_valid_utf8(bytes) ? bytes : std::string("/");
}

// Only absence moves the choice on to the next candidate. A present path that is not valid text is
// still chosen here, and text_form then turns it into "/".
std::filesystem::path first_of(const std::optional<std::filesystem::path>& first,
                               const std::optional<std::filesystem::path>& second) {
  if (first) return *first;
  if (second) return *second;
  return "/";
}

}  // namespace

std::optional<std::filesystem::path> home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system names no limit, hence the fixed size. A buffer too small
  // for the entry makes getpwuid_r fail, which ends in nullopt like a missing entry.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 alone is not enough: getpwuid_r also returns 0 when no account matches, and then
  // leaves `found` null.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    // The path copies the string, which lives in `buffer` and goes away with it.
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> current_directory() {
  std::error_code error;
  // The error_code overload reports a failure through `error` instead of throwing.
  std::filesystem::path path = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return path;
}

std::string dot_minecraft_location(const std::optional<std::filesystem::path>& home,
                                   const std::optional<std::filesystem::path>& current) {
  if (home) return text_form(*home / ".minecraft");
  // Without a home directory nothing is joined on, so "/tmp/w" stays "/tmp/w".
  return text_form(first_of(current, std::nullopt));
}

std::string current_location(const std::optional<std::filesystem::path>& home,
                             const std::optional<std::filesystem::path>& current) {
  return text_form(first_of(current, home));
}

std::string server_location(const std::optional<std::filesystem::path>& home,
                            const std::optional<std::filesystem::path>& current) {
  return text_form(first_of(current, home) / "server");
}

std::string dot_minecraft_location() { return dot_minecraft_location(home_directory(), current_directory()); }

std::string current_location() {
  auto home = home_directory();
  return current_location(home, current_directory());
}

std::string server_location() {
  auto home = home_directory();
  return server_location(home, current_directory());
}

}  // namespace zalveth::ui
