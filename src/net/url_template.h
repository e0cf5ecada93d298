// Small text helpers for building request paths and rewriting coordinates.
#pragma once

#include <string>
#include <string_view>

namespace zalveth::net {

/// Replaces the first "{}" of `text` by `value` (templates are filled left to right, one mark at
/// a time); without a mark, `text` comes back unchanged.
std::string fill_first(std::string_view text, std::string_view value);

/// Replaces every occurrence of `from` (not empty) in `text` by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace zalveth::net
