// libcurl, loaded when the first request needs it: linked in, its thirty-odd shared libraries
// would be loaded by every start of the program, also by one that never goes on the network.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace zalveth::net {

/// The libcurl functions the HTTP client calls. Only the types and constants of <curl/curl.h>
/// are used elsewhere; every call goes through these pointers.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_setopt) multi_setopt;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_wakeup) multi_wakeup;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_strerror) multi_strerror;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_strerror) url_strerror;
};

/// The shared library the client loads.
inline constexpr const char* CURL_LIBRARY_NAME = "libcurl.so.4";

/// Loads the shared library `name` and resolves every function of `CurlLibrary` in it. The
/// library stays loaded for the rest of the process. Fails with the cause, e.g. "cannot load
/// libcurl.so.4: <the loader's message>" or "libcurl.so.4 has no curl_multi_wakeup: ...".
std::expected<CurlLibrary, std::string> load_curl_library(const char* name);

/// `CURL_LIBRARY_NAME`, loaded on the first call (by one thread, the others wait) and shared
/// from then on; a failure is kept too and returned to every caller.
/// Safe from any thread: the result is never changed once loaded.
const std::expected<CurlLibrary, std::string>& curl_library();

}  // namespace zalveth::net
