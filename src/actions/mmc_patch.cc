/*
 * Parses the launch JSON text, checks the parts a patch cannot do without, and writes a new JSON
 * object key by key. The lookup helpers answer a missing member with a null pointer, so nested
 * reads chain without checks in between. The checks run in a fixed order (client download,
 * libraries, LWJGL version), and a failure returns before the patch object is created.
 * get_mmc_launch_json puts a fetch in front of build_mmc_launch_json, which works on its arguments
 * alone.
 */
#include "actions/mmc_patch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "i18n/i18n.h"
#include "utf8.h"

namespace zalveth::actions::mmc_pack {

namespace {

using Json = nlohmann::ordered_json;

// The result points into `object` and holds only while that object lives unchanged. A member whose
// value is JSON null still gives a non-null pointer.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Passes a null pointer on, so member(member(launch, "downloads"), "client") is null when either
// step finds nothing.
const Json* member(const Json* object, std::string_view key) {
  return object == nullptr ? nullptr : member(*object, key);
}

Json copy_or_null(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value == nullptr ? Json(nullptr) : *value;
}

bool is_text_containing(const Json* value, std::string_view part) {
  return value != nullptr && value->is_string() &&
         value->get_ref<const std::string&>().find(part) != std::string::npos;
}

// The launcher loads its own ASM for the loader; the game's copy would clash with it.
Json without_asm(const Json& libraries) {
  Json kept = Json::array();
  for (const Json& library : libraries) {
    // Only an object's "name" counts: a library given as bare text, or with the text only in its
    // "url", is kept.
    if (library.is_object() && is_text_containing(member(library, "name"), "org.ow2.asm")) continue;
    kept.push_back(library);
  }
  return kept;
}

Json main_jar_of(const Json& client_download, std::string_view version_id) {
  Json main_jar = Json::object();
  main_jar["downloads"] = Json::object({{"artifact", client_download}});
  main_jar["name"] = "com.mojang:minecraft:" + std::string(version_id) + ":client";
  return main_jar;
}

// The game's arguments in the launcher's one-line form, and the traits the launch JSON's kind
// asks for: old launch wrappers need texture packs, new argument lists the first thread on macOS.
struct GameArguments {
  std::string text;
  std::vector<std::string> traits;
};

GameArguments game_arguments(const Json& launch) {
  GameArguments game_arguments;
  if (is_text_containing(member(launch, "mainClass"), "launchwrapper")) {
    game_arguments.traits.push_back("texturepacks");
  }
  // Old-style arguments are taken as they stand, with no trimming.
  if (const Json* old_arguments = member(launch, "minecraftArguments");
      old_arguments != nullptr && old_arguments->is_string()) {
    game_arguments.text = old_arguments->get<std::string>();
  }
  // A non-empty array replaces the old text even when it holds no string; an empty one leaves the
  // old text and adds no trait.
  if (const Json* game = member(member(launch, "arguments"), "game");
      game != nullptr && game->is_array() && !game->empty()) {
    std::string joined;
    for (const Json& argument : *game) {
      // Entries that are not text, such as rule objects, are skipped: ["--a", {...}, "b"] joins to
      // "--a b ", and the trim below drops the last space.
      if (argument.is_string()) joined += argument.get_ref<const std::string&>() + " ";
    }
    game_arguments.text = std::string(trim_unicode_whitespace(joined));
    game_arguments.traits.push_back("FirstThreadOnMacOs");
  }
  return game_arguments;
}

}  // namespace

std::string lwjgl_major(std::string_view lwjgl_version) {
  std::size_t end = 0;
  // Moves `end` past the first code point, so a multi-byte character is not cut: "3.3.3" gives
  // "3".
  next_code_point(lwjgl_version, end);
  return std::string(lwjgl_version.substr(0, end));
}

std::string_view lwjgl_uid(std::string_view lwjgl_version) {
  return lwjgl_major(lwjgl_version) == "3" ? "org.lwjgl3" : "org.lwjgl";
}

Result<std::string> build_mmc_launch_json(std::string_view version_id, std::string_view launch_json_text,
                                          std::string_view lwjgl_version,
                                          const nlohmann::ordered_json& loader_launch_json) {
  Json launch;
  try {
    launch = Json::parse(launch_json_text);
  } catch (const Json::exception& error) {
    return std::unexpected(from_json_error(error));
  }

  // This pointer and `libraries` below refer into `launch`, which must stay unchanged while they
  // are in use.
  const Json* client = member(member(launch, "downloads"), "client");
  if (client == nullptr || !client->is_object()) {
    return std::unexpected(
        i18n::translated_error("manifest.error.no_download_for_version", {{"side", "client"}}));
  }
  Json main_jar = main_jar_of(*client, version_id);

  const Json* libraries = member(launch, "libraries");
  if (libraries == nullptr || !libraries->is_array()) {
    return std::unexpected(i18n::translated_error("manifest.error.fetching_launch_json"));
  }
  Json kept_libraries = without_asm(*libraries);
  auto [arguments, traits] = game_arguments(launch);

  // Must come before lwjgl_uid, which needs a non-empty version.
  if (lwjgl_version.empty()) {
    return std::unexpected(
        i18n::translated_error("manifest.error.no_lwjgl", {{"mc_version", std::string(version_id)}}));
  }

  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // output.
  Json patch = Json::object();
  patch["assetIndex"] = copy_or_null(launch, "assetIndex");
  patch["compatibleJavaMajors"] = Json::array({25, 21, 17, 8});
  patch["compatibleJavaName"] = "java-runtime-epsilon";
  patch["formatVersion"] = 1;
  patch["libraries"] = std::move(kept_libraries);
  patch["mainClass"] = copy_or_null(launch, "mainClass");
  patch["mainJar"] = std::move(main_jar);
  patch["minecraftArguments"] = std::move(arguments);
  patch["name"] = "Minecraft";
  patch["releaseTime"] = copy_or_null(launch, "releaseTime");
  Json requirement = Json::object();
  requirement["suggests"] = std::string(lwjgl_version);
  requirement["uid"] = lwjgl_uid(lwjgl_version);
  patch["requires"] = Json::array({std::move(requirement)});
  patch["type"] = copy_or_null(launch, "type");
  patch["uid"] = "net.minecraft";
  patch["version"] = std::string(version_id);
  if (!traits.empty()) patch["+traits"] = traits;
  // An empty array is still written; anything but an array leaves the key out.
  if (const Json* jvm = member(member(loader_launch_json, "arguments"), "jvm");
      jvm != nullptr && jvm->is_array()) {
    patch["+jvmArgs"] = *jvm;
  }

  // dump throws on text that is not valid UTF-8, which can arrive through `version_id` or
  // `lwjgl_version`, as neither went through the parser.
  try {
    return patch.dump(2);
  } catch (const Json::exception& error) {
    return std::unexpected(from_json_error(error));
  }
}

Result<std::string> get_mmc_launch_json(const net::manifest::MinecraftVersion& version,
                                        std::optional<std::uint32_t> generation,
                                        std::string_view lwjgl_version,
                                        const nlohmann::ordered_json& loader_launch_json) {
  // The profile name and the rewritten "id" that come with the text are of no use to a patch.
  auto fetched = net::manifest::fetch_launch_json(version, generation);
  if (!fetched) return std::unexpected(fetched.error());
  return build_mmc_launch_json(version.id, fetched->second, lwjgl_version, loader_launch_json);
}

}  // namespace zalveth::actions::mmc_pack
