// A file compiled into the program at build time (see cmake/embed.cmake).
#pragma once

#include <string_view>

namespace zalveth {

struct EmbeddedFile {
  std::string_view name;  // the file's name, without directories
  std::string_view data;  // its bytes
};

}  // namespace zalveth
