// Looking up the functions of a shared library opened with dlopen.
#pragma once

#include <dlfcn.h>

#include <string>

namespace zalveth {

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
