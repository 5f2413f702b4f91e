// 128-bit UUIDs: random version 4 values and the canonical 8-4-4-4-12 text form.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::crypto {

class Uuid {
 public:
  using Bytes = std::array<uint8_t, 16>;

  Uuid() = default;  // all zero
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A random version 4 UUID (RFC 4122 variant). Throws std::runtime_error when the random
  // generator fails.
  static Uuid random();

  // Exactly 36 characters: hexadecimal digits of either case with hyphens at offsets 8, 13,
  // 18 and 23. Nothing else is accepted (no braces, no white space, no other lengths).
  static std::optional<Uuid> parse(std::string_view text);

  // Canonical upper-case form, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
  std::string text() const;

  const Bytes& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace tessaloom::crypto

template <>
struct std::hash<tessaloom::crypto::Uuid> {
  size_t operator()(const tessaloom::crypto::Uuid& uuid) const noexcept;
};
