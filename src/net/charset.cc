/*
 * Picks the encoding of a reply body and converts the body to UTF-8 with iconv. A byte-order mark
 * outranks the charset parameter of the Content-Type, and UTF-8 is used when neither is present.
 * Bodies already in UTF-8 take the same path, so their malformed bytes are replaced too.
 */
#include "net/charset.h"

#include <iconv.h>

#include <cerrno>
#include <optional>

#include "text.h"

namespace zalveth::net {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An open conversion, closed however the function that opened it ends (a failed allocation
// throws out of the loop below).
class Conversion {
 public:
  explicit Conversion(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~Conversion() {
    if (ok()) iconv_close(cd_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // iconv_open reports failure as (iconv_t)-1, not as null, and such a value must not be passed to
  // iconv_close.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts with iconv; every byte iconv refuses becomes one U+FFFD. Nullopt when iconv does not
// know the encoding.
std::optional<std::string> convert(std::string_view body, const std::string& from) {
  Conversion conversion(from);
  if (!conversion.ok()) return std::nullopt;
  iconv_t cd = conversion.get();
  std::string out;
  char buffer[8192];
  // iconv's signature wants a non-const pointer, but it only reads the input and advances the
  // pointer.
  char* in = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    // Appended before the result is checked, because a call that fails may already have converted
    // some bytes.
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    // The output buffer is full; iconv has moved the input past what it consumed, so the next
    // round resumes there.
    if (errno == E2BIG) continue;
    // EILSEQ (malformed) or EINVAL (cut short at the end): replace one byte and go on.
    out.append(REPLACEMENT);
    ++in;
    --in_left;
    // Returns the converter to its initial state before going on after the skipped byte. A body of
    // a, FF, b read as UTF-8 becomes a, U+FFFD, b.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state.
  char* dst = buffer;
  std::size_t dst_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
  return out;
}

}  // namespace

std::string charset_of(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    std::string_view rest = content_type.substr(semicolon + 1);
    std::size_t next = rest.find(';');
    std::string_view param = trim(rest.substr(0, next));
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && ascii_lower(trim(param.substr(0, eq))) == "charset") {
      std::string_view value = trim(param.substr(eq + 1));
      // The size check keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    // The position in next is relative to rest, which starts one past the semicolon. In "a;b;c"
    // the first semicolon is at 1 and next is 1, giving 3.
    semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
  }
  return {};
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  std::string encoding = "UTF-8";
  if (body.starts_with("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
  } else if (body.starts_with("\xFF\xFE")) {
    body.remove_prefix(2);
    // The mark is already removed, so the name has to state the byte order itself.
    encoding = "UTF-16LE";
  } else if (body.starts_with("\xFE\xFF")) {
    body.remove_prefix(2);
    encoding = "UTF-16BE";
  } else if (std::string named = charset_of(content_type); !named.empty()) {
    encoding = named;
  }
  if (auto text = convert(body, encoding)) return std::move(*text);
  // Reached when iconv does not know the named charset; the raw bytes are returned only if it
  // cannot open UTF-8 either.
  return convert(body, "UTF-8").value_or(std::string(body));
}

}  // namespace zalveth::net
