// InstallerError: the program's one error type, a human-readable message and nothing else.
#pragma once

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zalveth {

class InstallerError {
 public:
  explicit InstallerError(std::string message) : message_(std::move(message)) {}

  /// The text shown to the user, exactly as made.
  const std::string& message() const { return message_; }

  friend bool operator==(const InstallerError&, const InstallerError&) = default;

 private:
  std::string message_;
};

template <class T>
using Result = std::expected<T, InstallerError>;

/// The ways an HTTP exchange fails; named in the diagnostic form of HttpError.
enum class HttpErrorKind { Builder, Connect, Dns, Tls, Redirect, Timeout, Body, Status, Decode, Cancelled };

/// What the HTTP layer knows about a failed request.
struct HttpError {
  HttpErrorKind kind;
  std::optional<std::string> url;     // absent when the request had none
  std::optional<std::string> source;  // the underlying cause, when there is one

  /// The diagnostic form: `HttpError { kind: Connect, url: "…", source: "…" }`.
  std::string diagnostic() const;
  /// One line for a sentence: "error sending request for url (…): cause".
  std::string summary() const;
};

const char* to_string(HttpErrorKind kind);

/// How `quoted` writes the characters it escapes. Every form escapes `"`, `\`, the C0 controls and
/// DEL; each message that quotes a text has kept its own form since it was first written.
struct QuoteStyle {
  bool short_escapes;  // "\t", "\n", "\r" rather than "\u{9}", "\u{a}", "\u{d}"
  bool short_nul;      // "\0" rather than "\u{0}"
  bool c1_controls;    // U+0080 to U+009F escaped too, as "\u{85}"
};
/// The debug form of a string that the JSON decoding messages quote values in.
inline constexpr QuoteStyle DEBUG_QUOTES{true, true, true};
/// The form of the texts in HttpError's diagnostic form.
inline constexpr QuoteStyle DIAGNOSTIC_QUOTES{true, false, false};
/// Every control as its code: for remote data quoted inside a sentence.
inline constexpr QuoteStyle CODE_QUOTES{false, false, false};

/// `text` in double quotes with the characters `style` names escaped, so that a NUL, a line
/// break or a terminal's control sequence in it cannot garble the message. Other bytes, ill-formed
/// UTF-8 among them, stay as they are.
std::string quoted(std::string_view text, QuoteStyle style);

/// How much of a reply body an error message quotes.
inline constexpr std::size_t QUOTED_BODY_LIMIT = 4096;

/// `body` (UTF-8 text) as an error message may show it: cut after QUOTED_BODY_LIMIT bytes (at a
/// character boundary) with the number of bytes left out, and every control character but line
/// feed and tab escaped, so that a service cannot drive the user's terminal.
std::string quoted_body(std::string_view body);

InstallerError from_message(std::string message);
/// "No such file or directory (os error 2)" for an operating-system error; otherwise the
/// error's own description.
InstallerError from_io_error(const std::error_code& error);
/// The same for an errno value.
InstallerError from_io_errno(int error_number);
/// Keeps the HTTP layer's full diagnostic form, not a one-line summary.
InstallerError from_request_error(const HttpError& error);
/// The zip layer's message.
InstallerError from_archive_error(std::string message);
/// The JSON reader's or writer's message (for a parse error, with its position).
InstallerError from_json_error(std::string message);
InstallerError from_json_error(const std::exception& error);
/// The window toolkit's message, naming the layer that failed.
InstallerError from_window_error(std::string message);

}  // namespace zalveth
