// The mirror's world: fixture documents on disk, documents made from templates, and jars.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zalveth::mirror {

/// One answer of the mirror.
struct Answer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::filesystem::path file;  // when set, the body is this file's contents, sent as read
};

/// Everything the mirror serves. Built once at start-up; answering only reads, so one World
/// serves every connection thread.
class World {
 public:
  /// Reads the world directory and the directory of the jars built from the Java sources, and
  /// makes a placeholder jar for every other library the world's documents name.
  static std::expected<World, std::string> load(const std::filesystem::path& world_dir,
                                                const std::filesystem::path& jars_dir);

  /// The answer for a (decoded) request path, with every "{{BASE}}" in a document replaced by
  /// `base`; nullopt when the world has nothing at that path.
  std::optional<Answer> answer(const std::string& path, const std::string& base) const;

  /// Number of jars served under the Maven repository roots.
  std::size_t maven_jar_count() const { return maven_jars_.size(); }

 private:
  std::optional<Answer> static_file(const std::string& path, const std::string& base) const;
  std::optional<Answer> loader_launch_json(const std::optional<std::string>& generation,
                                           const std::string& loader, const std::string& intermediary,
                                           const std::string& loader_version, const std::string& side,
                                           const std::string& base) const;
  std::optional<Answer> profile_libraries(const std::optional<std::string>& generation,
                                          const std::string& name, const std::string& base) const;
  std::optional<Answer> latest_file(const std::string& artifact) const;
  std::optional<Answer> maven_jar(const std::string& repository_path) const;

  std::filesystem::path dir_;
  std::map<std::string, std::string> maven_jars_;  // repository path -> jar bytes
  std::string game_server_jar_;
  std::string game_server_sha1_;
  std::string game_client_jar_;
};

}  // namespace zalveth::mirror
