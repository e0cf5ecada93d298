// Opening the shared libraries loaded at first use and looking up their functions.
#pragma once

#include <dlfcn.h>

#include <expected>
#include <string>

namespace zalveth {

/// Opens `name` with every symbol bound at once and none offered to other libraries. On failure
/// the message "cannot load <name>: <the loader's reason>".
inline std::expected<void*, std::string> open_library(const char* name) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* cause = dlerror();
    return std::unexpected(std::string("cannot load ") + name + ": " + (cause ? cause : "unknown error"));
  }
  return library;
}

/// Stores the address of `symbol` in `slot`. On failure sets `error` to
/// "<library_name> has no <symbol>: <the loader's reason>" and returns false.
template <typename Function>
bool resolve_symbol(void* library, const char* library_name, const char* symbol, Function& slot,
                    std::string& error) {
  dlerror();
  void* address = dlsym(library, symbol);
  if (address == nullptr) {
    const char* cause = dlerror();
    error = std::string(library_name) + " has no " + symbol + ": " + (cause ? cause : "null address");
    return false;
  }
  // dlsym hands back an object pointer; POSIX guarantees it converts to the function's own type.
  slot = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace zalveth
