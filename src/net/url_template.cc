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

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace zalveth::net
