// The loader a server installation is for. Stands in until the metadata module declares it
// (its home is net/meta.h); only the two values are used here.
#pragma once

#include <cstdint>

namespace zalveth::net::meta {

enum class LoaderType : std::uint8_t { Fabric, Quilt };

}  // namespace zalveth::net::meta
