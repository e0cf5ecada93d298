/*
 * Builds the addresses of the version manifests, fetches them and the documents they lead to, and
 * picks out or rewrites parts of those. A MinecraftVersion carries the URLs for the later calls:
 * url leads to the launch JSON, details to the downloads. Without a generation, a profile name
 * costs one more request for the latest. The functions keep no state of their own between calls
 * and hand failures back in the Result.
 */
#include "net/manifest.h"

#include "i18n/i18n.h"
#include "net/charset.h"
#include "net/client.h"
#include "net/fetch.h"
#include "net/meta.h"
#include "net/requests.h"
#include "net/services.h"
#include "net/url_template.h"

namespace zalveth::net::manifest {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

bool MinecraftVersion::is_historical() const {
  return type != "release" && type != "snapshot" && type != "pending";
}

std::string_view to_string(DownloadSide side) { return side == DownloadSide::Client ? "client" : "server"; }

std::string versions_url(std::optional<std::uint32_t> generation) {
  if (!generation) return manifest_base_url() + "/mc-versions/version_manifest.json";
  // Generation 2 gives the path /mc-versions/gen2/version_manifest.json.
  return manifest_base_url() +
         fill_first("/mc-versions/{}/version_manifest.json", "gen" + std::to_string(*generation));
}

// Without a generation, fetch_launch_json also looks up the latest one for the profile name, hence
// the second URL; the two functions must change together.
std::vector<std::string> launch_json_urls(const MinecraftVersion& version,
                                          std::optional<std::uint32_t> generation) {
  std::vector<std::string> urls{version.url};
  if (!generation) urls.push_back(meta::generations_url());
  return urls;
}

Result<VersionManifest> fetch_versions(std::optional<std::uint32_t> generation) {
  return get_json<VersionManifest>(versions_url(generation));
}

Result<std::string> vanilla_profile_name(std::string_view name, std::optional<std::uint32_t> generation) {
  std::uint32_t n = 0;
  if (generation) {
    // A given generation needs no request: "1.21" with 2 gives "1.21-gen2".
    n = *generation;
  } else {
    auto generations = meta::fetch_intermediary_generations();
    if (!generations) return std::unexpected(std::move(generations.error()));
    n = generations->latest_intermediary_generation;
  }
  return std::string(name) + "-gen" + std::to_string(n);
}

Result<std::pair<std::string, std::string>> fetch_launch_json(const MinecraftVersion& version,
                                                              std::optional<std::uint32_t> generation) {
  // Uses fetch() instead of get_json because the content type and the separate message for a Body
  // failure need the raw response.
  auto response = fetch(version.url);
  if (!response) {
    if (response.error().kind == HttpErrorKind::Body) {
      return std::unexpected(i18n::translated_error("manifest.error.failed_to_deserialize",
                                                    {{"error", response.error().summary()}}));
    }
    return std::unexpected(from_request_error(response.error()));
  }
  std::string text = decode_body_text(response->body, response->content_type);
  auto parsed = decode_json<Json>(text);
  if (!parsed) return std::unexpected(from_message(parsed.error() + ": " + quoted_body(text)));
  Json& root = *parsed;
  // Without this check the assignment to "id" below would throw on an array or a string, outside
  // the try block, and would turn a null document into an object.
  if (!root.is_object())
    return std::unexpected(i18n::translated_error("manifest.error.fetching_launch_json"));

  // Comes after the document checks, so a bad body costs no generation request.
  auto name = vanilla_profile_name(version.id, generation);
  if (!name) return std::unexpected(std::move(name.error()));
  // An existing "id" keeps its place in the ordered document; a missing one is appended.
  root["id"] = *name;
  // dump() throws when a string holds invalid UTF-8; that becomes an error value here.
  try {
    return std::pair{std::move(*name), root.dump()};
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(from_json_error(e));
  }
}

Result<VersionDetails> fetch_version_details(const MinecraftVersion& version) {
  return get_json<VersionDetails>(version.details);
}

Result<VersionDownload> fetch_version_download(const MinecraftVersion& version, DownloadSide side) {
  auto details = fetch_version_details(version);
  if (!details) return std::unexpected(std::move(details.error()));
  // Refers into details, so the entry can be moved out below; only the requested side has to be
  // present.
  std::optional<VersionDownload>& entry =
      side == DownloadSide::Client ? details->downloads.client : details->downloads.server;
  if (!entry) {
    return std::unexpected(from_message(
        i18n::translate("manifest.error.no_download_for_version", {{"side", std::string(to_string(side))}})));
  }
  return std::move(*entry);
}

Result<std::pair<std::string, std::string>> find_lwjgl_url_version(const MinecraftVersion& version) {
  auto document = get_json<Json>(version.url);
  if (!document) return std::unexpected(std::move(document.error()));
  const Json& root = *document;
  if (root.is_object()) {
    auto libraries = root.find("libraries");
    if (libraries != root.end() && libraries->is_array()) {
      for (const Json& entry : *libraries) {
        // Entries of an unexpected shape are skipped, so one odd library does not hide a usable
        // one after it.
        if (!entry.is_object()) continue;
        auto name = entry.find("name");
        if (name == entry.end() || !name->is_string()) continue;
        // group:artifact:version[:classifier]
        const std::string& coordinate = name->get_ref<const std::string&>();
        std::size_t first = coordinate.find(':');
        if (first == std::string::npos) continue;
        std::size_t second = coordinate.find(':', first + 1);
        if (second == std::string::npos) continue;  // no version piece: nothing to report
        // The whole artifact piece must match, so "lwjgl-glfw" is passed over.
        if (std::string_view(coordinate).substr(first + 1, second - first - 1) != "lwjgl") continue;
        std::size_t third = coordinate.find(':', second + 1);
        // "org.lwjgl:lwjgl:3.3.3:natives-linux" has colons at 9, 15 and 21, so the version is the
        // 21 - 15 - 1 = 5 characters from 16. Without a classifier, npos takes the rest.
        std::string lwjgl_version =
            coordinate.substr(second + 1, third == std::string::npos ? third : third - second - 1);
        std::string url;
        auto artifact = entry.find("artifact");
        if (artifact != entry.end() && artifact->is_object()) {
          auto artifact_url = artifact->find("url");
          if (artifact_url != artifact->end() && artifact_url->is_string())
            url = artifact_url->get<std::string>();
        }
        return std::pair{std::move(url), std::move(lwjgl_version)};
      }
    }
  }
  // Also reached when the document is no object or has no "libraries" array.
  return std::unexpected(i18n::translated_error("manifest.error.no_lwjgl", {{"mc_version", version.id}}));
}

}  // namespace zalveth::net::manifest
