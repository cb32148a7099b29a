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

// Converts one DOM element. The recursion depth is bounded by the parser's depth limit.
JSONValue fromElement(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::NULL_VALUE:
      return JSONValue();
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
    case element_type::ARRAY: {
      simdjson::dom::array array = element.get_array().value_unsafe();
      JSONValue::Array values;
      values.reserve(array.size());
      for (simdjson::dom::element item : array) values.push_back(fromElement(item));
      return JSONValue(std::move(values));
    }
    case element_type::OBJECT: {
      // Held in a local: value_unsafe() refers into the temporary result.
      simdjson::dom::object object = element.get_object().value_unsafe();
      JSONValue::Object members;
      for (simdjson::dom::key_value_pair member : object) {
        // The reader keeps every duplicate key; the first one wins.
        auto [position, inserted] = members.try_emplace(std::string(member.key));
        if (inserted) position->second = fromElement(member.value);
      }
      return JSONValue(std::move(members));
    }
  }
  return JSONValue();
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

void appendEscape(std::string& out, unsigned char byte) {
  const char escape = kEscapes[byte];
  if (escape != 'u') {
    const char pair[2] = {'\\', escape};
    out.append(pair, 2);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const char sequence[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
  out.append(sequence, 6);
}

void writeString(std::string& out, std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* position = begin;
  const char* run = begin;
  std::uint64_t seenBits = 0;
  out.push_back('"');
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
        out.append(run, position);
        appendEscape(out, byte);
        run = position + 1;
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
  if ((seenBits & kHighBits) != 0 && !simdjson::validate_utf8(begin, text.size())) {
    throw JSONEncodeError("A string is not valid UTF-8.");
  }
}

void writeDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
  // A whole double such as 2.0 comes out as "2", which reads back as Int; the fraction
  // keeps it a Double on the way back.
  if (std::find_if(buffer, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr) {
    out.append(".0");
  }
}

void writeInt(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A cheap upper-bound guess of the written size, so that a large payload (an icon) is
// copied into the output once instead of through repeated growth.
std::size_t sizeHint(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::String:
      return value.stringValue()->size() + 2;
    case JSONValue::Kind::Array: {
      std::size_t size = 2;
      for (const JSONValue& item : *value.arrayValue()) size += sizeHint(item) + 1;
      return size;
    }
    case JSONValue::Kind::Object: {
      std::size_t size = 2;
      for (const auto& [key, item] : *value.objectValue()) size += key.size() + 4 + sizeHint(item);
      return size;
    }
    default:
      return 24;
  }
}

}  // namespace

std::optional<JSONValue> JSONValue::parse(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  // One parser per thread, reused: its buffers are allocated once and grow only for a
  // longer line. It copies the line into its own padded buffer.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(bytes.data(), bytes.size(), true).get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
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
  switch (kind()) {
    case Kind::Bool:
      out.append(std::get<bool>(value_) ? "true" : "false");
      return;
    case Kind::Int:
      writeInt(out, std::get<std::int64_t>(value_));
      return;
    case Kind::Double:
      writeDouble(out, std::get<double>(value_));
      return;
    case Kind::String:
      writeString(out, std::get<std::string>(value_));
      return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const JSONValue& item : std::get<Array>(value_)) {
        if (!first) out.push_back(',');
        first = false;
        item.writeTo(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : std::get<Object>(value_)) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, key);
        out.push_back(':');
        item.writeTo(out);
      }
      out.push_back('}');
      return;
    }
    case Kind::Null:
      out.append("null");
      return;
  }
}

std::string JSONValue::protocolLine() const {
  std::string line;
  line.reserve(sizeHint(*this) + 1);
  writeTo(line);
  line.push_back('\n');
  return line;
}

bool operator==(const JSONValue& a, const JSONValue& b) { return a.value_ == b.value_; }

}  // namespace adapter
