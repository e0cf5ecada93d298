/*
 * Turns Maven coordinates into repository paths and works on jar manifest text, wrapping a long
 * line for writing and finding an attribute's value for reading. The three functions share no
 * state and need no order of calls. Coordinates that are refused and jars that cannot be read come
 * back as the error in a Result, while wrapping returns a plain string.
 */
#include "actions/jar.h"

#include <cstddef>

#include "actions/zip_read.h"
#include "i18n/i18n.h"
#include "text.h"
#include "utf8.h"

namespace zalveth::actions::server {

namespace {

bool is_path_part(std::string_view part) {
  return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

bool is_dot_component(std::string_view part) { return part == "." || part == ".."; }

}  // namespace

Result<std::string> split_artifact(std::string_view coordinate) {
  std::size_t first = coordinate.find(':');
  std::size_t second = first == std::string_view::npos ? first : coordinate.find(':', first + 1);
  if (second == std::string_view::npos) {
    return std::unexpected(from_message("Invalid Maven coordinate " + quoted(coordinate, CODE_QUOTES) +
                                        ": expected group:artifact:version"));
  }
  std::string_view group = coordinate.substr(0, first);
  std::string_view artifact = coordinate.substr(first + 1, second - first - 1);
  std::string_view version = coordinate.substr(second + 1);
  // The path is joined onto the libraries directory, so it must stay relative and below it. A
  // group that is empty or starts with "." would make the path begin with "/".
  if (!is_path_part(group) || !is_path_part(artifact) || !is_path_part(version) ||
      is_dot_component(artifact) || is_dot_component(version) || group.empty() || group.front() == '.') {
    return std::unexpected(from_message("Maven coordinate " + quoted(coordinate, CODE_QUOTES) +
                                        " does not name a path inside the repository"));
  }
  // The dots are replaced before the artifact and version are appended, because theirs must
  // survive: "g.h:a.b:1.0" gives "g/h/a.b/1.0/a.b-1.0.jar".
  std::string path(group);
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  path.append("/").append(artifact).append("/").append(version).append("/");
  path.append(artifact).append("-").append(version).append(".jar");
  return path;
}

std::string wrap_manifest_line(std::string_view line) {
  std::string out;
  out.reserve(line.size() + line.size() / 24);
  std::size_t count = 0;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = at;
    next_code_point(line, at);
    out.append(line.substr(start, at - start));
    if (++count == 72) {
      out += "\r\n ";
      // The space just written is the first character of the new line, so 71 more reach the limit.
      // The break does not wait for a next character: a line of exactly 72 ends with CR LF and a
      // lone space.
      count = 1;
    }
  }
  return out;
}

Result<std::string> read_jar_manifest_attribute(const std::filesystem::path& jar,
                                                std::string_view attribute) {
  std::string prefix = std::string(attribute) + ": ";
  Result<ZipReader> archive = open_zip_file(jar);
  if (!archive) return std::unexpected(archive.error());
  Result<std::string> manifest = read_zip_entry(archive->get(), "META-INF/MANIFEST.MF");
  archive->reset();
  if (!manifest) return std::unexpected(manifest.error());
  if (!is_valid_utf8(*manifest)) {
    return std::unexpected(from_archive_error("META-INF/MANIFEST.MF is not valid UTF-8"));
  }

  std::string_view text = *manifest;
  while (true) {
    // Splitting at LF alone leaves a CR on the piece, which the trim removes. When no LF is left,
    // end is npos and substr takes the rest, so an unterminated last line is still examined before
    // the loop stops.
    std::size_t end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    if (piece.starts_with(prefix)) {
      return std::string(trim_ascii_whitespace(piece.substr(prefix.size())));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::unexpected(i18n::translated_error("server.error.failed_to_find_manifest_attribute",
                                                {{"attribute", std::string(attribute)}}));
}

}  // namespace zalveth::actions::server
