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
#include "actions/profiles.h"
#include "actions/writer.h"
#include "assets.h"
#include "i18n/i18n.h"
#include "net/maven.h"
#include "net/requests.h"
#include "net/services.h"
#include "platform/clipboard.h"
#include "text.h"
#include "utf8.h"

namespace zalveth::actions::mmc_pack {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using net::meta::LoaderType;

// Libraries the official game library server hosts are known to the launcher already; any other
// LWJGL location needs a patch of its own so that the launcher looks it up.
constexpr std::string_view OFFICIAL_LIBRARY_ORIGIN = "https://libraries.minecraft.net";
constexpr std::string_view KUVET_UID = "net.zalvethmc.kuvet";

// The templates are the launcher's own files with a few values put in, so plain text replacement
// is all they need, one placeholder after the other over the result of the one before. A value
// that holds a later placeholder is therefore filled too, as it always has been, so that the same
// inputs keep giving the same instance.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string filled(text);
  for (const auto& [placeholder, value] : values) filled = replace_all(filled, placeholder, value);
  return filled;
}

// Every GET of the installation, started now; each step below takes its own answer in turn.
void start_requests(net::Requests& requests, const net::manifest::MinecraftVersion& version,
                    const net::meta::IntermediaryVersion& intermediary, LoaderType loader_type,
                    const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation) {
  requests.start(net::manifest::launch_json_urls(version, generation));
  requests.start(net::meta::launch_json_urls(intermediary, loader_type, loader_version, generation, false));
  requests.start(
      {net::meta::profile_libraries_url(generation, version.id), net::maven::latest_version_url("kuvet")});
}

// The intermediary's coordinate without its version: the group and artifact the patch names.
Result<std::string> intermediary_coordinates(const net::meta::IntermediaryVersion& intermediary) {
  const std::string version_suffix = ":" + intermediary.version;
  if (!intermediary.maven.ends_with(version_suffix)) {
    return std::unexpected(i18n::translated_error("mmc.error.failed_to_retrieve_intermediary_coordinates"));
  }
  return intermediary.maven.substr(0, intermediary.maven.size() - version_suffix.size());
}

// The two templates filled in: the pack, parsed so that components can be added, and the
// intermediary patch, written as filled.
struct FilledTemplates {
  Json pack;
  std::string intermediary_patch;
};

struct TemplateValues {
  const net::manifest::MinecraftVersion& version;
  const net::meta::IntermediaryVersion& intermediary;
  LoaderType loader_type;
  const net::meta::LoaderVersion& loader_version;
  std::string_view intermediary_coordinates;
  std::string_view lwjgl_version;
};

Result<Json> fill_pack_template(const TemplateValues& values) {
  const std::string loader_name =
      std::string(net::meta::loader_facts(values.loader_type).display_name) + " Loader";
  Json pack;
  try {
    pack = Json::parse(fill(assets::MMC_PACK_TEMPLATE,
                            {{"${mc_version}", values.version.id},
                             {"${intermediary_ver}", values.intermediary.version},
                             {"${loader_version}", values.loader_version.version},
                             {"${loader_name}", loader_name},
                             {"${loader_uid}", net::meta::loader_facts(values.loader_type).component_uid},
                             {"${lwjgl_version}", values.lwjgl_version},
                             {"${lwjgl_major_ver}", lwjgl_major(values.lwjgl_version)},
                             {"${lwjgl_uid}", lwjgl_uid(values.lwjgl_version)}}));
  } catch (const Json::exception& error) {
    return std::unexpected(from_json_error(error));
  }
  // A value can close its string and still leave valid JSON behind, with "components" replaced by
  // something the components cannot be appended to.
  if (!pack.is_object() || !pack.contains("components") || !pack["components"].is_array()) {
    return std::unexpected(from_json_error("The filled instance pack template has no \"components\" array"));
  }
  return pack;
}

Result<FilledTemplates> fill_templates(const TemplateValues& values) {
  if (values.lwjgl_version.empty()) {
    return std::unexpected(
        i18n::translated_error("manifest.error.no_lwjgl", {{"mc_version", values.version.id}}));
  }
  Result<Json> pack = fill_pack_template(values);
  if (!pack) return std::unexpected(pack.error());
  // The releases URL is a setting, known only when the program runs, but fixed text of the
  // template all the same: it goes in before the placeholders, so that none in it is filled.
  const std::string intermediary_template =
      replace_all(assets::INTERMEDIARY_PATCH_TEMPLATE, "@maven_releases_url@", net::maven_releases_url());
  return FilledTemplates{
      .pack = std::move(*pack),
      .intermediary_patch =
          fill(intermediary_template, {{"${mc_version}", values.version.id},
                                       {"${intermediary_ver}", values.intermediary.version},
                                       {"${intermediary_maven}", values.intermediary_coordinates}}),
  };
}

// The game component patch, from the loader's client profile and the game's launch JSON.
Result<std::string> fetch_game_patch(const TemplateValues& values, std::optional<std::uint32_t> generation) {
  auto loader_json = net::meta::fetch_launch_json(values.intermediary, values.loader_type,
                                                  values.loader_version, generation, false);
  if (!loader_json) return std::unexpected(loader_json.error());
  return get_mmc_launch_json(values.version, generation, values.lwjgl_version, loader_json->second);
}

// The instance name holds the game version's id, which comes from the version manifest; it must
// not lead the output anywhere but into the chosen directory.
Result<fs::path> output_path(const fs::path& canonical_dir, const std::string& instance_name,
                             bool generate_zip) {
  if (instance_name.find('/') != std::string::npos || instance_name.find('\0') != std::string::npos) {
    return std::unexpected(from_message("The instance name " + json_string_literal(instance_name) +
                                        " cannot be used as a file name"));
  }
  return canonical_dir / (generate_zip ? instance_name + ".zip" : instance_name);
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

// What the instance adds to the game: the Kuvet agent and the service's library upgrades.
struct Additions {
  std::string kuvet_version;
  std::vector<LibraryComponent> libraries;
};

Result<Additions> fetch_additions(std::optional<std::uint32_t> generation, std::string_view version_id) {
  auto kuvet = net::maven::get_latest_version("kuvet");
  if (!kuvet) return std::unexpected(kuvet.error());
  auto upgrades = net::meta::fetch_profile_libraries(generation, version_id);
  if (!upgrades) return std::unexpected(upgrades.error());
  Additions additions{.kuvet_version = std::move(kuvet->version), .libraries = {}};
  for (const auto& upgrade : *upgrades) {
    auto library = library_component(upgrade);
    if (!library) return std::unexpected(library.error());
    additions.libraries.push_back(std::move(*library));
  }
  return additions;
}

// The launcher reads these patches as JSON; their layout is the one the launcher's own patches
// have. The values come from the service and go in as JSON string literals, so that a '"' in one
// cannot end a string early and leave a patch the launcher cannot read.
std::string library_patch(const LibraryComponent& library) {
  return R"({"formatVersion": 1, "libraries": [{"name": )" + json_string_literal(library.name) +
         R"(,"url": )" + json_string_literal(library.url) + R"(}], "name": )" +
         json_string_literal(library.artifact) + R"(, "type": "release", "uid": )" +
         json_string_literal(library.uid) + R"(, "version": )" + json_string_literal(library.version) + "}";
}

Json lwjgl_patch(std::string_view lwjgl_version) {
  return {{"formatVersion", 1},
          {"name", "LWJGL " + lwjgl_major(lwjgl_version)},
          {"type", "release"},
          {"uid", lwjgl_uid(lwjgl_version)},
          {"version", lwjgl_version}};
}

Json kuvet_patch(const std::string& kuvet_version) {
  return {{"formatVersion", 1},
          {"name", "Kuvet"},
          {"type", "release"},
          {"uid", KUVET_UID},
          {"version", kuvet_version},
          {"+agents", Json::array({{{"name", "net.zalvethmc:kuvet:" + kuvet_version},
                                    {"url", net::maven_base_url() + "/releases/"}}})}};
}

Result<std::string> dump(const Json& value, int indent = -1) {
  try {
    return value.dump(indent);
  } catch (const Json::exception& error) {
    return std::unexpected(from_json_error(error));
  }
}

// Every file of the pack, built before the first is written.
struct PackFiles {
  std::string instance_cfg;
  std::string intermediary_patch;
  std::string game_patch;
  std::vector<std::pair<std::string, std::string>> component_patches;  // name and text, in order
  std::string pack;
};

struct PackContent {
  const std::string& instance_name;
  FilledTemplates& templates;
  std::string& game_patch;
  const Additions& additions;
  std::string_view lwjgl_url;
  std::string_view lwjgl_version;
};

Result<PackFiles> build_pack_files(PackContent content) {
  PackFiles files{
      .instance_cfg = replace_all(assets::INSTANCE_CFG_TEMPLATE, "${profile_name}", content.instance_name),
      .intermediary_patch = std::move(content.templates.intermediary_patch),
      .game_patch = std::move(content.game_patch),
      .component_patches = {},
      .pack = {},
  };
  Json& components = content.templates.pack["components"];
  for (const LibraryComponent& library : content.additions.libraries) {
    files.component_patches.emplace_back("patches/" + library.uid + ".json", library_patch(library));
    components.push_back(
        {{"cachedName", library.artifact}, {"cachedVersion", library.version}, {"uid", library.uid}});
  }
  if (!content.lwjgl_url.starts_with(OFFICIAL_LIBRARY_ORIGIN)) {
    auto text = dump(lwjgl_patch(content.lwjgl_version));
    if (!text) return std::unexpected(text.error());
    files.component_patches.emplace_back("patches/" + std::string(lwjgl_uid(content.lwjgl_version)) + ".json",
                                         std::move(*text));
  }
  const std::string& kuvet_version = content.additions.kuvet_version;
  auto kuvet_text = dump(kuvet_patch(kuvet_version));
  if (!kuvet_text) return std::unexpected(kuvet_text.error());
  files.component_patches.emplace_back("patches/" + std::string(KUVET_UID) + ".json", std::move(*kuvet_text));
  components.push_back({{"cachedName", "Kuvet"}, {"cachedVersion", kuvet_version}, {"uid", KUVET_UID}});
  auto pack_text = dump(content.templates.pack, 2);
  if (!pack_text) return std::unexpected(pack_text.error());
  files.pack = std::move(*pack_text);
  return files;
}

Result<void> write_pack(Writer& writer, const PackFiles& files, const ProgressSender& progress) {
  if (auto r = writer.write_file("instance.cfg", files.instance_cfg); !r) return r;
  if (auto r = writer.write_file("zalveth.png", assets::ICON_PNG); !r) return r;
  if (auto r = writer.create_dir("patches"); !r) return r;
  if (auto r = writer.write_file("patches/net.fabricmc.intermediary.json", files.intermediary_patch); !r)
    return r;
  if (auto r = writer.write_file("patches/net.minecraft.json", files.game_patch); !r) return r;
  report(progress, 0.75f, "mmc.info.adding_library_components");
  for (const auto& [name, text] : files.component_patches) {
    if (auto r = writer.write_file(name, text); !r) return r;
  }
  return writer.write_file("mmc-pack.json", files.pack);
}

// The pack is built under a temporary name beside its place and renamed into it once complete:
// a failure leaves no half-written instance, which would block every later run as "already
// exists", and no empty zip file. Until it is put in place, the object removes it when it goes.
struct TemporaryOutput {
  fs::path path;
  std::unique_ptr<Writer> writer;
  bool placed = false;

  TemporaryOutput() = default;
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // A zip is only named here: the writer makes the file.
  Result<void> reserve(const fs::path& output, bool generate_zip) {
    if (generate_zip) {
      path = temporary_sibling_name(output);
      return {};
    }
    std::error_code error;
    // A failed existence test counts as absence; creating the directory then shows the real obstacle.
    if (fs::exists(output, error))
      return std::unexpected(i18n::translated_error("mmc.error.instance_already_exists"));
    auto created = create_temporary_sibling_directory(output);
    if (!created) return std::unexpected(created.error());
    path = std::move(*created);
    return {};
  }

  Result<void> open_writer(bool generate_zip) {
    if (!generate_zip) {
      writer = std::make_unique<DirectoryWriter>(path);
      return {};
    }
    auto zip = ZipArchiveWriter::open(path);
    if (!zip) return std::unexpected(zip.error());
    writer = std::move(*zip);
    return {};
  }

  Result<void> place(const fs::path& output, bool replace) {
    // A directory of the instance's name that appeared meanwhile is another run's instance.
    int flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, output.c_str(), flags) != 0) {
      if (errno == EEXIST || errno == ENOTEMPTY)
        return std::unexpected(i18n::translated_error("mmc.error.instance_already_exists"));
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
  report(progress, 0.1f, "mmc.info.starting_installation",
         {{"version", version.id},
          {"loader", std::string(net::meta::loader_facts(loader_type).display_name)},
          {"loader_version", loader_version.version},
          {"destination", path_text(dir)}});
  auto canonical_dir = create_canonical_directory(dir);
  if (!canonical_dir) return std::unexpected(canonical_dir.error());
  net::Requests requests;
  start_requests(requests, version, intermediary, loader_type, loader_version, generation);

  report(progress, 0.2f, "mmc.info.fetching_version_information");
  auto coordinates = intermediary_coordinates(intermediary);
  if (!coordinates) return std::unexpected(coordinates.error());
  auto lwjgl = net::manifest::find_lwjgl_url_version(version);
  if (!lwjgl) return std::unexpected(lwjgl.error());
  const auto& [lwjgl_url, lwjgl_version] = *lwjgl;
  auto resolved_generation = client::profile_generation(generation);
  if (!resolved_generation) return std::unexpected(resolved_generation.error());

  report(progress, 0.4f, "mmc.info.transforming_templates");
  const TemplateValues values{version,        intermediary, loader_type,
                              loader_version, *coordinates, lwjgl_version};
  auto templates = fill_templates(values);
  if (!templates) return std::unexpected(templates.error());
  auto game_patch = fetch_game_patch(values, generation);
  if (!game_patch) return std::unexpected(game_patch.error());
  const std::string instance_name = client::profile_name(*resolved_generation, loader_type, version.id);
  auto output = output_path(*canonical_dir, instance_name, generate_zip);
  if (!output) return std::unexpected(output.error());
  TemporaryOutput building;
  if (auto reserved = building.reserve(*output, generate_zip); !reserved) return reserved;

  report(progress, 0.5f, "mmc.info.fetching_library_information");
  auto additions = fetch_additions(generation, version.id);
  if (!additions) return std::unexpected(additions.error());
  report(progress, 0.6f, "mmc.info.found_library_upgrades",
         {{"num_libraries", std::to_string(additions->libraries.size())}});

  report(progress, 0.65f,
         generate_zip ? "mmc.info.generating_instance_zip" : "mmc.info.generating_output_files");
  auto files =
      build_pack_files({instance_name, *templates, *game_patch, *additions, lwjgl_url, lwjgl_version});
  if (!files) return std::unexpected(files.error());
  // The writer goes on every way out of here, so that a zip is finished before the caller sees the end.
  if (auto opened = building.open_writer(generate_zip); !opened) return opened;
  if (auto written = write_pack(*building.writer, *files, progress); !written) return written;
  if (auto finished = building.writer->finish(); !finished) return finished;
  if (auto placed = building.place(*output, generate_zip); !placed) return placed;
  if (copy_profile_path && !platform::copy_to_clipboard(path_text(*output))) {
    return std::unexpected(i18n::translated_error("mmc.error.failed_to_copy_path"));
  }

  report(progress, 1.0f, "mmc.info.done");
  building.writer.reset();
  return {};
}

}  // namespace zalveth::actions::mmc_pack
