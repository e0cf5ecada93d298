/*
 * Copies the text around the first mark; a "{}" inside the value can be filled by the next call.
 */
#include "net/url_template.h"

namespace zalveth::net {

std::string fill_first(std::string_view text, std::string_view value) {
  std::size_t mark = text.find("{}");
  if (mark == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, mark));
  out.append(value);
  out.append(text.substr(mark + 2));
  return out;
}

}  // namespace zalveth::net
