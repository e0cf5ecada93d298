/*
 * Opens libcurl at run time and fills a table of function pointers, either complete or not at all:
 * callers get every function or a message with the cause. It only looks the functions up; calling
 * curl_global_init is left to the user of the table.
 */
#include "net/curl_library.h"

#include <dlfcn.h>

#include "dynamic_library.h"

namespace zalveth::net {

std::expected<CurlLibrary, std::string> load_curl_library(const char* name) {
  // A complete library is never closed: the transfer loop, a static, ends its transfers and cleans
  // up its handles through these functions at exit.
  auto opened = open_library(name);
  if (!opened) return std::unexpected(std::move(opened.error()));
  void* library = *opened;
  // The braces set each pointer to null. A function added to the struct also needs a line in the
  // chain below, or its pointer stays null and the load still succeeds.
  CurlLibrary f{};
  std::string error;
  // && stops at the first function that is missing, so `error` describes that one. For libc.so.6
  // it is curl_global_init, as the lookups run in the order written.
  bool complete = resolve_symbol(library, name, "curl_global_init", f.global_init, error) &&
                  resolve_symbol(library, name, "curl_easy_init", f.easy_init, error) &&
                  resolve_symbol(library, name, "curl_easy_cleanup", f.easy_cleanup, error) &&
                  resolve_symbol(library, name, "curl_easy_setopt", f.easy_setopt, error) &&
                  resolve_symbol(library, name, "curl_easy_getinfo", f.easy_getinfo, error) &&
                  resolve_symbol(library, name, "curl_easy_strerror", f.easy_strerror, error) &&
                  resolve_symbol(library, name, "curl_multi_init", f.multi_init, error) &&
                  resolve_symbol(library, name, "curl_multi_cleanup", f.multi_cleanup, error) &&
                  resolve_symbol(library, name, "curl_multi_setopt", f.multi_setopt, error) &&
                  resolve_symbol(library, name, "curl_multi_add_handle", f.multi_add_handle, error) &&
                  resolve_symbol(library, name, "curl_multi_remove_handle", f.multi_remove_handle, error) &&
                  resolve_symbol(library, name, "curl_multi_perform", f.multi_perform, error) &&
                  resolve_symbol(library, name, "curl_multi_poll", f.multi_poll, error) &&
                  resolve_symbol(library, name, "curl_multi_wakeup", f.multi_wakeup, error) &&
                  resolve_symbol(library, name, "curl_multi_info_read", f.multi_info_read, error) &&
                  resolve_symbol(library, name, "curl_multi_strerror", f.multi_strerror, error) &&
                  resolve_symbol(library, name, "curl_url", f.url, error) &&
                  resolve_symbol(library, name, "curl_url_cleanup", f.url_cleanup, error) &&
                  resolve_symbol(library, name, "curl_url_set", f.url_set, error) &&
                  resolve_symbol(library, name, "curl_url_strerror", f.url_strerror, error);
  if (!complete) {
    // The partly filled table is dropped here, so no pointer into the closed library gets out.
    dlclose(library);
    return std::unexpected(std::move(error));
  }
  return f;
}

const std::expected<CurlLibrary, std::string>& curl_library() {
  // C++ runs the initializer of a local static once, even when threads arrive together. A failed
  // load is therefore not tried again in this process.
  static const std::expected<CurlLibrary, std::string> library = load_curl_library(CURL_LIBRARY_NAME);
  return library;
}

}  // namespace zalveth::net
