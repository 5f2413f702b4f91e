// What the worker's JSON records share: the parse and the field forms they are checked for.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace tessaloom::customization::detail {

// The JSON object in `bytes`; none for text that is not one JSON object.
std::optional<nlohmann::json> parsed_object(std::string_view bytes);

// Whether the object's "schemaVersion" is the JSON integer 1 (not a boolean, not a real).
bool is_schema_version_one(const nlohmann::json& object);

// Whether `value` is 64 lower-case hexadecimal digits.
bool is_sha256_text(std::string_view value) noexcept;

}  // namespace tessaloom::customization::detail
