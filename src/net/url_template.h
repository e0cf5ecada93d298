// Filling the "{}" marks of request path templates.
#pragma once

#include <string>
#include <string_view>

namespace zalveth::net {

/// Replaces the first "{}" of `text` by `value` (templates are filled left to right, one mark at
/// a time); without a mark, `text` comes back unchanged.
std::string fill_first(std::string_view text, std::string_view value);

}  // namespace zalveth::net
