// Base URLs of the three remote services. Each can be replaced by an environment setting,
// read once (an origin such as http://127.0.0.1:8123, no trailing "/").
#pragma once

#include <string>

namespace zalveth::net {

// Safe from any thread: each URL is read on first use, as a function-local static, and never
// changed after.

/// ZALVETH_META_URL, else https://meta.zalvethmc.net
const std::string& meta_base_url();
/// ZALVETH_MAVEN_URL, else https://maven.zalvethmc.net
const std::string& maven_base_url();
/// ZALVETH_MANIFEST_URL, else https://zalvethmc.net
const std::string& manifest_base_url();
/// The Maven repository's releases URL: the Maven base URL followed by "/releases".
std::string maven_releases_url();

/// The page of the Zalveth standard-libraries mod.
inline constexpr const char* TIVU_URL = "https://modrinth.com/mod/tivu";

}  // namespace zalveth::net
