// JSONValue: the one in-memory form of JSON, its parser and its protocol-line writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace adapter {

class JSONValue;

/// Thrown by JSONValue::protocolLine() when a value cannot be written as JSON text
/// (a string or key that is not valid UTF-8).
class JSONEncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A JSON value with value semantics. Typed accessors never throw: they return an
/// empty optional or a null pointer when the value has another case.
class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  /// Keys are unique and kept in byte order, which is the order the writer uses.
  using Object = std::map<std::string, JSONValue, std::less<>>;
  struct Null {
    bool operator==(const Null&) const = default;
  };

  /// The seven cases, in declaration order.
  enum class Kind { Bool, Int, Double, String, Array, Object, Null };

  /// Creates JSON null.
  JSONValue() = default;
  JSONValue(Null) {}
  JSONValue(std::nullptr_t) {}
  JSONValue(bool value) : value_(value) {}
  JSONValue(std::int64_t value) : value_(value) {}
  JSONValue(int value) : value_(static_cast<std::int64_t>(value)) {}
  JSONValue(double value) : value_(value) {}
  JSONValue(std::string value) : value_(std::move(value)) {}
  JSONValue(std::string_view value) : value_(std::string(value)) {}
  JSONValue(const char* value) : value_(std::string(value)) {}
  JSONValue(Array value) : value_(std::move(value)) {}
  JSONValue(Object value) : value_(std::move(value)) {}

  /// The deepest level at which `parse` accepts a value, the whole text being level 1
  /// (`[[1]]` reaches level 3). Far above any line of the protocol (three levels at most),
  /// and low enough that reading, writing, comparing
  /// and destroying such a value, each by recursion, fit in a Mac's 512 KiB secondary-thread
  /// stack with room to spare, in unoptimised sanitizer builds too.
  static constexpr std::size_t maxNesting = 128;

  /// Parses one JSON text (RFC 8259, UTF-8), with white space around it allowed.
  /// Returns nothing for invalid JSON, invalid UTF-8, an empty buffer or nesting
  /// deeper than `maxNesting`. Integers within the signed 64-bit range become
  /// Int, every other number Double. Safe to call from any thread.
  static std::optional<JSONValue> parse(std::string_view bytes);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  /// For an object, the value stored under `key`; otherwise, or when absent, null pointer.
  const JSONValue* operator[](std::string_view key) const;

  std::optional<bool> boolValue() const;
  std::optional<std::int64_t> intValue() const;
  std::optional<double> doubleValue() const;
  /// The text of a string; nothing for every other case (no conversion).
  std::optional<std::string_view> stringValue() const;
  const Array* arrayValue() const;
  const Object* objectValue() const;

  /// An Int as is; a finite Double without fraction in [-2^63, 2^63) as that integer;
  /// nothing otherwise.
  std::optional<std::int64_t> wholeNumberValue() const;

  /// The value as one protocol line: compact JSON, keys sorted at every depth, solidus
  /// unescaped, control characters escaped, non-finite doubles as null, then exactly
  /// one line feed. Throws JSONEncodeError when a string or key is not valid UTF-8.
  std::string protocolLine() const;

  /// Appends the compact JSON text of the value (no line feed) to `out`.
  /// Throws JSONEncodeError as protocolLine() does; `out` may then hold a partial text.
  void writeTo(std::string& out) const;

  /// Same case and equal payloads; Int 1 differs from Double 1.0; NaN equals nothing.
  friend bool operator==(const JSONValue& a, const JSONValue& b);

 private:
  std::variant<bool, std::int64_t, double, std::string, Array, Object, Null> value_ = Null{};
};

}  // namespace adapter
