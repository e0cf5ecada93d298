// Reads the remote services' JSON answers into records. Each record lists its fields once and one
// generic reader walks the body for all of them, so a new record is a field list, not a parser.
// A failure says what was wrong and where, with its line and column in the body ("missing field
// `x` at line 1 column 9"): that text is all a user sees of a service's changed or broken answer,
// and with it the place can be found in the document without a debugger.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zalveth::net {

/// A point in time in UTC, read from an RFC 3339 text with an offset.
using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

namespace decode {

/// How deep arrays and objects may nest in a decoded body.
inline constexpr std::size_t MAX_NESTING = 128;

/// How a record is named in decoding errors.
struct RecordNames {
  std::string_view type;         // a value of the wrong kind: "expected struct LoaderVersion"
  std::string_view with_length;  // an array of the wrong length: "struct LoaderVersion with 5 elements"
};

/// One field of a record: its JSON key and the member it fills. A std::optional member is
/// optional (absent when the key is missing or null); every other member is required.
template <class Record, class Member>
struct Field {
  using member_type = Member;
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

/// A record declares `static constexpr RecordNames json_names` and
/// `static constexpr std::tuple<Field...> json_fields` (in declaration order).
template <class T>
concept JsonRecord = requires {
  { T::json_names } -> std::convertible_to<RecordNames>;
  std::tuple_size<std::remove_cvref_t<decltype(T::json_fields)>>::value;
};

class Decoder;  // the state of one decoding, private to decode.cc

/// A JSON scalar as the reader met it.
struct Scalar {
  enum class Kind { Null, Boolean, Unsigned, Signed, Float, String };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;  // non-negative integers
  std::int64_t signed_value = 0;     // negative integers
  double float_value = 0;            // fractions, exponents, integers too large for 64 bits, -0
  std::string* text = nullptr;       // strings; the reader may move from it
};

/// How values of one C++ type are read from JSON; one shared instance per type.
class ValueReader {
 public:
  virtual ~ValueReader() = default;
  /// The type as named in "expected ..." texts ("u32", "a string", "struct LoaderVersion").
  virtual std::string_view expected() const = 0;
  /// A scalar in this value's place. Returns false once the failure is recorded in `decoder`.
  virtual bool scalar(Decoder& decoder, void* target, Scalar& value) const;
  /// An object (`array` false) or array opens in this value's place: pushes what reads its
  /// contents, or fails. The default refuses both.
  virtual bool open(Decoder& decoder, void* target, bool array) const;
};

const ValueReader& string_reader();
const ValueReader& bool_reader();
const ValueReader& u32_reader();
const ValueReader& i32_reader();
const ValueReader& raw_json_reader();
const ValueReader& utc_time_reader();

/// The shared reader of T; one function for every type a record field may have.
template <class T>
const ValueReader& reader_for();

// Each kind of reader is a base class whose logic lives once in decode.cc and a small template
// that knows only the C++ type, so that a new record adds no decoding code to every file that
// includes this one.
class OptionalReaderBase : public ValueReader {
 public:
  std::string_view expected() const override { return inner().expected(); }
  bool scalar(Decoder& decoder, void* target, Scalar& value) const override;
  bool open(Decoder& decoder, void* target, bool array) const override;

 protected:
  virtual const ValueReader& inner() const = 0;
  virtual void reset(void* target) const = 0;
  virtual void* emplace(void* target) const = 0;
};

template <class T>
class OptionalReader final : public OptionalReaderBase {
 protected:
  const ValueReader& inner() const override { return reader_for<T>(); }
  void reset(void* target) const override { static_cast<std::optional<T>*>(target)->reset(); }
  void* emplace(void* target) const override { return &static_cast<std::optional<T>*>(target)->emplace(); }
};

class ListReaderBase : public ValueReader {
 public:
  std::string_view expected() const override { return "a sequence"; }
  bool open(Decoder& decoder, void* target, bool array) const override;
  virtual const ValueReader& element() const = 0;
  /// Appends a default element to the list and returns it.
  virtual void* emplace_back(void* list) const = 0;
};

template <class T>
class ListReader final : public ListReaderBase {
 public:
  const ValueReader& element() const override { return reader_for<T>(); }
  void* emplace_back(void* list) const override {
    return &static_cast<std::vector<T>*>(list)->emplace_back();
  }
};

/// A record field as the generic reader sees it.
struct FieldInfo {
  std::string_view key;
  const ValueReader& (*reader)();
  void* (*locate)(void* record);  // the member inside a record
  bool optional;
};

class RecordReaderBase : public ValueReader {
 public:
  std::string_view expected() const override { return names().type; }
  bool open(Decoder& decoder, void* target, bool array) const override;
  virtual const RecordNames& names() const = 0;
  virtual std::span<const FieldInfo> fields() const = 0;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <JsonRecord T>
class RecordReader final : public RecordReaderBase {
 public:
  const RecordNames& names() const override { return T::json_names; }
  std::span<const FieldInfo> fields() const override { return fields_; }

 private:
  using Fields = std::remove_cvref_t<decltype(T::json_fields)>;

  template <std::size_t... I>
  static constexpr std::array<FieldInfo, sizeof...(I)> make_fields(std::index_sequence<I...>) {
    return {FieldInfo{std::get<I>(T::json_fields).key,
                      &reader_for<typename std::tuple_element_t<I, Fields>::member_type>,
                      [](void* record) -> void* {
                        return &(static_cast<T*>(record)->*(std::get<I>(T::json_fields).member));
                      },
                      is_optional<typename std::tuple_element_t<I, Fields>::member_type>::value}...};
  }

  static constexpr auto fields_ = make_fields(std::make_index_sequence<std::tuple_size_v<Fields>>{});
};

template <class T>
const ValueReader& reader_for() {
  if constexpr (std::is_same_v<T, std::string>) {
    return string_reader();
  } else if constexpr (std::is_same_v<T, bool>) {
    return bool_reader();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return u32_reader();
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return i32_reader();
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return raw_json_reader();
  } else if constexpr (std::is_same_v<T, UtcTime>) {
    return utc_time_reader();
  } else if constexpr (is_optional<T>::value) {
    static const OptionalReader<typename T::value_type> reader;
    return reader;
  } else if constexpr (is_vector<T>::value) {
    static const ListReader<typename T::value_type> reader;
    return reader;
  } else {
    static_assert(JsonRecord<T>, "no JSON reader for this type");
    static const RecordReader<T> reader;
    return reader;
  }
}

/// Reads `body` as one JSON document into `*target` (of the type `reader` reads). Returns the
/// error text with its position, or nothing on success.
std::optional<std::string> decode_into(std::string_view body, const ValueReader& reader, void* target);

}  // namespace decode

/// Decodes a reply body as one JSON document into T: a record, a std::vector of records, or
/// any of the field types. The error is the message with its position, e.g.
/// "missing field `stableIntermediaryGeneration` at line 1 column 35".
template <class T>
std::expected<T, std::string> decode_json(std::string_view body) {
  T value{};
  if (auto error = decode::decode_into(body, decode::reader_for<T>(), &value)) {
    return std::unexpected(std::move(*error));
  }
  return value;
}

}  // namespace zalveth::net
