// Turns a reply body into UTF-8 text by the charset its Content-Type names.
#pragma once

#include <string>
#include <string_view>

namespace zalveth::net {

/// The "charset" parameter of a Content-Type value, or empty.
std::string charset_of(std::string_view content_type);

/// Decodes `body` as UTF-8 text: a byte-order mark decides first, then the Content-Type's
/// charset, then UTF-8 (also for a charset we do not know); malformed sequences become U+FFFD.
/// The byte-order mark itself is dropped.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace zalveth::net
