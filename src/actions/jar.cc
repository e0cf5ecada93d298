#include "actions/jar.h"

#include <cstddef>

#include "utf8.h"
#include "actions/zip_read.h"
#include "i18n/i18n.h"

namespace zalveth::actions::server {

namespace {

// A coordinate in double quotes, with control characters escaped so that a NUL or a line break
// in remote data cannot garble the message.
std::string quoted(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\u{";
      if (byte >= 0x10) out += HEX[byte >> 4];
      out += HEX[byte & 0xf];
      out += '}';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool is_path_part(std::string_view part) {
  return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

bool is_dot_component(std::string_view part) { return part == "." || part == ".."; }

bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

Result<std::string> split_artifact(std::string_view coordinate) {
  std::size_t first = coordinate.find(':');
  std::size_t second = first == std::string_view::npos ? first : coordinate.find(':', first + 1);
  if (second == std::string_view::npos) {
    return std::unexpected(
        from_message("Invalid Maven coordinate " + quoted(coordinate) + ": expected group:artifact:version"));
  }
  std::string_view group = coordinate.substr(0, first);
  std::string_view artifact = coordinate.substr(first + 1, second - first - 1);
  std::string_view version = coordinate.substr(second + 1);
  // The path is joined onto the libraries directory, so it must stay relative and below it. A
  // group that is empty or starts with "." would make the path begin with "/".
  if (!is_path_part(group) || !is_path_part(artifact) || !is_path_part(version) ||
      is_dot_component(artifact) || is_dot_component(version) || group.empty() || group.front() == '.') {
    return std::unexpected(from_message("Maven coordinate " + quoted(coordinate) +
                                        " does not name a path inside the repository"));
  }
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
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t end = i + 1;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xc0) == 0x80) ++end;
    out.append(line.substr(i, end - i));
    i = end;
    if (++count == 72) {
      out += "\r\n ";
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
    std::size_t end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    if (piece.starts_with(prefix)) {
      std::string_view value = piece.substr(prefix.size());
      while (!value.empty() && is_ascii_whitespace(value.front())) value.remove_prefix(1);
      while (!value.empty() && is_ascii_whitespace(value.back())) value.remove_suffix(1);
      return std::string(value);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::unexpected(InstallerError(i18n::translate("server.error.failed_to_find_manifest_attribute",
                                                        {{"attribute", std::string(attribute)}})));
}

}  // namespace zalveth::actions::server
