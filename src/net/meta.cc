#include "net/meta.h"

namespace zalveth::net::meta {

std::string_view display_name(LoaderType type) { return type == LoaderType::Fabric ? "Fabric" : "Quilt"; }

std::string_view lower_name(LoaderType type) { return type == LoaderType::Fabric ? "fabric" : "quilt"; }

std::string_view loader_path_word(LoaderType type) {
  return type == LoaderType::Fabric ? "fabric-loader" : "quilt-loader";
}

bool LoaderVersion::is_stable() const { return version.find('-') == std::string::npos; }

}  // namespace zalveth::net::meta
