// libzip, loaded when the first archive is opened: linked in, it and the compression and
// cryptography libraries under it would be loaded by every start of the program, also by the
// ones that never touch a zip (`--version`, the listings, a client installation).
//
// Call sites use libzip's own names: zip_library.cc defines every <zip.h> function the program
// calls as a stub that forwards into the loaded library, loading it on the first call. The stubs
// are hidden symbols of the executable, so an exporting executable (the window module resolves
// the core against it) neither offers them to other libraries nor catches libzip's calls into
// itself. A stub called while the library cannot be loaded stops the program; every road into
// the zip layer (opening an archive, starting one, checking a downloaded jar) asks
// `require_zip_library` first instead.
#pragma once

#include <expected>
#include <string>

#include "error.h"

namespace zalveth {

/// The shared library the zip layer loads.
inline constexpr const char* ZIP_LIBRARY_NAME = "libzip.so.4";

/// Loads `name` and checks that it has every function the stubs forward to, then unloads it.
/// Fails with the cause, e.g. "cannot load libzip.so.4: <the loader's message>" or
/// "libc.so.6 has no zip_close: ...". For tests; the stubs use `ZIP_LIBRARY_NAME`.
std::expected<void, std::string> check_zip_library(const char* name);

/// `ZIP_LIBRARY_NAME`, loaded on the first call (by one thread, the others wait) and kept for the
/// rest of the process; a failure is kept too and returned to every caller as an archive error
/// that names the library and says what it is for.
/// Safe from any thread, as are the stubs: the loaded functions are never changed. An archive
/// opened through them is used by one thread at a time, as libzip requires.
Result<void> require_zip_library();

/// libzip's message for an error code that zip_open reported; the library must be loaded.
std::string zip_error_message(int code);

}  // namespace zalveth
