/*
 * Builds two addresses for the latest release of an artifact and requests them: one answer is
 * decoded as a version record, the other is saved as a file.
 */
#include "net/maven.h"

#include "net/client.h"
#include "net/fetch.h"
#include "net/services.h"

namespace zalveth::net::maven {

std::string latest_version_url(std::string_view artifact) {
  return maven_base_url() + "/api/maven/latest/version/releases/net/zalvethmc/" + std::string(artifact);
}

std::string latest_release_url(std::string_view artifact) {
  return maven_base_url() + "/api/maven/latest/file/releases/net/zalvethmc/" + std::string(artifact);
}

Result<MavenVersion> get_latest_version(std::string_view artifact) {
  return get_json<MavenVersion>(latest_version_url(artifact));
}

Result<void> download_latest_release(std::string_view artifact, const std::filesystem::path& path) {
  // The jar check goes along with the download, so this suits only artifacts that are jar files.
  return download_file(latest_release_url(artifact), path, DownloadCheck::jar());
}

}  // namespace zalveth::net::maven
