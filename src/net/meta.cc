/*
 * Builds the metadata service's URLs and reads the JSON behind them into typed records. In every
 * URL that takes a generation, leaving it out selects the service's path without one. The plain
 * fetches decode a record or a list and at most index it. fetch_launch_json goes further: it
 * checks the loader's document, names its parent profile, redirects known intermediary libraries
 * to the project's own repository and appends the extra ones. Nothing is kept between calls, and
 * the first failing step ends a fetch with its error.
 */
#include "net/meta.h"

#include "i18n/i18n.h"
#include "net/fetch.h"
#include "net/manifest.h"
#include "net/services.h"
#include "net/url_template.h"
#include "text.h"

namespace zalveth::net::meta {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view PINDREL_INTERMEDIARY = "net.zalvethmc:pindrel-intermediary";

// "/v3/versions/" or "/v3/versions/gen<N>/".
std::string versions_path(std::optional<std::uint32_t> generation) {
  // Only an absent generation selects the plain path: 2 gives "/v3/versions/gen2/", and 0 is a
  // value like any other and gives "/v3/versions/gen0/".
  return generation ? "/v3/versions/gen" + std::to_string(*generation) + "/" : std::string("/v3/versions/");
}

// Sets `key` where it stands, or appends it.
void set_member(Json& object, std::string_view key, Json value) {
  object[std::string(key)] = std::move(value);
}

// Edits the entries in place, so their order stays. With a loader prefix P, the name P followed by
// ":1.21" becomes "net.zalvethmc:pindrel-intermediary:1.21", and "url" is set to the releases URL,
// or added where the entry had none. Entries that are no objects or have no text "name" stay
// untouched.
void rewrite_intermediary_libraries(Json& libraries) {
  const std::string releases = maven_releases_url();
  for (Json& entry : libraries) {
    if (!entry.is_object()) continue;
    auto name_it = entry.find("name");
    if (name_it == entry.end() || !name_it->is_string()) continue;
    // Both rules test the name as it came, not as an earlier rule left it.
    const std::string original = name_it->get<std::string>();
    for (const LoaderFacts& loader : LOADERS) {
      const std::string_view prefix = loader.intermediary_prefix;
      if (!original.starts_with(prefix)) continue;
      // Looked up afresh instead of through name_it: adding "url" for an earlier loader can move
      // the members of an ordered_json object, which are stored in a vector, and leave that
      // iterator dangling.
      std::string current = entry["name"].get<std::string>();
      set_member(entry, "name", replace_all(current, prefix, PINDREL_INTERMEDIARY));
      set_member(entry, "url", releases);
    }
  }
}

}  // namespace

// Any hyphen counts, wherever it stands: "0.16.9" is stable, "0.17.0-beta.1" is not.
bool LoaderVersion::is_stable() const { return version.find('-') == std::string::npos; }

std::string generations_url() { return meta_base_url() + "/v3/versions/intermediary_generations"; }

std::string intermediary_versions_url(std::optional<std::uint32_t> generation) {
  return meta_base_url() + versions_path(generation) + "intermediary";
}

std::string loader_versions_url(std::optional<std::uint32_t> generation, LoaderType type) {
  return meta_base_url() + versions_path(generation) + std::string(loader_facts(type).path_word);
}

std::string profile_libraries_url(std::optional<std::uint32_t> generation,
                                  std::string_view intermediary_version) {
  return meta_base_url() + versions_path(generation) + "libraries/" + std::string(intermediary_version);
}

std::string launch_json_url(const IntermediaryVersion& intermediary, LoaderType type,
                            const LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                            bool server) {
  // The template has four placeholders with a generation and three without. They are filled one by
  // one, so the calls below must keep the order of the path. Generation 2, game version 1.21 and
  // loader version 0.16.9 give "/v3/versions/gen2/", the loader's path word and
  // "/1.21/0.16.9/profile/json", with "server" in place of "profile" for a server.
  std::string path =
      generation ? (server ? "/v3/versions/{}/{}/{}/{}/server/json" : "/v3/versions/{}/{}/{}/{}/profile/json")
                 : (server ? "/v3/versions/{}/{}/{}/server/json" : "/v3/versions/{}/{}/{}/profile/json");
  if (generation) path = fill_first(path, "gen" + std::to_string(*generation));
  path = fill_first(path, loader_facts(type).path_word);
  path = fill_first(path, intermediary.version);
  path = fill_first(path, loader_version.version);
  return meta_base_url() + path;
}

std::vector<std::string> launch_json_urls(const IntermediaryVersion& intermediary, LoaderType type,
                                          const LoaderVersion& loader_version,
                                          std::optional<std::uint32_t> generation, bool server) {
  std::vector<std::string> urls{launch_json_url(intermediary, type, loader_version, generation, server)};
  // fetch_launch_json requests the other two URLs itself; this one serves its profile name step,
  // which is handed the same empty generation. A request added to or dropped from that function
  // has to be matched in this list.
  if (!generation) urls.push_back(generations_url());
  urls.push_back(profile_libraries_url(generation, intermediary.version));
  return urls;
}

Result<IntermediaryGenerations> fetch_intermediary_generations() {
  return get_json<IntermediaryGenerations>(generations_url());
}

Result<IntermediaryVersionMap> fetch_intermediary_versions(std::optional<std::uint32_t> generation) {
  auto list = get_json<std::vector<IntermediaryVersion>>(intermediary_versions_url(generation));
  if (!list) return std::unexpected(std::move(list.error()));
  IntermediaryVersionMap map;
  map.reserve(list->size());
  for (IntermediaryVersion& version : *list) {
    // Copied before the record is moved into the map, so both the key and the stored record hold
    // the version. With insert_or_assign a later duplicate replaces the earlier one, where emplace
    // would keep the first.
    std::string key = version.version;
    map.insert_or_assign(std::move(key), std::move(version));
  }
  return map;
}

Result<std::vector<LoaderVersion>> fetch_loader_versions_type(std::optional<std::uint32_t> generation,
                                                              LoaderType type) {
  return get_json<std::vector<LoaderVersion>>(loader_versions_url(generation, type));
}

Result<LoaderVersionMap> fetch_loader_versions(std::optional<std::uint32_t> generation) {
  LoaderVersionMap map;
  for (const LoaderFacts& loader : LOADERS) {
    auto list = fetch_loader_versions_type(generation, loader.type);
    // Returning here drops the lists already read and leaves the remaining loaders unrequested.
    if (!list) return std::unexpected(std::move(list.error()));
    map.emplace(loader.type, std::move(*list));
  }
  return map;
}

Result<std::vector<ProfileJsonLibrary>> fetch_profile_libraries(std::optional<std::uint32_t> generation,
                                                                std::string_view intermediary_version) {
  return get_json<std::vector<ProfileJsonLibrary>>(profile_libraries_url(generation, intermediary_version));
}

Result<std::pair<std::string, Json>> fetch_launch_json(const IntermediaryVersion& intermediary,
                                                       LoaderType type, const LoaderVersion& loader_version,
                                                       std::optional<std::uint32_t> generation, bool server) {
  auto document = get_json<Json>(launch_json_url(intermediary, type, loader_version, generation, server));
  if (!document) return std::unexpected(std::move(document.error()));
  // A reference into document, so the edits below land in the value that is moved out at the end.
  Json& root = *document;
  auto id_it = root.is_object() ? root.find("id") : root.end();
  // The object test comes first so that id_it is not read for any other kind of answer; [] and
  // {"id": 5} both end here.
  if (!root.is_object() || id_it == root.end() || !id_it->is_string()) {
    return std::unexpected(i18n::translated_error("meta.error.launch_json_no_id"));
  }
  // Copied out before anything is added to root, since appending a member can invalidate id_it.
  std::string id = id_it->get<std::string>();

  auto name = manifest::vanilla_profile_name(intermediary.version, generation);
  if (!name) return std::unexpected(std::move(name.error()));
  set_member(root, "inheritsFrom", *name);

  // Requested before "libraries" is looked at, so a failure here fails the whole call even when
  // there is no array to extend.
  auto extra = fetch_profile_libraries(generation, intermediary.version);
  if (!extra) return std::unexpected(std::move(extra.error()));

  // A document without the member is returned with a null one; null is no array, so the extra
  // libraries are not added to it.
  if (!root.contains("libraries")) root["libraries"] = nullptr;
  Json& libraries = root["libraries"];
  // Anything but an array is left as the service sent it; there is nowhere to add to.
  if (libraries.is_array()) {
    // Runs before the extra libraries are appended, so those keep the name and URL the service
    // listed.
    rewrite_intermediary_libraries(libraries);
    for (ProfileJsonLibrary& library : *extra) {
      Json entry = Json::object();
      entry["name"] = std::move(library.name);
      entry["url"] = std::move(library.url);
      libraries.push_back(std::move(entry));
    }
  }
  return std::pair{std::move(id), std::move(*document)};
}

}  // namespace zalveth::net::meta
