// Running a desktop helper tool (xclip, wl-copy, xdg-open) and waiting for its exit status.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace zalveth::platform {

/// Runs `argv` (argv[0] looked up on PATH) with `input` as its standard input and /dev/null as its
/// output and error, and waits for it. The tool may leave a process behind (a clipboard server, a
/// browser) that must not hold on to our streams, or a caller reading them would wait for it.
/// A tool that cannot be started, ends by a signal or with a status other than 0 is a failure
/// whose message begins with `what` ("Cannot copy to the clipboard").
Result<void> run_tool(const std::string& what, std::vector<std::string> argv, int input);

}  // namespace zalveth::platform
