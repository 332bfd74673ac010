#pragma once

// The JSON the plugin programs that run without Qt need: reading the request pellix sends and
// writing the one-object response.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::plugin {

struct JsonMember;

struct JsonValue
{
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string; // UTF-8
    std::vector<JsonValue> array;
    std::vector<JsonMember> object; // in document order

    /// The member's value (the last one of that name), or null when this is no object or has none.
    const JsonValue *member(std::string_view name) const;
    /// The member's text, or nothing when it is missing or not a string.
    std::optional<std::string> text(std::string_view name) const;
};

// A named struct rather than std::pair: a pair of an incomplete type cannot be a member's element.
struct JsonMember
{
    std::string name;
    JsonValue value;
};

/// One JSON document (RFC 8259, UTF-8); nothing when it is not well-formed.
std::optional<JsonValue> parseJson(std::string_view document);

/// A JSON string literal of the text, quotes included; invalid UTF-8 becomes U+FFFD.
std::string jsonString(std::string_view text);

} // namespace pellix::plugin
