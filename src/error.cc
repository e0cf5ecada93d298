/*
 * Builds the texts of error messages: it escapes quoted strings and reply bodies, renders
 * HttpError in a diagnostic and a one-line form, and wraps messages as InstallerError. Both
 * quoting functions walk their text byte by byte, deal with ASCII themselves and hand a byte from
 * 0x80 up to append_beyond_ascii, which moves their position past the whole character.
 */
#include "error.h"

#include <string>

#include "utf8.h"

namespace zalveth {

namespace {

// "\u{1b}": a control character as the messages show it.
void append_escaped(std::string& out, char32_t code) {
  static const char* hex = "0123456789abcdef";
  out += "\\u{";
  if (code >= 0x10) out += hex[code >> 4];
  out += hex[code & 0xf];
  out += "}";
}

// Appends the character at `at`, one that does not begin with an ASCII byte, and moves `at` past
// it: a C1 control (U+0080 to U+009F, which terminals obey too) escaped where `escape_c1` asks,
// anything else, ill-formed bytes among it, as it is.
void append_beyond_ascii(std::string& out, std::string_view text, std::size_t& at, bool escape_c1) {
  const std::size_t start = at;
  CodePoint point = next_code_point(text, at);
  // No lower bound is needed: the callers come here only on a first byte of 0x80 or more, so a
  // valid character is at least U+0080.
  if (escape_c1 && point.valid && point.value <= 0x9f) {
    append_escaped(out, point.value);
  } else {
    out.append(text.substr(start, at - start));
  }
}

}  // namespace

std::string quoted(std::string_view text, QuoteStyle style) {
  std::string out = "\"";
  // The header has no step because each branch moves `at` itself: one byte for ASCII, a whole
  // character beyond it.
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      append_beyond_ascii(out, text, at, style.c1_controls);
      continue;
    }
    ++at;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (style.short_escapes && (c == '\n' || c == '\r' || c == '\t')) {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else if (style.short_nul && c == '\0') {
      out += "\\0";
    } else if (c < 0x20 || c == 0x7f) {
      append_escaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string quoted_body(std::string_view body) {
  std::string_view shown = body.substr(0, QUOTED_BODY_LIMIT);
  // A cut inside a character would leave half of it; continuation bytes go with it.
  if (shown.size() < body.size()) shown = shown.substr(0, utf8_character_start(body, shown.size()));
  std::string out;
  out.reserve(shown.size() + 64);
  for (std::size_t at = 0; at < shown.size();) {
    const auto c = static_cast<unsigned char>(shown[at]);
    if (c >= 0x80) {
      append_beyond_ascii(out, shown, at, true);
      continue;
    }
    ++at;
    // A carriage return is escaped although line feed is kept, since it would let later text
    // overwrite the line on a terminal.
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      append_escaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  if (shown.size() < body.size()) {
    // With 4095 ASCII bytes and a three-byte character, the cut at 4096 moves back to 4095 and the
    // count is 4098 - 4095 = 3.
    out += "... (" + std::to_string(body.size() - shown.size()) + " more bytes)";
  }
  return out;
}

const char* to_string(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Builder:
      return "Builder";
    case HttpErrorKind::Connect:
      return "Connect";
    case HttpErrorKind::Dns:
      return "Dns";
    case HttpErrorKind::Tls:
      return "Tls";
    case HttpErrorKind::Redirect:
      return "Redirect";
    case HttpErrorKind::Timeout:
      return "Timeout";
    case HttpErrorKind::Body:
      return "Body";
    case HttpErrorKind::Status:
      return "Status";
    case HttpErrorKind::Decode:
      return "Decode";
    case HttpErrorKind::Cancelled:
      return "Cancelled";
  }
  // Reached only when `kind` holds a value that is none of the enumerators.
  return "Unknown";
}

std::string HttpError::diagnostic() const {
  std::string out = "HttpError { kind: ";
  out += to_string(kind);
  if (url) out += ", url: " + quoted(*url, DIAGNOSTIC_QUOTES);
  if (source) out += ", source: " + quoted(*source, DIAGNOSTIC_QUOTES);
  return out + " }";
}

std::string HttpError::summary() const {
  std::string out;
  switch (kind) {
    case HttpErrorKind::Builder:
      out = "builder error";
      break;
    case HttpErrorKind::Redirect:
      out = "error following redirect";
      break;
    case HttpErrorKind::Body:
      out = "request or response body error";
      break;
    case HttpErrorKind::Status:
      out = "HTTP status error";
      break;
    case HttpErrorKind::Decode:
      out = "error decoding response body";
      break;
    case HttpErrorKind::Cancelled:
      out = "request cancelled";
      break;
    // Connect, Dns, Tls and Timeout share this wording; `source`, when present, is what tells them
    // apart.
    default:
      out = "error sending request";
      break;
  }
  if (url) out += " for url (" + *url + ")";
  if (source) out += ": " + *source;
  return out;
}

InstallerError from_message(std::string message) { return InstallerError(std::move(message)); }

InstallerError from_io_error(const std::error_code& error) {
  // Only in these two categories is the value treated as an errno; another category numbers its
  // errors its own way, so its message goes out without a number.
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
