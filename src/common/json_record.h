// The one JSON helper every record goes through.
//
// Decoding: object keys match fields without regard to ASCII letter case (an exact
// match wins), unknown keys are ignored, missing keys and null leave the field as it
// is, a value of the wrong kind or out of range fails with a text naming the field.
// Encoding: fields in record order, dictionary keys sorted by bytes, compact.
//
// A record opts in with a static `jsonFields()` returning a tuple of `jsonField`s.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/result.h"

namespace json {

using Json = nlohmann::ordered_json;

template <typename Record, typename T>
struct Field {
  const char* key;
  T Record::*member;
};

template <typename Record, typename T>
constexpr Field<Record, T> jsonField(const char* key, T Record::*member) {
  return {key, member};
}

template <typename T>
concept JsonRecord = requires { T::jsonFields(); };

struct DecodeError {
  std::string text;
};

namespace detail {

inline std::string kindName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "text";
    case Json::value_t::boolean: return "true/false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    default: return "null";
  }
}

[[noreturn]] inline void fail(const std::string& where, const std::string& what) {
  throw DecodeError{"field \"" + where + "\": " + what};
}

inline std::string child(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <typename T>
void decodeValue(const Json& j, T& out, const std::string& where);

template <typename T>
struct IsMap : std::false_type {};
template <typename V>
struct IsMap<std::map<std::string, V>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename V>
struct IsVector<std::vector<V>> : std::true_type {};

template <JsonRecord T>
void decodeRecord(const Json& j, T& out, const std::string& where) {
  if (!j.is_object()) fail(where.empty() ? "(top level)" : where, "expected an object, got " + kindName(j));
  constexpr auto fields = T::jsonFields();
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    bool matched = false;
    // Exact spelling first, then any letter case.
    for (int pass = 0; pass < 2 && !matched; ++pass) {
      std::apply(
          [&](const auto&... field) {
            (([&] {
               if (matched) return;
               bool hit = pass == 0 ? key == field.key : equalsIgnoringCase(key, field.key);
               if (hit) {
                 matched = true;
                 decodeValue(it.value(), out.*(field.member), child(where, field.key));
               }
             }()),
             ...);
          },
          fields);
    }
  }
}

template <typename T>
void decodeValue(const Json& j, T& out, const std::string& where) {
  if (j.is_null()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) fail(where, "expected text, got " + kindName(j));
    out = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) fail(where, "expected true/false, got " + kindName(j));
    out = j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_unsigned()) {
      const auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        fail(where, std::to_string(v) + " is out of range for this field");
      }
      out = static_cast<T>(v);
    } else if (j.is_number_integer()) {
      const auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0) fail(where, std::to_string(v) + " is out of range for this field");
      } else {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
          fail(where, std::to_string(v) + " is out of range for this field");
        }
      }
      out = static_cast<T>(v);
    } else if (j.is_number_float()) {
      fail(where, "expected a whole number, got " + j.dump());
    } else {
      fail(where, "expected a number, got " + kindName(j));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) fail(where, "expected a number, got " + kindName(j));
    const double v = j.get<double>();
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max())) {
      fail(where, j.dump() + " is out of range for this field");
    }
    out = static_cast<T>(v);
  } else if constexpr (IsMap<T>::value) {
    if (!j.is_object()) fail(where, "expected an object, got " + kindName(j));
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type value{};
      decodeValue(it.value(), value, child(where, it.key()));
      out[it.key()] = std::move(value);
    }
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) fail(where, "expected a list, got " + kindName(j));
    out.clear();
    for (size_t i = 0; i < j.size(); ++i) {
      typename T::value_type value{};
      decodeValue(j[i], value, where + "[" + std::to_string(i) + "]");
      out.push_back(std::move(value));
    }
  } else {
    static_assert(JsonRecord<T>, "type has no JSON mapping");
    decodeRecord(j, out, where);
  }
}

template <typename T>
Json encodeValue(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
    return Json(value);
  } else if constexpr (IsMap<T>::value) {
    // A map's keys are unique: appended in its (sorted) order without a look-up, which in an
    // ordered object is linear and made the 100,000 keys of a CRC list quadratic.
    Json object = Json::object();
    auto& members = static_cast<typename Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    members.reserve(value.size());
    for (const auto& [key, item] : value) members.emplace_back(key, encodeValue(item));
    return object;
  } else if constexpr (IsVector<T>::value) {
    Json array = Json::array();
    for (const auto& item : value) array.push_back(encodeValue(item));
    return array;
  } else {
    static_assert(JsonRecord<T>, "type has no JSON mapping");
    Json object = Json::object();
    std::apply([&](const auto&... field) { ((object[field.key] = encodeValue(value.*(field.member))), ...); },
               T::jsonFields());
    return object;
  }
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; keep the plain part.
inline std::string plainMessage(const char* what) {
  std::string text(what);
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace detail

// Decodes `text` into `out` (fields not in the text keep their values).
template <typename T>
platform::Result<void> decodeInto(std::string_view text, T& out) {
  try {
    // A map's order does not matter: its text is parsed into sorted storage and then copied whole,
    // because parsing into an ordered object looks up every key linearly (quadratic for the
    // 100,000 keys of a CRC list). A repeated key keeps its last value either way.
    const Json j = detail::IsMap<T>::value ? Json(nlohmann::json::parse(text.begin(), text.end()))
                                        : Json::parse(text.begin(), text.end());
    detail::decodeValue(j, out, "");
    return {};
  } catch (const Json::exception& e) {
    return platform::Error{detail::plainMessage(e.what())};
  } catch (const DecodeError& e) {
    return platform::Error{e.text};
  }
}

template <typename T>
platform::Result<T> decode(std::string_view text) {
  T value{};
  auto result = decodeInto(text, value);
  if (!result) return platform::Error{result.error()};
  return value;
}

template <typename T>
Json toJson(const T& value) {
  return detail::encodeValue(value);
}

// Compact text; invalid UTF-8 in texts is replaced rather than thrown on.
template <typename T>
std::string encode(const T& value) {
  return toJson(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace json
