// Base64 (RFC 4648, standard alphabet): small enough to be our own, so that encoding the icon
// does not load a cryptography library at every start.
#pragma once

#include <string>
#include <string_view>

namespace zalveth {

/// `bytes` in base64 with the standard alphabet, padded with "=" to a multiple of four.
std::string base64_encode(std::string_view bytes);

}  // namespace zalveth
