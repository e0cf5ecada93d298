#include "error.h"

#include <string>

namespace zalveth {

namespace {

// "\u{1b}": a control character as the messages show it.
void append_escaped(std::string& out, unsigned code) {
  static const char* hex = "0123456789abcdef";
  out += "\\u{";
  if (code >= 0x10) out += hex[code >> 4];
  out += hex[code & 0xf];
  out += "}";
}

// Quotes a text the way a debug view of a record shows it: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          append_escaped(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string quoted_body(std::string_view body) {
  std::string_view shown = body.substr(0, QUOTED_BODY_LIMIT);
  // A cut inside a character would leave half of it; continuation bytes go with it.
  if (shown.size() < body.size()) {
    while (!shown.empty() && (static_cast<unsigned char>(body[shown.size()]) & 0xc0) == 0x80) {
      shown.remove_suffix(1);
    }
  }
  std::string out;
  out.reserve(shown.size() + 64);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    auto c = static_cast<unsigned char>(shown[i]);
    // U+0080 to U+009F (C2 80 to C2 9F) are the 8-bit controls, which terminals obey too.
    if (c == 0xc2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(shown[i + 1]) >= 0x80) {
      append_escaped(out, static_cast<unsigned char>(shown[++i]));
    } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      append_escaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  if (shown.size() < body.size()) {
    out += "... (" + std::to_string(body.size() - shown.size()) + " more bytes)";
  }
  return out;
}

const char* to_string(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Builder: return "Builder";
    case HttpErrorKind::Connect: return "Connect";
    case HttpErrorKind::Dns: return "Dns";
    case HttpErrorKind::Tls: return "Tls";
    case HttpErrorKind::Redirect: return "Redirect";
    case HttpErrorKind::Timeout: return "Timeout";
    case HttpErrorKind::Body: return "Body";
    case HttpErrorKind::Status: return "Status";
    case HttpErrorKind::Decode: return "Decode";
    case HttpErrorKind::Cancelled: return "Cancelled";
  }
  return "Unknown";
}

std::string HttpError::diagnostic() const {
  std::string out = "HttpError { kind: ";
  out += to_string(kind);
  if (url) out += ", url: " + quoted(*url);
  if (source) out += ", source: " + quoted(*source);
  return out + " }";
}

std::string HttpError::summary() const {
  std::string out;
  switch (kind) {
    case HttpErrorKind::Builder: out = "builder error"; break;
    case HttpErrorKind::Redirect: out = "error following redirect"; break;
    case HttpErrorKind::Body: out = "request or response body error"; break;
    case HttpErrorKind::Status: out = "HTTP status error"; break;
    case HttpErrorKind::Decode: out = "error decoding response body"; break;
    case HttpErrorKind::Cancelled: out = "request cancelled"; break;
    default: out = "error sending request"; break;
  }
  if (url) out += " for url (" + *url + ")";
  if (source) out += ": " + *source;
  return out;
}

InstallerError from_message(std::string message) { return InstallerError(std::move(message)); }

InstallerError from_io_error(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return from_io_errno(error.value());
  }
  return InstallerError(error.message());
}

InstallerError from_io_errno(int error_number) {
  return InstallerError(std::system_category().message(error_number) + " (os error " +
                        std::to_string(error_number) + ")");
}

InstallerError from_request_error(const HttpError& error) { return InstallerError(error.diagnostic()); }

InstallerError from_archive_error(std::string message) { return InstallerError(std::move(message)); }

InstallerError from_json_error(std::string message) { return InstallerError(std::move(message)); }

InstallerError from_json_error(const std::exception& error) { return InstallerError(error.what()); }

InstallerError from_window_error(std::string message) { return InstallerError(std::move(message)); }

}  // namespace zalveth
