#include "net/services.h"

#include <cstdlib>

namespace zalveth::net {

namespace {

// The local mirror, the tests and the demo point the program at other origins through these
// settings; an empty setting counts as absent.
std::string from_env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

const std::string& meta_base_url() {
  static const std::string url = from_env("ZALVETH_META_URL", "https://meta.zalvethmc.net");
  return url;
}

const std::string& maven_base_url() {
  static const std::string url = from_env("ZALVETH_MAVEN_URL", "https://maven.zalvethmc.net");
  return url;
}

const std::string& manifest_base_url() {
  static const std::string url = from_env("ZALVETH_MANIFEST_URL", "https://zalvethmc.net");
  return url;
}

std::string maven_releases_url() { return maven_base_url() + "/releases"; }

}  // namespace zalveth::net
