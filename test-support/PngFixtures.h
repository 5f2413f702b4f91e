// Small PNG files made in memory with libpng, and the surgery tests need on them
// (patched headers, broken CRCs, truncation).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::testing {

struct PngChunk {
  std::string type;  // four letters
  std::vector<uint8_t> data;
};

struct PngSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  int colorType = 6;  // 0 grey, 2 RGB, 3 palette (a full 256-entry palette is written), 4 grey+alpha, 6 RGBA
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<PngChunk> extraChunks = {};  // written after IHDR (and PLTE), before the image data
};

// A complete PNG with a varied pixel pattern. Throws std::runtime_error if libpng refuses.
std::vector<uint8_t> makePng(const PngSpec& spec);

// Animation control: num_frames and num_plays.
PngChunk acTLChunk(uint32_t numFrames, uint32_t numPlays = 0);
// Frame control for a frame covering the whole image at the origin.
PngChunk fcTLChunk(uint32_t sequenceNumber, uint32_t width, uint32_t height);

// Length, type, data and CRC, ready to splice into a file.
std::vector<uint8_t> encodeChunk(const PngChunk& chunk);

// Offset of the first chunk of this type (at its length field), if any.
std::optional<size_t> findChunk(std::span<const uint8_t> png, std::string_view type);

// Rewrites IHDR's width and height and recomputes its CRC, so only the values are wrong.
void setHeaderSize(std::vector<uint8_t>& png, uint32_t width, uint32_t height);
// Flips the stored CRC of the first chunk of this type.
void corruptChunkCrc(std::vector<uint8_t>& png, std::string_view type);

// The first `length` bytes.
std::vector<uint8_t> truncatedTo(std::span<const uint8_t> bytes, size_t length);
// Cut halfway through the data of the first chunk of this type.
std::vector<uint8_t> truncatedInsideChunk(std::span<const uint8_t> png, std::string_view type);

}  // namespace tessaloom::testing
