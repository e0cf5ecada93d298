#include "net/manifest.h"

namespace zalveth::net::manifest {

bool MinecraftVersion::is_historical() const {
  return type != "release" && type != "snapshot" && type != "pending";
}

}  // namespace zalveth::net::manifest
