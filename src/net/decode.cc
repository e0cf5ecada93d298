/*
 * Turns JSON text into typed objects in a single pass, writing each value straight into its final
 * place without building a document in between. The parser pulls bytes through a counting iterator
 * and reports events to the decoder, which keeps a stack with one frame for each open object or
 * array. For each value the top frame, or the root slot when the stack is empty, supplies a reader
 * and a target address; the reader stores a scalar or pushes a frame for a container. Event
 * handlers record the end of their token before calling a reader, because error positions are
 * computed from it. A handler that returns false stops the parser, and the recorded message
 * becomes the result.
 */
#include "net/decode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

#include "error.h"

namespace zalveth::net::decode {

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The shortest text that reads back as `value`, laid out as the messages show floats: plain
// digits with ".0" for whole numbers up to 16 digits, scientific notation ("1e20") beyond.
std::string float_text(double value) {
  // Zero is handled apart because only its sign bit tells -0.0 from 0.0. Other values must be
  // finite, since the layout below is built from the exponent after the 'e'.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  const auto result =
      std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific);
  std::string_view text(buffer, result.ptr);  // [-]d[.ddd]e±xx
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits(1, text[0]);
  // A single digit comes without a point, so the 'e' is then at index 1 and there is nothing to
  // add. For "1.25e+02" the 'e' is at 4 and the digits become "125".
  if (e > 1) digits += text.substr(2, e - 2);
  std::string_view exponent_text = text.substr(e + 1);
  // std::from_chars accepts a minus sign but no plus sign, so "+02" has to lose its plus before it
  // can be read as 2.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  // With digits "125", exponent 2 gives point 3 and "125.0", exponent 1 gives point 2 and "12.5",
  // and exponent -3 gives point -2 and "0.00125".
  const int point = exponent + 1;  // digits before the decimal point
  // All digits lie before the point, so zeros fill the gap: 1e15 has one digit and point 16, hence
  // fifteen zeros. At 1e16 the point is 17 and the last branch writes "1e16".
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // Printing the parsed number drops the plus sign and zero padding of the exponent, so "e+20"
    // ends as "e20" and "e-07" as "e-7".
    out += std::to_string(exponent);
  }
  return out;
}

// Words the value that was found for the "invalid type" and "invalid value" messages. A string
// scalar must have a non-null `text`, which is dereferenced here.
std::string describe(const Scalar& value) {
  switch (value.kind) {
    case Scalar::Kind::Null:
      return "null";
    case Scalar::Kind::Boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Scalar::Kind::Unsigned:
      return "integer `" + std::to_string(value.unsigned_value) + "`";
    case Scalar::Kind::Signed:
      return "integer `" + std::to_string(value.signed_value) + "`";
    case Scalar::Kind::Float:
      return "floating point `" + float_text(value.float_value) + "`";
    case Scalar::Kind::String:
      return "string " + quoted(*value.text, DEBUG_QUOTES);
  }
  return {};
}

// Where the next value goes: the reader of its type and the object it fills.
struct Slot {
  const ValueReader* reader;
  // Null for skipped values, whose reader ignores it. Otherwise it must point to an object of
  // exactly the type the reader casts to.
  void* target;
};

// Reads the contents of one open object or array.
class Frame {
 public:
  // Frames are owned and destroyed through std::unique_ptr<Frame>, which requires a virtual
  // destructor.
  virtual ~Frame() = default;
  /// A key of the object (arrays have none).
  virtual bool key(Decoder&, std::string&) { return true; }
  /// Where the value that starts now goes.
  virtual Slot next() = 0;
  /// The closing bracket has been read.
  virtual bool close(Decoder&) { return true; }
};

// Declared early because skipping is circular: the skip frame hands out this reader, and the
// reader creates skip frames.
const ValueReader& skip_reader();

}  // namespace

// One decoding: the SAX handler fed by the JSON parser, with a stack of open containers.
class Decoder {
 public:
  // Only a view of the body is kept, so the text must outlive the decoder. The cursor starts at
  // the first byte, which makes the initial offset 0.
  Decoder(std::string_view body, Slot root) : cursor_(body.data()), body_(body), root_(root) {}

  std::optional<std::string> run();

  // The parser's events.
  bool null() {
    // After a literal, a string or a bracket the parser has read exactly up to the end of the
    // token, so the cursor gives its end directly. Numbers need read_number() instead.
    token_end_ = offset();
    Scalar value;
    return on_scalar(value);
  }
  bool boolean(bool b) {
    token_end_ = offset();
    Scalar value{.kind = Scalar::Kind::Boolean, .boolean = b};
    return on_scalar(value);
  }
  bool number_integer(std::int64_t number) {
    if (!read_number()) return false;
    Scalar value{.kind = Scalar::Kind::Signed, .signed_value = number};
    // An integer cannot hold negative zero. As a float it keeps its sign in raw JSON, and integer
    // readers refuse it with "invalid type: floating point `-0.0`".
    if (number == 0) value = Scalar{.kind = Scalar::Kind::Float, .float_value = -0.0};  // "-0"
    return on_scalar(value);
  }
  bool number_unsigned(std::uint64_t number) {
    if (!read_number()) return false;
    Scalar value{.kind = Scalar::Kind::Unsigned, .unsigned_value = number};
    return on_scalar(value);
  }
  bool number_float(double number, const std::string&) {
    if (!read_number()) return false;
    Scalar value{.kind = Scalar::Kind::Float, .float_value = number};
    return on_scalar(value);
  }
  bool string(std::string& text) {
    token_end_ = offset();
    // Points at the parser's own string, which is lent for this call only; a reader that wants the
    // text has to move or copy it out before returning.
    Scalar value{.kind = Scalar::Kind::String, .text = &text};
    return on_scalar(value);
  }
  bool binary(nlohmann::json::binary_t&) { return true; }  // JSON text has none
  bool start_object(std::size_t) { return on_open(false); }
  bool start_array(std::size_t) { return on_open(true); }
  bool key(std::string& key) {
    token_end_ = offset();
    // A key is reported only inside an open object, so the stack cannot be empty here. The frame
    // remembers the key's destination until the value arrives and next() is called.
    return frames_.back()->key(*this, key);
  }
  bool end_object() { return on_close(); }
  bool end_array() { return on_close(); }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::json::exception& error);

  // For readers and frames.
  void push(std::unique_ptr<Frame> frame) { frames_.push_back(std::move(frame)); }
  /// Records the failure `message` at the position after the first `at` bytes; returns false.
  bool fail(std::string message, std::size_t at);
  /// At the end of the current token.
  bool fail_here(std::string message) { return fail(std::move(message), token_end_); }
  bool invalid_type(const Scalar& value, std::string_view expected) {
    return fail_here("invalid type: " + describe(value) + ", expected " + std::string(expected));
  }
  bool invalid_value(const Scalar& value, std::string_view expected) {
    return fail_here("invalid value: " + describe(value) + ", expected " + std::string(expected));
  }
  /// A container in the wrong place is reported just before its bracket.
  bool invalid_container(bool array, std::string_view expected) {
    return fail(
        std::string("invalid type: ") + (array ? "sequence" : "map") + ", expected " + std::string(expected),
        token_end_ - 1);
  }
  /// After the key just read and the whitespace behind it.
  std::size_t after_key() const { return skip_space(token_end_); }

  // Kept up to date by the input iterator: the parser has read everything before it.
  const char* cursor_;

 private:
  // Number of bytes the parser has consumed so far.
  std::size_t offset() const { return static_cast<std::size_t>(cursor_ - body_.data()); }
  std::size_t skip_space(std::size_t i) const {
    while (i < body_.size() && is_space(body_[i])) ++i;
    return i;
  }
  // The root slot serves the outermost value only. Calling next() may change the frame, for
  // instance by appending a list element, so it must run exactly once per value.
  Slot next_slot() { return frames_.empty() ? root_ : frames_.back()->next(); }
  bool on_scalar(Scalar& value) {
    Slot slot = next_slot();
    return slot.reader->scalar(*this, slot.target, value);
  }
  bool on_open(bool array) {
    token_end_ = offset();
    // Values nest no deeper than this: writing and destroying a document recurse once per level,
    // so a hostile answer nested thousands deep would otherwise exhaust the stack.
    if (frames_.size() >= MAX_NESTING) return fail_here("recursion limit exceeded");
    // Reached with at most 127 containers open, so 128 levels are accepted and the 129th opening
    // bracket fails.
    Slot slot = next_slot();
    // An open() that returns true must have pushed exactly one frame, because the matching bracket
    // pops exactly one.
    return slot.reader->open(*this, slot.target, array);
  }
  bool on_close() {
    token_end_ = offset();
    // The frame is taken off the stack but kept alive by this local pointer while close() runs its
    // final checks. As the token end is already past the bracket, a missing field in the 8-byte
    // body {"a": 1} is reported at column 8.
    std::unique_ptr<Frame> frame = std::move(frames_.back());
    frames_.pop_back();
    return frame->close(*this);
  }
  /// Where the token after the last reported one starts: past blanks and at most one separator.
  std::size_t next_token() const;
  bool read_number();

  std::string_view body_;
  Slot root_;
  // Innermost container last; the size is the current nesting depth.
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t token_end_ = 0;  // end of the last token the parser reported
  // Empty until fail() is called; a later call would replace the message.
  std::optional<std::string> error_;
};

namespace {

// Hands the parser one byte at a time and tells the decoder how far it has read.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Does not touch the decoder's cursor, so creating the end iterator leaves the reading position
  // alone.
  CountingIterator(const char* at, Decoder* decoder) : at_(at), decoder_(decoder) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    // Moves the shared cursor together with the iterator; the decoder derives its token positions
    // from this assignment.
    decoder_->cursor_ = ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Position alone decides equality, which is how the parser notices the end of the body.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  Decoder* decoder_;
};

}  // namespace

std::optional<std::string> Decoder::run() {
  // The parser would skip a byte-order mark; a JSON document may not start with one.
  if (body_.starts_with("\xEF\xBB\xBF")) return "expected value at line 1 column 1";
  CountingIterator first(body_.data(), this);
  CountingIterator last(body_.data() + body_.size(), this);
  bool complete = false;
  try {
    // Not strict: what follows the value is checked below, with our own message.
    complete = nlohmann::json::sax_parse(first, last, this, nlohmann::json::input_format_t::json, false);
  } catch (const nlohmann::json::exception& error) {
    // Exceptions of the JSON library that do not arrive as a parse_error event end here, and their
    // text is returned without a position.
    return std::string(error.what());
  }
  if (!complete) return error_.value_or("invalid JSON");
  // Starts from the token end and not the cursor, because a top-level number makes the parser read
  // one byte further. In "12x" the cursor is at 3 but the token end is 2, so the 'x' is found and
  // reported at column 3.
  const std::size_t rest = skip_space(token_end_);
  if (rest < body_.size()) {
    fail("trailing characters", rest + 1);
    return error_;
  }
  return std::nullopt;
}

bool Decoder::fail(std::string message, std::size_t at) {
  // Keeps the position inside the body, so that substr() cannot throw and the end of the text is
  // the furthest place reported.
  at = std::min(at, body_.size());
  const std::string_view before = body_.substr(0, at);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t newline = before.rfind('\n');
  const std::size_t column = newline == std::string_view::npos ? at : at - newline - 1;
  error_ = message + " at line " + std::to_string(line) + " column " + std::to_string(column);
  return false;
}

// The parser reports a number one byte late (it has read the byte after it), so the number is
// found again in the body.
std::size_t Decoder::next_token() const {
  std::size_t i = skip_space(token_end_);
  // In {"a": 12} the key ends at 4; stepping over the colon and the blank gives 6, where the
  // number starts. The parser checks the grammar, so one separator is enough.
  if (i < body_.size() && (body_[i] == ':' || body_[i] == ',')) i = skip_space(i + 1);
  return i;
}

// Finds the end of the number just reported and stores it as the token end. It must run before the
// reader is called, as the reader's errors use that position. The parser has already accepted the
// number, so a digit is certain to follow the optional minus.
bool Decoder::read_number() {
  std::size_t i = next_token();
  if (i < body_.size() && body_[i] == '-') ++i;
  const std::size_t first_digit = i;
  auto digits = [&] {
    while (i < body_.size() && is_digit(body_[i])) ++i;
  };
  digits();
  const bool leading_zero = body_[first_digit] == '0' && i > first_digit + 1;
  // The parser ends a number after a leading zero unless a fraction or exponent follows, and the
  // scan has to stop at the same place. "0.5" goes on to its fraction; "012" stops after the zero
  // and is reported at column 2, the first surplus digit.
  if (body_[first_digit] == '0') i = first_digit + 1;
  if (i < body_.size() && body_[i] == '.') {
    ++i;
    digits();
  }
  if (i < body_.size() && (body_[i] == 'e' || body_[i] == 'E')) {
    ++i;
    if (i < body_.size() && (body_[i] == '+' || body_[i] == '-')) ++i;
    digits();
  }
  token_end_ = i;
  if (leading_zero) return fail("invalid number", first_digit + 2);
  return true;
}

// Translates the library's message into this decoder's own wording and position. The matching
// relies on the library's exact phrases, so a change in them would shift errors to the general
// texts at the end. The order of the tests matters, since narrow phrases must be tried before
// wider ones.
bool Decoder::parse_error(std::size_t position, const std::string& last_token,
                          const nlohmann::json::exception& error) {
  // The parser's message reads "... while parsing <context> - <detail>"; the detail is either
  // the lexer's complaint or "unexpected <token>; expected ...".
  const std::string_view what = error.what();
  const std::size_t dash = what.find(" - ");
  // Without a " - " both context and detail are the whole message.
  const std::string_view context = what.substr(0, dash);
  const std::string_view detail = dash == std::string_view::npos ? what : what.substr(dash + 3);
  const bool unexpected_token = detail.starts_with("unexpected ");
  auto in = [&](std::string_view word) { return context.find(word) != std::string_view::npos; };

  // The parser counts the end of input as one byte read, so a position beyond the body means the
  // text was cut off, even in the middle of a literal: "tru" gives position 4 for 3 bytes.
  if (position > body_.size() || detail.starts_with("unexpected end of input")) {
    // Tested before the containers because an unfinished key is also reported in an object
    // context.
    if (detail.starts_with("invalid string")) return fail("EOF while parsing a string", body_.size());
    if (in("parsing object")) return fail("EOF while parsing an object", body_.size());
    if (in("parsing array")) return fail("EOF while parsing a list", body_.size());
    return fail("EOF while parsing a value", body_.size());
  }
  if (unexpected_token) {
    // Reported at the first byte of the token that does not fit. The parser names a bracket or
    // separator in quotes ("unexpected '}'"); its last-token text is only reliable for literals.
    const bool punctuation = detail.starts_with("unexpected '");
    // The prefix "unexpected '" is 12 characters long, so index 12 holds the quoted character
    // itself.
    const char token = punctuation ? detail[12] : '\0';
    const std::size_t length = punctuation ? 1 : last_token.size();
    // The position lies after the token, so its length is taken off again. The minimum keeps the
    // unsigned subtraction from wrapping when the token text is longer than the position.
    const std::size_t start = position - std::min(position, length);
    const std::size_t at = start + 1;
    // The key and separator contexts come first because "parsing object" matches them as well.
    if (in("object key")) return fail(token == '}' ? "trailing comma" : "key must be a string", at);
    if (in("object separator")) return fail("expected `:`", at);
    if (in("parsing object")) return fail("expected `,` or `}`", at);
    if (in("parsing array")) return fail("expected `,` or `]`", at);
    // After a comma in an array the parser expects a value, so a closing bracket there looks like
    // any wrong token. Looking back over blanks tells them apart: in [1,] the bracket is at index
    // 3 with a comma at index 2, giving "trailing comma" at column 4.
    std::size_t before = start;
    while (before > 0 && is_space(body_[before - 1])) --before;
    const bool after_comma = before > 0 && body_[before - 1] == ',';
    return fail(token == ']' && after_comma ? "trailing comma" : "expected value", at);
  }
  // Searches the whole message, since this phrase does not begin the detail part.
  if (what.find("number overflow") != std::string_view::npos) return fail("number out of range", position);
  if (detail.starts_with("invalid literal")) {
    // A broken literal produces no event, so the token end still belongs to the token before it
    // and next_token() finds where the literal starts. A first letter of true, false or null gives
    // "expected ident", as in "trux"; another start gives "expected value".
    const std::size_t start = next_token();
    const bool ident =
        start < body_.size() && std::string_view("tfn").find(body_[start]) != std::string_view::npos;
    return fail(ident ? "expected ident" : "expected value", position);
  }
  if (detail.starts_with("invalid number")) return fail("invalid number", position);
  if (detail.starts_with("invalid string: control character")) {
    return fail("control character (\\u0000-\\u001F) found while parsing a string", position);
  }
  if (detail.starts_with("invalid string: ill-formed UTF-8"))
    return fail("invalid unicode code point", position);
  if (detail.starts_with("invalid string: surrogate"))
    return fail("lone leading surrogate in hex escape", position);
  // Catches the remaining string errors, such as a bad escape, so it has to stay below the more
  // specific tests.
  if (detail.starts_with("invalid string")) return fail("invalid escape", position);
  return fail("expected value", position);
}

// The target must have the type that the reader fills, because it travels as void* and is cast
// back unchecked. Values are written as they are read, so a failure can leave the target partly
// filled.
std::optional<std::string> decode_into(std::string_view body, const ValueReader& reader, void* target) {
  Decoder decoder(body, Slot{&reader, target});
  return decoder.run();
}

// Also serves as the refusal path for derived readers, which call it for the kinds of scalar they
// do not take.
bool ValueReader::scalar(Decoder& decoder, void*, Scalar& value) const {
  return decoder.invalid_type(value, expected());
}

bool ValueReader::open(Decoder& decoder, void*, bool array) const {
  return decoder.invalid_container(array, expected());
}

namespace {

// Unknown keys and surplus array elements: read (the JSON must be well-formed) and dropped.
class SkipFrame final : public Frame {
 public:
  // Nested values inside a skipped container are skipped the same way, and their frames count
  // towards the nesting limit too.
  Slot next() override { return {&skip_reader(), nullptr}; }
};

class SkipReader final : public ValueReader {
 public:
  std::string_view expected() const override { return "any value"; }
  bool scalar(Decoder&, void*, Scalar&) const override { return true; }
  bool open(Decoder& decoder, void*, bool) const override {
    decoder.push(std::make_unique<SkipFrame>());
    return true;
  }
};

const ValueReader& skip_reader() {
  // Built on first use and shared afterwards; readers keep no state of a decoding, so one instance
  // serves all of them. The other reader functions below work the same way.
  static const SkipReader reader;
  return reader;
}

class StringReader final : public ValueReader {
 public:
  std::string_view expected() const override { return "a string"; }
  bool scalar(Decoder& decoder, void* target, Scalar& value) const override {
    // Null is refused here too and does not become an empty string; only an optional member
    // accepts it.
    if (value.kind != Scalar::Kind::String) return ValueReader::scalar(decoder, target, value);
    *static_cast<std::string*>(target) = std::move(*value.text);
    return true;
  }
};

class BoolReader final : public ValueReader {
 public:
  std::string_view expected() const override { return "a boolean"; }
  bool scalar(Decoder& decoder, void* target, Scalar& value) const override {
    if (value.kind != Scalar::Kind::Boolean) return ValueReader::scalar(decoder, target, value);
    *static_cast<bool*>(target) = value.boolean;
    return true;
  }
};

// Integers only: a fraction or an exponent is a float, whatever its value.
template <class Int>
class IntReader final : public ValueReader {
 public:
  // The name is kept as a view and must outlive the reader, which the string literals passed below
  // do.
  explicit IntReader(std::string_view name) : name_(name) {}
  std::string_view expected() const override { return name_; }
  bool scalar(Decoder& decoder, void* target, Scalar& value) const override {
    using Limits = std::numeric_limits<Int>;
    if (value.kind == Scalar::Kind::Unsigned) {
      // Compared as 64-bit values before narrowing, so nothing wraps: for u32, 4294967295 is
      // stored and 4294967296 fails as an invalid value.
      if (value.unsigned_value > static_cast<std::uint64_t>(Limits::max())) {
        return decoder.invalid_value(value, name_);
      }
      *static_cast<Int*>(target) = static_cast<Int>(value.unsigned_value);
      return true;
    }
    if (value.kind == Scalar::Kind::Signed) {
      // Signed scalars are negative, so only the lower limit needs a test. For u32 that limit is
      // 0, which refuses every one of them; i32 accepts down to -2147483648.
      if (value.signed_value < static_cast<std::int64_t>(Limits::min()))
        return decoder.invalid_value(value, name_);
      *static_cast<Int*>(target) = static_cast<Int>(value.signed_value);
      return true;
    }
    return ValueReader::scalar(decoder, target, value);
  }

 private:
  std::string_view name_;
};

// Any JSON value, kept whole; objects keep their key order, a repeated key keeps its first
// place and its last value.
class RawObjectFrame final : public Frame {
 public:
  explicit RawObjectFrame(nlohmann::ordered_json* object) : object_(object) {}
  bool key(Decoder&, std::string& key) override {
    // Indexing creates a null entry for a new key and finds the existing one for a repeated key.
    // Adding an entry may move its siblings in memory, but the previous value is complete by then
    // and its address is no longer used.
    value_ = &(*object_)[std::move(key)];
    return true;
  }
  Slot next() override { return {&raw_json_reader(), value_}; }

 private:
  nlohmann::ordered_json* object_;
  // Null until the first key; key() sets it before next() hands it out.
  nlohmann::ordered_json* value_ = nullptr;
};

class RawArrayFrame final : public Frame {
 public:
  explicit RawArrayFrame(nlohmann::ordered_json* array) : array_(array) {}
  Slot next() override {
    // The null is a placeholder that gives the element an address to be read into. Earlier
    // elements may move when the array grows, but they are already finished.
    array_->push_back(nullptr);
    return {&raw_json_reader(), &array_->back()};
  }

 private:
  nlohmann::ordered_json* array_;
};

class RawJsonReader final : public ValueReader {
 public:
  std::string_view expected() const override { return "any valid JSON value"; }
  bool scalar(Decoder&, void* target, Scalar& value) const override {
    auto& json = *static_cast<nlohmann::ordered_json*>(target);
    switch (value.kind) {
      case Scalar::Kind::Null:
        json = nullptr;
        break;
      case Scalar::Kind::Boolean:
        json = value.boolean;
        break;
      case Scalar::Kind::Unsigned:
        json = value.unsigned_value;
        break;
      case Scalar::Kind::Signed:
        json = value.signed_value;
        break;
      case Scalar::Kind::Float:
        json = value.float_value;
        break;
      case Scalar::Kind::String:
        json = std::move(*value.text);
        break;
    }
    return true;
  }
  bool open(Decoder& decoder, void* target, bool array) const override {
    // The target becomes an empty container before its frame is pushed. This keeps {} and [] as
    // such, and drops the old content when a repeated key is read again.
    auto* json = static_cast<nlohmann::ordered_json*>(target);
    if (array) {
      *json = nlohmann::ordered_json::array();
      decoder.push(std::make_unique<RawArrayFrame>(json));
    } else {
      *json = nlohmann::ordered_json::object();
      decoder.push(std::make_unique<RawObjectFrame>(json));
    }
    return true;
  }
};

// RFC 3339: "2024-06-13T08:24:03+02:00", with optional fractional seconds; "t" or a space may
// stand for "T" and "z" for "Z". Returns the failure's text when the text is not one.
std::expected<UtcTime, const char*> parse_rfc3339(std::string_view text) {
  static constexpr const char* too_short = "premature end of input";
  static constexpr const char* invalid = "input contains invalid characters";
  static constexpr const char* out_of_range = "input is out of range";
  std::size_t i = 0;
  const char* error = nullptr;
  // Reads exactly `width` digits and checks the upper bound only. Once an error is set, this
  // helper and the next leave it and the position alone, so the calls can follow one another and
  // the first error is the one returned.
  auto number = [&](int width, int max) {
    int value = 0;
    for (int n = 0; n < width && !error; ++n, ++i) {
      if (i >= text.size())
        error = too_short;
      else if (!is_digit(text[i]))
        error = invalid;
      else
        value = value * 10 + (text[i] - '0');
    }
    if (!error && value > max) error = out_of_range;
    return value;
  };
  auto expect = [&](std::string_view accepted) {
    if (error) return;
    if (i >= text.size())
      error = too_short;
    else if (accepted.find(text[i]) == std::string_view::npos)
      error = invalid;
    else
      ++i;
  };

  const int year = number(4, 9999);
  expect("-");
  const int month = number(2, 12);
  expect("-");
  const int day = number(2, 31);
  expect("Tt ");
  const int hour = number(2, 23);
  expect(":");
  const int minute = number(2, 59);
  expect(":");
  // The sum at the end carries a second of 60 over, so 23:59:60 becomes 00:00:00 of the next day.
  const int second = number(2, 60);  // 60: a leap second
  if (error) return std::unexpected(error);

  std::chrono::microseconds fraction{0};
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t first = i;
    long long micros = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Digits after the sixth are passed over without rounding, so any number of them is accepted
      // without overflow: ".1234567" gives 123456 microseconds.
      if (i - first < 6) micros = micros * 10 + (text[i] - '0');
    }
    if (i == first) return std::unexpected(i >= text.size() ? too_short : invalid);
    // Pads short fractions to microseconds: ".5" has one digit, so 5 is multiplied by ten five
    // times to 500000.
    for (std::size_t n = i - first; n < 6; ++n) micros *= 10;
    fraction = std::chrono::microseconds(micros);
  }

  std::chrono::minutes offset{0};
  // The offset is mandatory, as a local time without one does not name a point in UTC. This check
  // also guarantees a character for the accesses below.
  if (i >= text.size()) return std::unexpected(too_short);
  if (text[i] == 'Z' || text[i] == 'z') {
    ++i;
  } else {
    const char sign = text[i];
    expect("+-");
    const int offset_hours = number(2, 23);
    expect(":");
    const int offset_minutes = number(2, 59);
    if (error) return std::unexpected(error);
    offset = std::chrono::hours(offset_hours) + std::chrono::minutes(offset_minutes);
    if (sign == '-') offset = -offset;
  }
  if (i != text.size()) return std::unexpected("trailing input");

  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Catches what the bounds on single numbers let through: a zero month or day, and days the month
  // does not have, such as 2023-02-29.
  if (month == 0 || day == 0 || !date.ok()) return std::unexpected(out_of_range);
  // The offset is how far local time is ahead of UTC, hence the subtraction: 08:24:03+02:00
  // becomes 06:24:03.
  return UtcTime(std::chrono::sys_days(date)) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) + fraction - offset;
}

class UtcTimeReader final : public ValueReader {
 public:
  std::string_view expected() const override { return "an RFC 3339 formatted date and time string"; }
  bool scalar(Decoder& decoder, void* target, Scalar& value) const override {
    if (value.kind != Scalar::Kind::String) return ValueReader::scalar(decoder, target, value);
    auto time = parse_rfc3339(*value.text);
    // The text parser gives no position of its own, so the error points just after the closing
    // quote.
    if (!time) return decoder.fail_here(time.error());
    *static_cast<UtcTime*>(target) = *time;
    return true;
  }
};

// A record read from an object: keys in any order, unknown keys skipped, each declared key at
// most once; at the end every required field must have been seen.
class RecordObjectFrame final : public Frame {
 public:
  RecordObjectFrame(const RecordReaderBase& reader, void* record)
      : fields_(reader.fields()), record_(record), seen_(fields_.size(), false) {}

  bool key(Decoder& decoder, std::string& key) override {
    auto field =
        std::find_if(fields_.begin(), fields_.end(), [&](const FieldInfo& f) { return f.key == key; });
    if (field == fields_.end()) {
      pending_ = {&skip_reader(), nullptr};
      return true;
    }
    const auto index = static_cast<std::size_t>(field - fields_.begin());
    // In {"a":1,"a":2} the second key ends at byte 10, which is the column reported for a known
    // field `a`. Unknown keys are not tracked and may repeat.
    if (seen_[index]) return decoder.fail("duplicate field `" + key + "`", decoder.after_key());
    seen_[index] = true;
    // The address inside the record stays valid while the value is read, as a list holding the
    // record grows only after the record is closed.
    pending_ = {&field->reader(), field->locate(record_)};
    return true;
  }
  Slot next() override { return pending_; }
  bool close(Decoder& decoder) override {
    // Names the first missing field in declaration order. An explicit null counts as seen; whether
    // it is acceptable was decided by the field's reader.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (!seen_[i] && !fields_[i].optional) {
        return decoder.fail_here("missing field `" + std::string(fields_[i].key) + "`");
      }
    }
    return true;
  }

 private:
  // Must stay declared before `seen_`, whose size is taken from it during construction.
  std::span<const FieldInfo> fields_;
  void* record_;
  std::vector<bool> seen_;
  Slot pending_{nullptr, nullptr};
};

// A record read from an array: one element per field, in declaration order.
class RecordArrayFrame final : public Frame {
 public:
  RecordArrayFrame(const RecordReaderBase& reader, void* record) : reader_(reader), record_(record) {}

  Slot next() override {
    const auto fields = reader_.fields();
    // Surplus elements are counted as well, so the length error can state the real number: seven
    // elements for five fields give "invalid length 7".
    const std::size_t index = count_++;
    if (index >= fields.size()) return {&skip_reader(), nullptr};
    return {&fields[index].reader(), fields[index].locate(record_)};
  }
  bool close(Decoder& decoder) override {
    // Needs an exact match, so even an optional field must have its element here, with null
    // standing for absent.
    if (count_ == reader_.fields().size()) return true;
    return decoder.fail_here("invalid length " + std::to_string(count_) + ", expected " +
                             std::string(reader_.names().with_length));
  }

 private:
  const RecordReaderBase& reader_;
  void* record_;
  std::size_t count_ = 0;
};

class ListFrame final : public Frame {
 public:
  ListFrame(const ListReaderBase& reader, void* list) : reader_(reader), list_(list) {}
  // Growing the vector may move earlier elements, but each is completely read before the next one
  // starts, so no frame still points at them.
  Slot next() override { return {&reader_.element(), reader_.emplace_back(list_)}; }

 private:
  const ListReaderBase& reader_;
  void* list_;
};

}  // namespace

bool OptionalReaderBase::scalar(Decoder& decoder, void* target, Scalar& value) const {
  if (value.kind == Scalar::Kind::Null) {
    reset(target);
    return true;
  }
  // A default value is created first, so that the inner reader has an object to fill. Its errors
  // name the inner type, for example "expected u32".
  return inner().scalar(decoder, emplace(target), value);
}

bool OptionalReaderBase::open(Decoder& decoder, void* target, bool array) const {
  return inner().open(decoder, emplace(target), array);
}

bool ListReaderBase::open(Decoder& decoder, void* target, bool array) const {
  // An object is refused with "invalid type: map, expected a sequence"; scalars, null included,
  // fall to the default refusal.
  if (!array) return ValueReader::open(decoder, target, array);
  // The list is not cleared, so elements are added after whatever the target already holds.
  decoder.push(std::make_unique<ListFrame>(*this, target));
  return true;
}

bool RecordReaderBase::open(Decoder& decoder, void* target, bool array) const {
  if (array) {
    decoder.push(std::make_unique<RecordArrayFrame>(*this, target));
  } else {
    decoder.push(std::make_unique<RecordObjectFrame>(*this, target));
  }
  return true;
}

const ValueReader& string_reader() {
  static const StringReader reader;
  return reader;
}

const ValueReader& bool_reader() {
  static const BoolReader reader;
  return reader;
}

const ValueReader& u32_reader() {
  static const IntReader<std::uint32_t> reader("u32");
  return reader;
}

const ValueReader& i32_reader() {
  static const IntReader<std::int32_t> reader("i32");
  return reader;
}

const ValueReader& raw_json_reader() {
  static const RawJsonReader reader;
  return reader;
}

const ValueReader& utc_time_reader() {
  static const UtcTimeReader reader;
  return reader;
}

}  // namespace zalveth::net::decode
