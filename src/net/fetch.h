// The JSON request: one GET of a full URL through the shared client, the body decoded whole.
#pragma once

#include <string>
#include <utility>

#include "error.h"
#include "net/client.h"
#include "net/decode.h"
#include "net/requests.h"

namespace zalveth::net {

/// GETs `url` (through the installation's set of requests, when there is one) and decodes the
/// body as T. The status is not examined: an error page fails where it does not decode, as the
/// client's decode error naming the URL.
template <class T>
Result<T> get_json(const std::string& url) {
  auto response = fetch(url);
  if (!response) return std::unexpected(from_request_error(response.error()));
  auto value = decode_json<T>(response->body);
  if (!value) {
    return std::unexpected(
        from_request_error(HttpError{HttpErrorKind::Decode, url, std::move(value.error())}));
  }
  return std::move(*value);
}

}  // namespace zalveth::net
