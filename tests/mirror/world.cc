/*
 * Loads a directory of fixture documents and a few built jars, then answers request paths from
 * them. World::load gathers the Maven coordinates and repository paths that the documents name and
 * fills maven_jars_ with one jar for each usable path. World::answer then tries a file on disk,
 * the generated documents and jars, and last the Maven roots. Documents are read again for each
 * request and have their placeholders replaced, while the jars prepared by load come from memory.
 */
#include "world.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "placeholder_jar.h"
#include "sha1.h"
#include "text.h"

namespace zalveth::mirror {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Stands for the mirror's own URL in the documents; load also looks for it to tell which jar URLs
// point back at the mirror.
constexpr std::string_view BASE = "{{BASE}}";
// Details documents name the served game server jar by its real digest and size.
constexpr std::string_view SERVER_JAR_SHA1 = "{{SERVER_JAR_SHA1}}";
constexpr std::string_view SERVER_JAR_SIZE = "{{SERVER_JAR_SIZE}}";
// Jars this large are sent from the disk as they go out.
constexpr std::uintmax_t STREAMED_FILE_SIZE = 16u << 20;
constexpr const char* JSON_TYPE = "application/json";
constexpr const char* JAR_TYPE = "application/java-archive";
// Every prefix under which a library "url" of the world may point into the Maven repository.
constexpr std::string_view MAVEN_ROOTS[] = {"/releases/", "/maven2/", "/repository/release/"};
// File and directory names are built from these, but the launch_json pattern in World::answer
// spells them out again, so a new loader has to be added in both places.
constexpr const char* LOADERS[] = {"fabric", "quilt"};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file that cannot be opened and one that is not valid JSON both give nullopt, without an
// exception, so callers handle a broken document like an absent one.
std::optional<json> read_json(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  json value = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Empty parts are kept and there is always at least one part: "a//b" gives "a", "" and "b", and an
// empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

/// group:artifact:version -> group/as/dirs/artifact/version/artifact-version.jar
std::optional<std::string> maven_path(const std::string& coordinate) {
  auto parts = split(coordinate, ':');
  // An entry without a "maven" or "name" key reaches this as an empty coordinate, splits into one
  // part and is refused. A coordinate with a classifier has four parts and is refused too.
  if (parts.size() != 3) return std::nullopt;
  const auto& [group, artifact, version] = std::tie(parts[0], parts[1], parts[2]);
  return replace_all(group, ".", "/") + "/" + artifact + "/" + version + "/" + artifact + "-" + version +
         ".jar";
}

/// The inverse of maven_path, for jars the world names by URL only.
std::string coordinate_of_path(const std::string& repository_path) {
  auto parts = split(repository_path, '/');
  if (parts.size() < 4) return repository_path;
  std::string group;
  // For "net/a/b/1.0/b-1.0.jar" there are five parts, so the group takes the first two as "net.a",
  // and the result is "net.a:b:1.0". The file name itself is not used.
  for (std::size_t i = 0; i + 3 < parts.size(); ++i) group += (i ? "." : "") + parts[i];
  return group + ":" + parts[parts.size() - 3] + ":" + parts[parts.size() - 2];
}

// Drops the version, so "net.fabricmc:fabric-loader:0.16.10" becomes "net.fabricmc:fabric-loader",
// the form in which load keys its runnable jars.
std::string group_artifact(const std::string& coordinate) {
  auto parts = split(coordinate, ':');
  return parts.size() < 2 ? coordinate : parts[0] + ":" + parts[1];
}

bool stays_inside(const std::string& path) {
  for (const auto& part : split(path, '/')) {
    // Whole segments are compared, so "a..b" passes while "a/../b" does not.
    if (part == "." || part == "..") return false;
  }
  return true;
}

/// Collects every string value of a document.
void strings_of(const json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_structured()) {
    // Iterating a JSON object yields its values, so member names are not collected.
    for (const auto& element : value) strings_of(element, out);
  }
}

/// The "versions" directory of a generation (or of none), when the world has that generation.
std::optional<fs::path> versions_dir(const fs::path& world, const std::optional<std::string>& generation) {
  fs::path dir = world / "v3" / "versions";
  // Generation "2" selects v3/versions/gen2; without a generation the plain v3/versions directory
  // is meant.
  if (generation) dir /= "gen" + *generation;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

bool lists_version(const fs::path& list_file, const std::string& version) {
  auto list = read_json(list_file);
  if (!list || !list->is_array()) return false;
  for (const auto& entry : *list) {
    // A missing "version" becomes null, which equals no string, and a value of another type
    // compares unequal instead of throwing. The is_object check comes first because value() throws
    // on anything else.
    if (entry.is_object() && entry.value("version", json()) == version) return true;
  }
  return false;
}

Answer json_answer(std::string body) { return Answer{200, JSON_TYPE, std::move(body), {}}; }

}  // namespace

// A missing world directory, a missing runnable jar or a failed placeholder ends the load with an
// error. Missing lists and directories are only skipped, as the iterators are given an error code
// and then start at their end.
std::expected<World, std::string> World::load(const fs::path& world_dir, const fs::path& jars_dir) {
  World world;
  world.dir_ = world_dir;
  std::error_code ec;
  if (!fs::is_directory(world_dir, ec)) return std::unexpected("no world directory at " + world_dir.string());

  // The jars that programs really run, built from the Java sources; one jar serves every version.
  std::map<std::string, std::string> built;
  // The names with a group are compared with group_artifact further down. "game-server" has no
  // colon, so no coordinate can match it and it serves game_server_jar_ alone.
  const std::pair<const char*, const char*> runnable[] = {
      {"net.zalvethmc:kuvet", "kuvet.jar"},
      {"net.fabricmc:fabric-loader", "fabric-loader.jar"},
      {"org.quiltmc:quilt-loader", "quilt-loader.jar"},
      {"game-server", "game-server.jar"},
  };
  for (const auto& [name, file] : runnable) {
    auto bytes = read_file(jars_dir / file);
    if (!bytes) return std::unexpected("missing built jar " + (jars_dir / file).string());
    built[name] = std::move(*bytes);
  }
  world.game_server_jar_ = built["game-server"];
  // static_file writes this digest into documents, so it must be taken from the same bytes that
  // World::answer sends as the server jar.
  world.game_server_sha1_ = sha1_hex(world.game_server_jar_);
  auto client = placeholder_jar("net.minecraft:client");
  if (!client) return std::unexpected(client.error());
  world.game_client_jar_ = std::move(*client);

  // Every coordinate the world's documents name gets a jar at its Maven path.
  std::set<std::string> coordinates;
  // The same library appears in many documents; collecting into sets first means that each
  // coordinate or path is handled once.
  std::set<std::string> repository_paths;
  std::set<std::string> intermediary_names;
  std::map<std::string, std::set<std::string>> loader_versions;
  std::vector<fs::path> lists{world_dir / "v3" / "versions"};
  // The iterator takes its path when it is made, so appending to lists inside the loop does not
  // disturb it. The whole name has to match: "gen12" is taken, "generated" is not.
  for (const auto& entry : fs::directory_iterator(lists[0], ec)) {
    if (entry.is_directory() && std::regex_match(entry.path().filename().string(), std::regex("gen[0-9]+"))) {
      lists.push_back(entry.path());
    }
  }
  for (const auto& dir : lists) {
    if (auto list = read_json(dir / "intermediary.json"); list && list->is_array()) {
      for (const auto& entry : *list) {
        coordinates.insert(entry.value("maven", ""));
        intermediary_names.insert(entry.value("version", ""));
      }
    }
    for (const char* loader : LOADERS) {
      if (auto list = read_json(dir / (std::string(loader) + "-loader.json")); list && list->is_array()) {
        for (const auto& entry : *list) {
          coordinates.insert(entry.value("maven", ""));
          loader_versions[loader].insert(entry.value("version", ""));
        }
      }
    }
    for (const auto& file : fs::directory_iterator(dir / "libraries", ec)) {
      if (auto list = read_json(file.path()); list && list->is_array()) {
        for (const auto& entry : *list) coordinates.insert(entry.value("name", ""));
      }
    }
  }
  for (const char* loader : LOADERS) {
    for (const char* side : {"profile", "server"}) {
      auto document = read_json(world_dir / "loader-templates" / (std::string(loader) + "-loader") /
                                (std::string(side) + ".json"));
      if (!document || !document->contains("libraries")) continue;
      // The templates are expanded for each pairing of the collected names, whichever generation
      // they came from. With 3 intermediaries and 2 loader versions, a name holding both
      // placeholders gives 6 coordinates, while a name with neither gives one string 6 times,
      // which the set keeps once. If either collection is empty, the templates add nothing.
      for (const auto& library : (*document)["libraries"]) {
        std::string name = library.value("name", "");
        for (const auto& intermediary : intermediary_names) {
          for (const auto& version : loader_versions[loader]) {
            coordinates.insert(replace_all(replace_all(name, "{{INTERMEDIARY}}", intermediary),
                                           "{{LOADER_VERSION}}", version));
          }
        }
      }
    }
  }
  for (const auto& file :
       fs::directory_iterator(world_dir / "api/maven/latest/version/releases/net/zalvethmc", ec)) {
    if (auto answer = read_json(file.path()); answer && answer->is_object()) {
      // The file name supplies the artifact: kuvet.json with version "0.4.1" gives
      // "net.zalvethmc:kuvet:0.4.1". latest_file later builds its path from the same two values,
      // so the jar must be stored under them.
      coordinates.insert("net.zalvethmc:" + file.path().stem().string() + ":" + answer->value("version", ""));
    }
  }
  // Jars that documents name by a full URL into the repository (launch JSON "artifact"s), and
  // the libraries of the loader launch JSONs that the world pins as fixture files.
  const fs::path pinned_dir = world_dir / "v3" / "versions";
  for (const auto& entry : fs::recursive_directory_iterator(world_dir, ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    auto document = read_json(entry.path());
    if (!document) continue;
    // The slash after the directory keeps a sibling whose name merely starts with "versions" from
    // matching. Library names in these documents are taken literally, with no placeholder
    // expansion.
    if (entry.path().string().starts_with(pinned_dir.string() + "/") && document->is_object() &&
        document->contains("libraries") && (*document)["libraries"].is_array()) {
      for (const auto& library : (*document)["libraries"]) {
        if (library.is_object() && library.contains("name") && library["name"].is_string()) {
          coordinates.insert(library["name"].get<std::string>());
        }
      }
    }
    std::vector<std::string> texts;
    strings_of(*document, texts);
    for (const auto& text : texts) {
      // Links to other hosts and to files that are not jars are passed over.
      // "{{BASE}}/maven2/net/a/b/1.0/b-1.0.jar" loses the base and the root, leaving
      // "net/a/b/1.0/b-1.0.jar", the form used as key in maven_jars_.
      if (!text.starts_with(BASE) || !text.ends_with(".jar")) continue;
      std::string_view path = std::string_view(text).substr(BASE.size());
      for (std::string_view root : MAVEN_ROOTS) {
        if (path.starts_with(root)) repository_paths.insert(std::string(path.substr(root.size())));
      }
    }
  }

  for (const auto& coordinate : coordinates) {
    auto path = maven_path(coordinate);
    if (!path || !stays_inside(*path)) continue;
    // Any version of a runnable library gets the built jar's bytes; all other coordinates get a
    // placeholder that carries their own name.
    if (auto runnable_jar = built.find(group_artifact(coordinate)); runnable_jar != built.end()) {
      world.maven_jars_[*path] = runnable_jar->second;
      continue;
    }
    auto jar = placeholder_jar(coordinate);
    if (!jar) return std::unexpected(jar.error());
    world.maven_jars_[*path] = std::move(*jar);
  }
  for (const auto& path : repository_paths) {
    // Coordinates are handled before paths, and a path that already has a jar is left alone.
    // Otherwise a placeholder could replace a runnable jar that some document also names by URL.
    if (world.maven_jars_.contains(path) || !stays_inside(path)) continue;
    auto jar = placeholder_jar(coordinate_of_path(path));
    if (!jar) return std::unexpected(jar.error());
    world.maven_jars_[path] = std::move(*jar);
  }
  return world;
}

std::optional<Answer> World::answer(const std::string& path, const std::string& base) const {
  if (!path.starts_with("/") || !stays_inside(path)) return std::nullopt;
  // A fixture file wins over every generated answer, so a world can pin any single document.
  if (auto file = static_file(path, base)) return file;

  // Compiled once, on the first call. In "/v3/versions/gen2/quilt-loader/1.8.9/0.26.0/server/json"
  // the groups are "2", "quilt", "1.8.9", "0.26.0" and "server"; without a "gen" part the first
  // group stays unmatched.
  static const std::regex launch_json(
      "/v3/versions/(?:gen(0|[1-9][0-9]*)/)?(fabric|quilt)-loader/([^/]+)/([^/]+)/(profile|server)/json");
  static const std::regex libraries("/v3/versions/(?:gen(0|[1-9][0-9]*)/)?libraries/([^/]+)");
  // Any hexadecimal digest in the path gets the same jar.
  static const std::regex game_jar("/v1/objects/[0-9a-f]+/(server|client)\\.jar");
  static const std::regex latest("/api/maven/latest/file/releases/net/zalvethmc/([^/]+)");
  std::smatch m;
  // Reads group 1 of the latest match, so it may be called only after launch_json or libraries has
  // matched; in the other patterns group 1 means something else.
  auto generation = [&m] { return m[1].matched ? std::optional<std::string>(m[1].str()) : std::nullopt; };
  if (std::regex_match(path, m, launch_json)) {
    return loader_launch_json(generation(), m[2], m[3], m[4], m[5], base);
  }
  if (std::regex_match(path, m, libraries)) return profile_libraries(generation(), m[2], base);
  if (std::regex_match(path, m, game_jar)) {
    return Answer{200, JAR_TYPE, m[1] == "server" ? game_server_jar_ : game_client_jar_, {}};
  }
  if (std::regex_match(path, m, latest)) return latest_file(m[1]);
  for (std::string_view root : MAVEN_ROOTS) {
    if (path.starts_with(root)) return maven_jar(path.substr(root.size()));
  }
  return std::nullopt;
}

std::optional<Answer> World::static_file(const std::string& path, const std::string& base) const {
  std::string relative = path.substr(1);
  // The ".content-type" files only describe their neighbours and are not served themselves.
  if (relative.empty() || relative.ends_with(".content-type")) return std::nullopt;
  std::error_code ec;
  // The second candidate lets a path without an extension reach a document:
  // "/v3/versions/gen0/intermediary" is read from intermediary.json.
  for (fs::path file : {dir_ / relative, dir_ / (relative + ".json")}) {
    if (!fs::is_regular_file(file, ec)) continue;
    if (file.extension() == ".jar" && fs::file_size(file, ec) >= STREAMED_FILE_SIZE) {
      // The body stays empty and the path is handed on, so the large jar is not held in memory.
      return Answer{200, JAR_TYPE, "", file};
    }
    auto body = read_file(file);
    if (!body) return std::nullopt;
    Answer answer;
    if (auto type = read_file(file.string() + ".content-type")) {
      // Only the first line counts, so a line break at the end of the file does not get into the
      // header. Without one, find_first_of returns npos and the whole text is taken.
      answer.content_type = type->substr(0, type->find_first_of("\r\n"));
    } else if (file.extension() == ".jar") {
      answer.content_type = JAR_TYPE;
    } else if (file.extension() == ".json") {
      answer.content_type = JSON_TYPE;
    } else {
      answer.content_type = "application/octet-stream";
    }
    if (file.extension() == ".jar") {
      // Jar bytes go out unchanged; every other file, whatever its type, is treated as text with
      // placeholders.
      answer.body = std::move(*body);
    } else {
      answer.body = replace_all(std::move(*body), BASE, base);
      answer.body = replace_all(std::move(answer.body), SERVER_JAR_SHA1, game_server_sha1_);
      answer.body =
          replace_all(std::move(answer.body), SERVER_JAR_SIZE, std::to_string(game_server_jar_.size()));
    }
    return answer;
  }
  return std::nullopt;
}

std::optional<Answer> World::loader_launch_json(const std::optional<std::string>& generation,
                                                const std::string& loader, const std::string& intermediary,
                                                const std::string& loader_version, const std::string& side,
                                                const std::string& base) const {
  // Like the real service, only combinations that its own lists offer have a launch JSON.
  auto dir = versions_dir(dir_, generation);
  // Both versions must be listed in the same directory. A generation that lacks one of them does
  // not fall back to the plain lists, unlike profile_libraries.
  if (!dir || !lists_version(*dir / "intermediary.json", intermediary) ||
      !lists_version(*dir / (loader + "-loader.json"), loader_version)) {
    return std::nullopt;
  }
  auto text = read_file(dir_ / "loader-templates" / (loader + "-loader") / (side + ".json"));
  if (!text) return std::nullopt;
  std::string body = replace_all(std::move(*text), "{{INTERMEDIARY}}", intermediary);
  body = replace_all(std::move(body), "{{LOADER_VERSION}}", loader_version);
  // The server jar placeholders are not replaced here; static_file alone does that.
  return json_answer(replace_all(std::move(body), BASE, base));
}

// static_file has already looked for the list of the requested generation, so what this adds is
// the shared list and, for an unknown version, an empty array with status 200. Only an unknown
// generation gives nullopt.
std::optional<Answer> World::profile_libraries(const std::optional<std::string>& generation,
                                               const std::string& name, const std::string& base) const {
  auto dir = versions_dir(dir_, generation);
  if (!dir) return std::nullopt;
  // A generation without a list of its own shares the plain one; a version without any has none.
  for (const fs::path& file :
       {*dir / "libraries" / (name + ".json"), dir_ / "v3/versions/libraries" / (name + ".json")}) {
    if (auto text = read_file(file)) return json_answer(replace_all(std::move(*text), BASE, base));
  }
  return json_answer("[]");
}

std::optional<Answer> World::latest_file(const std::string& artifact) const {
  auto answer = read_json(dir_ / "api/maven/latest/version/releases/net/zalvethmc" / (artifact + ".json"));
  // For a missing "version" the operator inserts null, so the type check covers absence as well.
  if (!answer || !answer->is_object() || !(*answer)["version"].is_string()) return std::nullopt;
  std::string version = (*answer)["version"];
  // The version is read at each request but the jars were made by load, so a version written to
  // the file later finds no jar.
  return maven_jar("net/zalvethmc/" + artifact + "/" + version + "/" + artifact + "-" + version + ".jar");
}

std::optional<Answer> World::maven_jar(const std::string& repository_path) const {
  auto jar = maven_jars_.find(repository_path);
  if (jar == maven_jars_.end()) return std::nullopt;
  return Answer{200, JAR_TYPE, jar->second, {}};
}

}  // namespace zalveth::mirror
