#include "actions/server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "actions/files.h"
#include "actions/jar.h"
#include "actions/launch_jar.h"
#include "i18n/i18n.h"
#include "net/client.h"
#include "net/maven.h"
#include "net/requests.h"
#include "utf8.h"

namespace zalveth::actions::server {

namespace fs = std::filesystem;
using net::meta::LoaderType;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view FABRIC_LOADER_COORDINATE = "net.fabricmc:fabric-loader:";

// The message of the first and the last report, which differ only in the key and the directory.
void report_installation(const ProgressSender& progress, float fraction, std::string_view key,
                         const net::manifest::MinecraftVersion& game_version, LoaderType loader,
                         const net::meta::LoaderVersion& loader_version, const fs::path& dir) {
  report(progress, fraction, key,
         {{"version", game_version.id},
          {"loader", std::string(net::meta::loader_facts(loader).display_name)},
          {"loader_version", loader_version.version},
          {"destination", path_text(dir)}});
}

// A link of that name goes, not what it points to; anything but a directory or a link is an
// error, since it cannot be a loader's cache.
Result<void> remove_loader_cache(const fs::path& path) {
  if (!metadata_readable(path)) return {};
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(from_io_errno(errno));
  if (S_ISLNK(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(from_io_errno(errno));
    return {};
  }
  if (!S_ISDIR(info.st_mode)) return std::unexpected(from_io_errno(ENOTDIR));
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return std::unexpected(from_io_error(error));
  return {};
}

// A cache left by an earlier installation may hold the game remapped with other mappings. The
// directory may have served the other loader before, so every loader's cache goes.
Result<void> remove_loader_caches(const fs::path& dir) {
  for (const net::meta::LoaderFacts& facts : net::meta::LOADERS) {
    if (auto removed = remove_loader_cache(dir / facts.cache_dir); !removed) return removed;
  }
  return {};
}

Result<void> fetch_server_jar(const net::manifest::MinecraftVersion& game_version, const fs::path& file) {
  auto server = net::manifest::fetch_version_download(game_version, net::manifest::DownloadSide::Server);
  if (!server) return std::unexpected(server.error());
  net::DownloadCheck check = net::DownloadCheck::jar();
  if (!server->sha1.empty()) check.sha1 = server->sha1;
  check.size = server->size;
  return net::download_file(server->url, file, check);
}

// Every GET of the installation, started now; each step below takes its own answer in turn. The
// game server downloads beside its place meanwhile and becomes "server.jar" only at its step,
// after the launch jar.
std::optional<net::PendingDownload> start_requests(net::Requests& requests, const fs::path& dir,
                                                   const net::manifest::MinecraftVersion& game_version,
                                                   const net::meta::IntermediaryVersion& intermediary,
                                                   LoaderType loader,
                                                   const net::meta::LoaderVersion& loader_version,
                                                   std::optional<std::uint32_t> generation,
                                                   bool download_server_jar) {
  requests.start(net::meta::launch_json_urls(intermediary, loader, loader_version, generation, true));
  requests.start(net::maven::latest_version_url("kuvet"));
  if (!download_server_jar) return std::nullopt;
  return requests.download_early(dir, "server.jar", [game_version](const fs::path& file) {
    return fetch_server_jar(game_version, file);
  });
}

const std::string* string_at(const ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// How the launch jar starts the server, as the loader's server launch JSON says.
struct ServerLaunch {
  std::string launch_class;  // the class the launcher starts
  std::string main_class;    // the game's main class, for loaders that name it in a properties entry
  std::vector<std::string> jvm_args;
};

std::vector<std::string> jvm_arguments(const ordered_json& document) {
  std::vector<std::string> args;
  auto arguments = document.find("arguments");
  if (arguments == document.end() || !arguments->is_object()) return args;
  auto jvm = arguments->find("jvm");
  if (jvm == arguments->end() || !jvm->is_array()) return args;
  for (const ordered_json& arg : *jvm) {
    if (arg.is_string()) args.push_back(arg.get<std::string>());
  }
  return args;
}

Result<ServerLaunch> read_server_launch(const ordered_json& document, LoaderType loader) {
  if (!document.is_object())
    return std::unexpected(i18n::translated_error("server.error.wrong_type_from_endpoint"));
  const net::meta::LoaderFacts& facts = net::meta::loader_facts(loader);
  const std::string* found = string_at(document, facts.server_class_key);
  if (found == nullptr)
    return std::unexpected(i18n::translated_error("server.error.could_not_find_main_class_entry"));
  ServerLaunch launch;
  if (facts.default_launch_class.empty()) {
    launch.launch_class = *found;
  } else {
    launch.launch_class = facts.default_launch_class;
    launch.main_class = *found;
  }
  launch.jvm_args = jvm_arguments(document);
  return launch;
}

// One library: its repository path below the libraries directory and below its repository URL.
void add_library_download(net::DownloadSet& downloads, const fs::path& libraries_dir, const std::string& name,
                          const std::string& url) {
  Result<std::string> relative = split_artifact(name);
  if (!relative) return downloads.add_failed(relative.error());
  std::string address = url;
  if (!address.ends_with('/')) address += '/';
  address += *relative;
  downloads.add(address, libraries_dir / *relative, net::DownloadCheck::jar());
}

// The libraries of the launch JSON, each downloading as soon as its entry has passed its checks.
struct LibraryDownloads {
  std::size_t count = 0;                      // the entries of "libraries"
  std::optional<std::string> loader_library;  // the Fabric loader's coordinate, when listed
};

Result<LibraryDownloads> start_library_downloads(net::DownloadSet& downloads, const ordered_json& document,
                                                 const fs::path& libraries_dir) {
  auto libraries = document.find("libraries");
  if (libraries == document.end() || !libraries->is_array()) {
    return std::unexpected(i18n::translated_error("server.error.no_libraries"));
  }
  LibraryDownloads started{.count = libraries->size(), .loader_library = std::nullopt};
  for (const ordered_json& library : *libraries) {
    const std::string* name = string_at(library, "name");
    if (name == nullptr) return std::unexpected(i18n::translated_error("server.error.no_library_name"));
    const std::string* url = string_at(library, "url");
    if (url == nullptr) return std::unexpected(i18n::translated_error("server.error.no_library_url"));
    if (name->find(FABRIC_LOADER_COORDINATE) != std::string::npos) started.loader_library = *name;
    add_library_download(downloads, libraries_dir, *name, *url);
  }
  return started;
}

// The version becomes part of the jar's file name.
Result<void> check_kuvet_version(const std::string& version) {
  if (version.find('/') == std::string::npos && version.find('\0') == std::string::npos) return {};
  return std::unexpected(from_message("The latest Kuvet version " +
                                      quoted(to_utf8_lossy(version), DEBUG_QUOTES) +
                                      " cannot be part of a file name"));
}

// Returns the path the Kuvet jar is downloading to.
Result<fs::path> start_kuvet_download(net::DownloadSet& downloads, const fs::path& libraries_dir) {
  Result<net::maven::MavenVersion> latest = net::maven::get_latest_version("kuvet");
  if (!latest) return std::unexpected(latest.error());
  if (auto checked = check_kuvet_version(latest->version); !checked) return std::unexpected(checked.error());
  fs::path kuvet_jar = libraries_dir / ("net/zalvethmc/kuvet/kuvet-" + latest->version + ".jar");
  downloads.add(net::maven::latest_release_url("kuvet"), kuvet_jar, net::DownloadCheck::jar());
  return kuvet_jar;
}

// The downloaded jars in the order their downloads ended, one report for each.
Result<std::vector<fs::path>> await_downloads(net::DownloadSet& downloads, std::size_t expected,
                                              const ProgressSender& progress) {
  std::vector<fs::path> downloaded_jars;
  const float lib_count = static_cast<float>(expected);
  while (std::optional<Result<fs::path>> next = downloads.next()) {
    Result<fs::path>& finished = *next;
    if (!finished) {
      return std::unexpected(
          i18n::translated_error("server.error.library_failed", {{"error", finished.error().message()}}));
    }
    downloaded_jars.push_back(std::move(*finished));
    std::string file_name =
        downloaded_jars.back().has_filename() ? path_text(downloaded_jars.back().filename()) : "??.jar";
    float num = static_cast<float>(downloaded_jars.size());
    float ratio = num / lib_count;
    report(progress, 0.2f + ratio * 0.5f, "server.info.downloaded_library",
           {{"name", std::move(file_name)},
            {"num", std::to_string(downloaded_jars.size())},
            {"lib_count", std::to_string(expected)}});
  }
  return downloaded_jars;
}

// The Fabric loader's jar knows its own server launcher best; without one the default stays.
Result<void> take_loader_launch_class(ServerLaunch& launch, const std::optional<std::string>& loader_library,
                                      const fs::path& libraries_dir) {
  if (!loader_library) return {};
  // Its coordinate passed split_artifact already, or its download would have failed.
  Result<std::string> relative = split_artifact(*loader_library);
  if (!relative) return std::unexpected(relative.error());
  Result<std::string> loader_main = read_jar_manifest_attribute(libraries_dir / *relative, "Main-Class");
  if (!loader_main) return std::unexpected(loader_main.error());
  launch.launch_class = std::move(*loader_main);
  return {};
}

}  // namespace

Result<void> install_path(const fs::path& server_dir, const net::manifest::MinecraftVersion& game_version,
                          const net::meta::IntermediaryVersion& intermediary, LoaderType loader,
                          const net::meta::LoaderVersion& loader_version,
                          std::optional<std::uint32_t> generation, bool download_server_jar,
                          const ProgressSender& progress) {
  Result<fs::path> canonical = create_canonical_directory(server_dir);
  if (!canonical) return std::unexpected(canonical.error());
  const fs::path& dir = *canonical;
  report_installation(progress, 0.1f, "server.info.starting_installation", game_version, loader,
                      loader_version, dir);
  if (auto removed = remove_loader_caches(dir); !removed) return removed;

  net::Requests requests;
  std::optional<net::PendingDownload> server_jar = start_requests(
      requests, dir, game_version, intermediary, loader, loader_version, generation, download_server_jar);
  auto launch_json = net::meta::fetch_launch_json(intermediary, loader, loader_version, generation, true);
  if (!launch_json) return std::unexpected(launch_json.error());
  const ordered_json& document = launch_json->second;
  report(progress, 0.2f, "server.info.installing_libraries");
  Result<ServerLaunch> launch = read_server_launch(document, loader);
  if (!launch) return std::unexpected(launch.error());

  // Leaving this function early discards the set, which stops every download still running and
  // waits for them, so none writes after the error is reported. The downloads share the client's
  // connections and need no thread each.
  net::DownloadSet downloads;
  const fs::path libraries_dir = dir / "libraries";
  Result<LibraryDownloads> libraries = start_library_downloads(downloads, document, libraries_dir);
  if (!libraries) return std::unexpected(libraries.error());
  Result<fs::path> kuvet_jar = start_kuvet_download(downloads, libraries_dir);
  if (!kuvet_jar) return std::unexpected(kuvet_jar.error());
  Result<std::vector<fs::path>> downloaded_jars = await_downloads(downloads, libraries->count + 1, progress);
  if (!downloaded_jars) return std::unexpected(downloaded_jars.error());
  report(progress, 0.8f, "server.info.downloaded_libraries",
         {{"lib_count", std::to_string(downloaded_jars->size())}});

  if (auto taken = take_loader_launch_class(*launch, libraries->loader_library, libraries_dir); !taken) {
    return taken;
  }
  if (auto written = write_launch_jar(dir, loader, *kuvet_jar, *downloaded_jars, launch->launch_class,
                                      launch->main_class, launch->jvm_args, game_version.id);
      !written) {
    return written;
  }
  if (download_server_jar) {
    report(progress, 0.9f, "server.info.downloading_server_jar");
    if (auto placed = server_jar->place(dir / "server.jar"); !placed) return placed;
  }
  return {};
}

Result<void> install(const fs::path& server_dir, const net::manifest::MinecraftVersion& game_version,
                     const net::meta::IntermediaryVersion& intermediary, LoaderType loader,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool download_server_jar, const ProgressSender& progress) {
  if (auto installed = install_path(server_dir, game_version, intermediary, loader, loader_version,
                                    generation, download_server_jar, progress);
      !installed) {
    return installed;
  }
  report_installation(progress, 1.0f, "server.info.installed", game_version, loader, loader_version,
                      server_dir);
  return {};
}

}  // namespace zalveth::actions::server
