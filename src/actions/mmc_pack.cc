#include "actions/mmc_pack.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "actions/files.h"
#include "actions/mmc_patch.h"
#include "text.h"
#include "utf8.h"
#include "actions/writer.h"
#include "assets.h"
#include "i18n/i18n.h"
#include "net/maven.h"
#include "net/requests.h"
#include "net/services.h"
#include "platform/clipboard.h"

namespace zalveth::actions::mmc_pack {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using net::meta::LoaderType;

// Libraries the official game library server hosts are known to the launcher already; any other
// LWJGL location needs a patch of its own so that the launcher looks it up.
constexpr std::string_view OFFICIAL_LIBRARY_ORIGIN = "https://libraries.minecraft.net";
constexpr std::string_view KUVET_UID = "net.zalvethmc.kuvet";

// Each placeholder is filled over the result of the one before, so a value that holds a later
// placeholder is filled too.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string filled(text);
  for (const auto& [placeholder, value] : values) filled = replace_all(std::move(filled), placeholder, value);
  return filled;
}

InstallerError translated(std::string_view key, std::initializer_list<i18n::Arg> values = {}) {
  return from_message(i18n::translate(key, values));
}

// One library upgrade as the launcher sees it: a component named after the coordinate's group and
// artifact.
struct LibraryComponent {
  std::string name;  // the whole coordinate
  std::string url;
  std::string uid;
  std::string artifact;
  std::string version;
};

Result<LibraryComponent> library_component(const net::meta::ProfileJsonLibrary& library) {
  const std::string& name = library.name;
  std::size_t first = name.find(':');
  std::size_t last = name.rfind(':');
  if (first == std::string::npos || first == last) {
    return std::unexpected(from_message("The library upgrade \"" + name +
                                        "\" is not a Maven coordinate of the form group:artifact:version"));
  }
  return LibraryComponent{name, library.url, replace_all(name.substr(0, last), ":", "."),
                          name.substr(first + 1, last - first - 1), name.substr(last + 1)};
}

// A text as a JSON string, quotes included. The values come from the service: a '"' in one must
// not end the string early and leave a patch the launcher cannot read.
std::string json_string(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The launcher reads these patches as JSON; their layout is the one the launcher's own patches
// have, with the values written by the JSON library.
std::string library_patch(const LibraryComponent& library) {
  return R"({"formatVersion": 1, "libraries": [{"name": )" + json_string(library.name) + R"(,"url": )" +
         json_string(library.url) + R"(}], "name": )" + json_string(library.artifact) +
         R"(, "type": "release", "uid": )" + json_string(library.uid) + R"(, "version": )" +
         json_string(library.version) + "}";
}

Result<std::string> dump(const Json& value, int indent = -1) {
  try {
    return value.dump(indent);
  } catch (const Json::exception& error) {
    return std::unexpected(from_json_error(error));
  }
}

// The instance name holds the game version's id, which comes from the version manifest; it must
// not lead the output anywhere but into the chosen directory.
Result<void> check_instance_name(const std::string& name) {
  if (name.find('/') == std::string::npos && name.find('\0') == std::string::npos) return {};
  std::string quoted = Json(name).dump(-1, ' ', false, Json::error_handler_t::replace);
  return std::unexpected(from_message("The instance name " + quoted + " cannot be used as a file name"));
}

Result<fs::path> prepare_directory(const fs::path& dir) {
  std::error_code error;
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) {
    fs::create_directories(dir, error);
    if (error) return std::unexpected(from_io_error(error));
  }
  fs::path canonical = fs::canonical(dir, error);
  if (error) return std::unexpected(from_io_error(error));
  return canonical;
}

// The pack while it is being built, with the writer that fills it: removed unless it was put in
// place.
struct TemporaryOutput {
  fs::path path;
  std::unique_ptr<Writer> writer;
  bool placed = false;

  Result<void> place(const fs::path& output, bool replace) {
    // A directory of the instance's name that appeared meanwhile is another run's instance.
    int flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, output.c_str(), flags) != 0) {
      if (errno == EEXIST || errno == ENOTEMPTY)
        return std::unexpected(translated("mmc.error.instance_already_exists"));
      return std::unexpected(from_io_errno(errno));
    }
    placed = true;
    return {};
  }

  ~TemporaryOutput() {
    if (placed || path.empty()) return;
    if (writer) writer->abandon();
    writer.reset();
    remove_quietly(path);
  }
};

}  // namespace

Result<void> install(const fs::path& dir, const net::manifest::MinecraftVersion& version,
                     const net::meta::IntermediaryVersion& intermediary, LoaderType loader_type,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool generate_zip, bool copy_profile_path, const ProgressSender& progress) {
  const std::string loader(net::meta::display_name(loader_type));
  report(progress, 0.1f, "mmc.info.starting_installation",
         {{"version", version.id},
          {"loader", loader},
          {"loader_version", loader_version.version},
          {"destination", path_text(dir)}});
  auto canonical_dir = prepare_directory(dir);
  if (!canonical_dir) return std::unexpected(canonical_dir.error());
  // Every answer the steps need is asked for now; each step below takes its own in turn.
  net::Requests requests;
  requests.start(net::manifest::launch_json_urls(version, generation));
  requests.start(net::meta::launch_json_urls(intermediary, loader_type, loader_version, generation, false));
  requests.start({net::meta::profile_libraries_url(generation, version.id), net::maven::latest_version_url("kuvet")});

  report(progress, 0.2f, "mmc.info.fetching_version_information");
  const std::string version_suffix = ":" + intermediary.version;
  if (!intermediary.maven.ends_with(version_suffix)) {
    return std::unexpected(translated("mmc.error.failed_to_retrieve_intermediary_coordinates"));
  }
  const std::string intermediary_coordinates =
      intermediary.maven.substr(0, intermediary.maven.size() - version_suffix.size());

  auto lwjgl = net::manifest::find_lwjgl_url_version(version);
  if (!lwjgl) return std::unexpected(lwjgl.error());
  const auto& [lwjgl_url, lwjgl_version] = *lwjgl;
  std::uint32_t resolved_generation = 0;
  if (generation) {
    resolved_generation = *generation;
  } else {
    auto generations = net::meta::fetch_intermediary_generations();
    if (!generations) return std::unexpected(generations.error());
    resolved_generation = generations->stable_intermediary_generation;
  }

  report(progress, 0.4f, "mmc.info.transforming_templates");
  if (lwjgl_version.empty()) {
    return std::unexpected(translated("manifest.error.no_lwjgl", {{"mc_version", version.id}}));
  }
  // The first character, which may take several bytes.
  std::size_t first_length = 0;
  next_code_point(lwjgl_version, first_length);
  const std::string lwjgl_major = lwjgl_version.substr(0, first_length);
  const std::string lwjgl_uid = lwjgl_major == "3" ? "org.lwjgl3" : "org.lwjgl";
  const std::string loader_name = loader + " Loader";
  const std::string loader_uid =
      loader_type == LoaderType::Fabric ? "net.fabricmc.fabric-loader" : "org.quiltmc.quilt-loader";
  Json pack;
  try {
    pack = Json::parse(fill(assets::MMC_PACK_TEMPLATE, {{"${mc_version}", version.id},
                                                        {"${intermediary_ver}", intermediary.version},
                                                        {"${loader_version}", loader_version.version},
                                                        {"${loader_name}", loader_name},
                                                        {"${loader_uid}", loader_uid},
                                                        {"${lwjgl_version}", lwjgl_version},
                                                        {"${lwjgl_major_ver}", lwjgl_major},
                                                        {"${lwjgl_uid}", lwjgl_uid}}));
  } catch (const Json::exception& error) {
    return std::unexpected(from_json_error(error));
  }
  // A value can close its string and still leave valid JSON behind, with "components" replaced by
  // something the components cannot be appended to.
  if (!pack.is_object() || !pack.contains("components") || !pack["components"].is_array()) {
    return std::unexpected(from_json_error("The filled instance pack template has no \"components\" array"));
  }
  // The releases URL is part of the template's fixed text; it is put in before any placeholder.
  const std::string intermediary_patch = fill(replace_all(std::string(assets::INTERMEDIARY_PATCH_TEMPLATE),
                                                          "@maven_releases_url@", net::maven_releases_url()),
                                              {{"${mc_version}", version.id},
                                               {"${intermediary_ver}", intermediary.version},
                                               {"${intermediary_maven}", intermediary_coordinates}});

  auto loader_json =
      net::meta::fetch_launch_json(intermediary, loader_type, loader_version, generation, false);
  if (!loader_json) return std::unexpected(loader_json.error());
  auto game_patch = get_mmc_launch_json(version, generation, lwjgl_version, loader_json->second);
  if (!game_patch) return std::unexpected(game_patch.error());

  const std::string instance_name =
      "Zalveth Gen" + std::to_string(resolved_generation) + " " + loader + " " + version.id;
  if (auto checked = check_instance_name(instance_name); !checked) return checked;
  const fs::path output = *canonical_dir / (generate_zip ? instance_name + ".zip" : instance_name);
  // The pack is built under a temporary name beside its place and renamed into it once complete:
  // a failure leaves no half-written instance, which would block every later run as "already
  // exists", and no empty zip file.
  TemporaryOutput building;
  if (generate_zip) {
    building.path = temporary_sibling_name(output);
  } else {
    std::error_code error;
    // A failed existence test counts as absence; creating the directory then shows the real obstacle.
    if (fs::exists(output, error)) return std::unexpected(translated("mmc.error.instance_already_exists"));
    auto created = create_temporary_sibling_directory(output);
    if (!created) return std::unexpected(created.error());
    building.path = std::move(*created);
  }

  report(progress, 0.5f, "mmc.info.fetching_library_information");
  auto kuvet = net::maven::get_latest_version("kuvet");
  if (!kuvet) return std::unexpected(kuvet.error());
  auto upgrades = net::meta::fetch_profile_libraries(generation, version.id);
  if (!upgrades) return std::unexpected(upgrades.error());
  std::vector<LibraryComponent> libraries;
  for (const auto& upgrade : *upgrades) {
    auto library = library_component(upgrade);
    if (!library) return std::unexpected(library.error());
    libraries.push_back(std::move(*library));
  }

  report(progress, 0.6f, "mmc.info.found_library_upgrades",
         {{"num_libraries", std::to_string(libraries.size())}});

  report(progress, 0.65f,
         generate_zip ? "mmc.info.generating_instance_zip" : "mmc.info.generating_output_files");
  // Released on every way out of here, so that a zip is finished before the caller sees the end.
  std::unique_ptr<Writer>& writer = building.writer;
  if (generate_zip) {
    auto zip = ZipArchiveWriter::open(building.path);
    if (!zip) return std::unexpected(zip.error());
    writer = std::move(*zip);
  } else {
    writer = std::make_unique<DirectoryWriter>(building.path);
  }

  auto write = [&](std::string_view name, std::string_view bytes) { return writer->write_file(name, bytes); };
  if (auto r = write("instance.cfg", replace_all(std::string(assets::INSTANCE_CFG_TEMPLATE),
                                                 "${profile_name}", instance_name));
      !r) {
    return r;
  }
  if (auto r = write("zalveth.png", assets::ICON_PNG); !r) return r;
  if (auto r = writer->create_dir("patches"); !r) return r;
  if (auto r = write("patches/net.fabricmc.intermediary.json", intermediary_patch); !r) return r;
  if (auto r = write("patches/net.minecraft.json", *game_patch); !r) return r;

  report(progress, 0.75f, "mmc.info.adding_library_components");
  Json& components = pack["components"];
  for (const auto& library : libraries) {
    if (auto r = write("patches/" + library.uid + ".json", library_patch(library)); !r) return r;
    components.push_back(
        {{"cachedName", library.artifact}, {"cachedVersion", library.version}, {"uid", library.uid}});
  }

  if (!lwjgl_url.starts_with(OFFICIAL_LIBRARY_ORIGIN)) {
    Json lwjgl_patch = {{"formatVersion", 1},
                        {"name", "LWJGL " + lwjgl_major},
                        {"type", "release"},
                        {"uid", lwjgl_uid},
                        {"version", lwjgl_version}};
    auto text = dump(lwjgl_patch);
    if (!text) return std::unexpected(text.error());
    if (auto r = write("patches/" + lwjgl_uid + ".json", *text); !r) return r;
  }

  const std::string& kuvet_version = kuvet->version;
  Json kuvet_patch = {{"formatVersion", 1},
                      {"name", "Kuvet"},
                      {"type", "release"},
                      {"uid", KUVET_UID},
                      {"version", kuvet_version},
                      {"+agents", Json::array({{{"name", "net.zalvethmc:kuvet:" + kuvet_version},
                                                {"url", net::maven_base_url() + "/releases/"}}})}};
  auto kuvet_text = dump(kuvet_patch);
  if (!kuvet_text) return std::unexpected(kuvet_text.error());
  if (auto r = write("patches/" + std::string(KUVET_UID) + ".json", *kuvet_text); !r) return r;
  components.push_back({{"cachedName", "Kuvet"}, {"cachedVersion", kuvet_version}, {"uid", KUVET_UID}});

  auto pack_text = dump(pack, 2);
  if (!pack_text) return std::unexpected(pack_text.error());
  if (auto r = write("mmc-pack.json", *pack_text); !r) return r;
  if (auto r = writer->finish(); !r) return r;
  if (auto placed = building.place(output, generate_zip); !placed) return placed;

  if (copy_profile_path && !platform::copy_to_clipboard(path_text(output))) {
    return std::unexpected(translated("mmc.error.failed_to_copy_path"));
  }

  report(progress, 1.0f, "mmc.info.done");
  writer.reset();
  return {};
}

}  // namespace zalveth::actions::mmc_pack
