// Whole writes to file descriptors, for every layer that writes files.
#pragma once

#include <string_view>

#include "error.h"

namespace zalveth {

/// Writes all of `bytes` to `fd`, retrying short and interrupted writes; a failure is the
/// system's error.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace zalveth
