// Checks that bytes really are one small PNG image that decodes completely.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tessaloom::image {

struct PngSize {
  uint32_t width;
  uint32_t height;
  bool operator==(const PngSize&) const = default;
};

// Answers the image's pixel size only when all of these hold:
// - the bytes begin with the PNG signature;
// - they hold exactly one image: an animation control chunk (acTL) declaring any frame
//   count other than one counts as several images (or a broken file), as does a second
//   acTL chunk;
// - the header's width and height are both in 1...maxDimension (checked before any
//   decoding starts);
// - every row of the image decodes without an error, all data up to the end chunk is
//   present and intact, and the decoded size equals the header's size.
// Nothing is kept of the pixels: decoding uses a single row buffer, so memory stays
// bounded by the width.
std::optional<PngSize> checkSinglePng(std::span<const uint8_t> bytes, uint32_t maxDimension);

}  // namespace tessaloom::image
