// JSONValue: accessors, equality, the reader on top of simdjson and the compact protocol writer.
#include "adapter_core/json_value.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace adapter {

namespace {

// --- Reading ---------------------------------------------------------------------

// Where a thread's reader starts; it grows (keeping its nesting limit) for longer lines.
constexpr std::size_t initialReaderCapacity = 4096;

JSONValue fromElement(simdjson::dom::element element);

// The containers are converted apart from the scalars and kept out of line, so that each
// level of nesting costs the stack only the small frames of fromElement and one of these:
// inlined together, with a sanitizer's red zones around every temporary, a level took 4 KiB.
[[gnu::noinline]] JSONValue fromArray(simdjson::dom::array array) {
  JSONValue::Array values;
  values.reserve(array.size());
  for (simdjson::dom::element item : array) values.push_back(fromElement(item));
  return JSONValue(std::move(values));
}

[[gnu::noinline]] JSONValue fromObject(simdjson::dom::object object) {
  JSONValue::Object members;
  for (simdjson::dom::key_value_pair member : object) {
    // The reader keeps every duplicate key; emplace keeps the first one.
    members.emplace(member.key, fromElement(member.value));
  }
  return JSONValue(std::move(members));
}

[[gnu::noinline]] JSONValue fromScalar(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::BOOL:
      return JSONValue(element.get_bool().value_unsafe());
    case element_type::INT64:
      return JSONValue(element.get_int64().value_unsafe());
    case element_type::UINT64:
      // The reader gives integers from 2^63 up as unsigned; they lie outside the Int range.
      return JSONValue(static_cast<double>(element.get_uint64().value_unsafe()));
    case element_type::DOUBLE:
      return JSONValue(element.get_double().value_unsafe());
    case element_type::STRING:
      return JSONValue(element.get_string().value_unsafe());
    default:
      return JSONValue();
  }
}

// Converts one DOM element. The recursion depth is bounded by the reader's nesting limit.
JSONValue fromElement(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY:
      return fromArray(element.get_array().value_unsafe());
    case element_type::OBJECT:
      return fromObject(element.get_object().value_unsafe());
    default:
      return fromScalar(element);
  }
}

// --- Writing ---------------------------------------------------------------------

// Bytes that must be escaped inside a JSON string: the quotation mark, the reverse
// solidus and U+0000..U+001F. Zero means the byte is written as is; otherwise the
// character that follows the backslash, with 'u' for the six-character form.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  return table;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether any of the eight bytes of `word` needs an escape (checked a word at a time so
// that long Base64 payloads pass quickly).
inline bool wordNeedsEscape(std::uint64_t word) {
  auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighBits;
  return (control | hasZeroByte(word ^ (kOnes * '"')) | hasZeroByte(word ^ (kOnes * '\\'))) != 0;
}

// Writes into the tail of a std::string through a raw cursor: the per-token appends of a
// small message cost a bounds check each instead of a library call. The string is grown
// ahead of the cursor (doubling; a long string goes in with one copy) and cut back to the
// cursor when the writer goes away, also on a throw.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {
    // Room for a typical message, so that most lines are written without growing.
    constexpr std::size_t kInitialRoom = 256;
    const std::size_t used = out_.size();
    out_.resize(used + kInitialRoom);
    cursor_ = out_.data() + used;
    limit_ = out_.data() + out_.size();
  }
  ~TextWriter() { out_.resize(static_cast<std::size_t>(cursor_ - out_.data())); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void room(std::size_t size) {
    if (static_cast<std::size_t>(limit_ - cursor_) < size) grow(size);
  }
  void put(char c) {
    room(1);
    *cursor_++ = c;
  }
  void put(const char* text, std::size_t size) {
    room(size);
    putUnchecked(text, size);
  }
  void put(std::string_view text) { put(text.data(), text.size()); }
  void putUnchecked(char c) { *cursor_++ = c; }
  void putUnchecked(const char* text, std::size_t size) {
    if (size != 0) std::memcpy(cursor_, text, size);
    cursor_ += size;
  }

 private:
  // Kept out of line so that the checks above stay small enough to inline.
  [[gnu::noinline]] void grow(std::size_t size) {
    const auto used = static_cast<std::size_t>(cursor_ - out_.data());
    out_.resize(std::max(out_.size() * 2, used + size));
    cursor_ = out_.data() + used;
    limit_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* cursor_;
  char* limit_;
};

void writeEscape(TextWriter& out, unsigned char byte) {
  const char escape = kEscapes[byte];
  if (escape != 'u') {
    const char pair[2] = {'\\', escape};
    out.put(pair, 2);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const char sequence[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
  out.put(sequence, 6);
}

void writeString(TextWriter& out, std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* position = begin;
  const char* run = begin;
  std::uint64_t seenBits = 0;
  out.put('"');
  while (position != end) {
    if (end - position >= 8) {
      std::uint64_t word;
      std::memcpy(&word, position, 8);
      seenBits |= word;
      if (!wordNeedsEscape(word)) {
        position += 8;
        continue;
      }
    }
    const char* const stop = end - position >= 8 ? position + 8 : end;
    for (; position != stop; ++position) {
      const auto byte = static_cast<unsigned char>(*position);
      seenBits |= byte;
      if (kEscapes[byte] != 0) {
        out.put(run, static_cast<std::size_t>(position - run));
        writeEscape(out, byte);
        run = position + 1;
      }
    }
  }
  const auto rest = static_cast<std::size_t>(end - run);
  out.room(rest + 1);
  out.putUnchecked(run, rest);
  out.putUnchecked('"');
  if ((seenBits & kHighBits) != 0 && !simdjson::validate_utf8(begin, text.size())) {
    throw JSONEncodeError("A string is not valid UTF-8.");
  }
}

void writeDouble(TextWriter& out, double value) {
  if (!std::isfinite(value)) {
    out.put("null");
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.put(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // A whole double such as 2.0 comes out as "2", which reads back as Int; the fraction
  // keeps it a Double on the way back.
  if (std::find_if(buffer, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr) {
    out.put(".0");
  }
}

void writeInt(TextWriter& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.put(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

// Recursion depth is the value's nesting depth: at most the reader's limit for parsed
// values, plus the few levels a message adds around them.
void writeValue(TextWriter& out, const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::Bool:
      out.put(*value.boolValue() ? std::string_view("true") : std::string_view("false"));
      return;
    case JSONValue::Kind::Int:
      writeInt(out, *value.intValue());
      return;
    case JSONValue::Kind::Double:
      writeDouble(out, *value.doubleValue());
      return;
    case JSONValue::Kind::String:
      writeString(out, *value.stringValue());
      return;
    case JSONValue::Kind::Array: {
      out.put('[');
      bool first = true;
      for (const JSONValue& item : *value.arrayValue()) {
        if (!first) out.put(',');
        first = false;
        writeValue(out, item);
      }
      out.put(']');
      return;
    }
    case JSONValue::Kind::Object: {
      out.put('{');
      bool first = true;
      for (const auto& [key, item] : *value.objectValue()) {
        if (!first) out.put(',');
        first = false;
        writeString(out, key);
        out.put(':');
        writeValue(out, item);
      }
      out.put('}');
      return;
    }
    case JSONValue::Kind::Null:
      out.put("null");
      return;
  }
}

// Whether the digits of an integer lie outside the 64-bit range (of either sign).
bool beyond64Bits(std::string_view digits, bool negative) {
  constexpr std::string_view maxPositive = "9223372036854775807";
  constexpr std::string_view maxMagnitude = "9223372036854775808";
  const std::string_view limit = negative ? maxMagnitude : maxPositive;
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// The text with ".0" after every integer that no 64-bit integer holds, so that the reader
// takes it as the double it is. A number is taken whole (sign, digits, fraction, exponent), so
// that the digits of a fraction or an exponent are never mistaken for an integer of their own;
// strings are left alone. Text that is not JSON stays as invalid as it was.
std::string widenBigIntegers(std::string_view text) {
  const auto isDigit = [&text](std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // Copy the string through its closing quote, skipping escaped characters.
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '-' || isDigit(i)) {
      std::size_t end = i + (c == '-' ? 1 : 0);
      const std::size_t digitsStart = end;
      while (isDigit(end)) ++end;
      const std::string_view digits = text.substr(digitsStart, end - digitsStart);
      bool integer = true;
      if (end < text.size() && text[end] == '.') {
        integer = false;
        ++end;
        while (isDigit(end)) ++end;
      }
      if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        integer = false;
        ++end;
        if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
        while (isDigit(end)) ++end;
      }
      out.append(text.substr(i, end - i));
      if (integer && beyond64Bits(digits, c == '-')) out.append(".0");
      i = end;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// Whether the reader refused a number, perhaps an integer beyond 64 bits. Releases from 3.8
// name that case BIGINT_ERROR, earlier ones NUMBER_ERROR. The release numbers are enumerators,
// not preprocessor macros, so the newer name sits in a template branch that older releases
// never instantiate.
template <typename Code>
bool refusedNumber(Code error) {
  if (error == Code::NUMBER_ERROR || error == Code::NUMBER_OUT_OF_RANGE) return true;
  constexpr bool namesBigIntegers =
      simdjson::SIMDJSON_VERSION_MAJOR > 3 ||
      (simdjson::SIMDJSON_VERSION_MAJOR == 3 && simdjson::SIMDJSON_VERSION_MINOR >= 8);
  if constexpr (namesBigIntegers) return error == Code::BIGINT_ERROR;
  return false;
}

}  // namespace

std::optional<JSONValue> JSONValue::parse(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  // One parser per thread, reused: its buffers are allocated once and grow only for a
  // longer line. It copies the line into its own padded buffer.
  thread_local simdjson::dom::parser parser;
  if (parser.capacity() == 0 &&
      parser.allocate(initialReaderCapacity, JSONValue::maxNesting) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  simdjson::dom::element root;
  auto error = parser.parse(bytes.data(), bytes.size(), true).get(root);
  if (refusedNumber(error)) {
    // The reader refuses integers beyond 64 bits; they are ordinary doubles here.
    const std::string widened = widenBigIntegers(bytes);
    if (widened.size() != bytes.size()) {
      error = parser.parse(widened.data(), widened.size(), true).get(root);
    }
  }
  if (error != simdjson::SUCCESS) return std::nullopt;
  return fromElement(root);
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
  const Object* members = objectValue();
  if (members == nullptr) return nullptr;
  const auto found = members->find(key);
  return found == members->end() ? nullptr : &found->second;
}

std::optional<bool> JSONValue::boolValue() const {
  if (const bool* value = std::get_if<bool>(&value_)) return *value;
  return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const {
  if (const std::int64_t* value = std::get_if<std::int64_t>(&value_)) return *value;
  return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
  if (const double* value = std::get_if<double>(&value_)) return *value;
  return std::nullopt;
}

std::optional<std::string_view> JSONValue::stringValue() const {
  if (const std::string* value = std::get_if<std::string>(&value_)) return *value;
  return std::nullopt;
}

const JSONValue::Array* JSONValue::arrayValue() const { return std::get_if<Array>(&value_); }

const JSONValue::Object* JSONValue::objectValue() const { return std::get_if<Object>(&value_); }

std::optional<std::int64_t> JSONValue::wholeNumberValue() const {
  if (const std::int64_t* value = std::get_if<std::int64_t>(&value_)) return *value;
  if (const double* value = std::get_if<double>(&value_)) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    const double d = *value;
    // NaN fails both comparisons; the infinities fail one of them.
    if (d >= -kTwoTo63 && d < kTwoTo63 && std::trunc(d) == d) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}

void JSONValue::writeTo(std::string& out) const {
  TextWriter writer(out);
  writeValue(writer, *this);
}

std::string JSONValue::protocolLine() const {
  std::string line;
  {
    TextWriter writer(line);
    writeValue(writer, *this);
    writer.put('\n');
  }
  return line;
}

bool operator==(const JSONValue& a, const JSONValue& b) { return a.value_ == b.value_; }

}  // namespace adapter
