// The two mod loaders this program installs, and every fact that differs between them in one
// table: a name, a path or a key that depends on the loader is read from its row, never spelt
// out again where it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zalveth::net::meta {

/// Which mod loader is installed; held in one byte, usable as a map key. The order is the
/// order of the table below and of every list of loaders shown to the user.
enum class LoaderType : std::uint8_t { Fabric, Quilt };

/// One loader's row of the table.
struct LoaderFacts {
  LoaderType type;
  /// Messages and names shown to the user: "Fabric".
  std::string_view display_name;
  /// The command line's value, accepted in any ASCII letter case: "fabric".
  std::string_view lower_name;
  /// The loader's word in the metadata service's paths (version lists, launch JSONs):
  /// "fabric-loader".
  std::string_view path_word;
  /// The launch jar's file name in a server directory: "fabric-server-launch.jar".
  std::string_view launch_jar_name;
  /// The loader's component uid in an instance pack: "net.fabricmc.fabric-loader".
  std::string_view component_uid;
  /// The directory the loader keeps its cache in below a server directory: ".fabric". Every
  /// loader's goes at a server installation, whichever loader is installed.
  std::string_view cache_dir;
  /// The server launch JSON's member that must name a class: "mainClass" (the game's main
  /// class for Fabric), "launcherMainClass" (the class the launcher starts for Quilt).
  std::string_view server_class_key;
  /// The class the launch jar starts when the loader library's jar names none; empty when the
  /// member of `server_class_key` names it instead.
  std::string_view default_launch_class;
  /// The launch jar's extra entry naming the game's main class; empty when the loader needs none.
  std::string_view launch_properties_entry;
  /// The loader maker's own intermediary coordinates, which our mappings replace in every
  /// loader's launch JSON.
  std::string_view intermediary_prefix;
};

inline constexpr std::array<LoaderFacts, 2> LOADERS = {{
    {
        .type = LoaderType::Fabric,
        .display_name = "Fabric",
        .lower_name = "fabric",
        .path_word = "fabric-loader",
        .launch_jar_name = "fabric-server-launch.jar",
        .component_uid = "net.fabricmc.fabric-loader",
        .cache_dir = ".fabric",
        .server_class_key = "mainClass",
        .default_launch_class = "net.fabricmc.loader.launch.server.FabricServerLauncher",
        .launch_properties_entry = "fabric-server-launch.properties",
        .intermediary_prefix = "net.fabricmc:intermediary",
    },
    {
        .type = LoaderType::Quilt,
        .display_name = "Quilt",
        .lower_name = "quilt",
        .path_word = "quilt-loader",
        .launch_jar_name = "quilt-server-launch.jar",
        .component_uid = "org.quiltmc.quilt-loader",
        .cache_dir = ".quilt",
        .server_class_key = "launcherMainClass",
        .default_launch_class = "",
        .launch_properties_entry = "",
        .intermediary_prefix = "org.quiltmc:hashed",
    },
}};

/// The row of `type`.
constexpr const LoaderFacts& loader_facts(LoaderType type) { return LOADERS[static_cast<std::size_t>(type)]; }

static_assert(loader_facts(LoaderType::Fabric).type == LoaderType::Fabric &&
                  loader_facts(LoaderType::Quilt).type == LoaderType::Quilt,
              "the table's rows stand in the order of LoaderType");

}  // namespace zalveth::net::meta
