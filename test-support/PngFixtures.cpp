/*
 * Makes small PNGs with libpng and then damages or patches their bytes. makePng prepares the
 * pixels and lets writeImage drive libpng, whose output appendToVector collects in memory. The
 * other functions rely on the chunk layout: a 4-byte big-endian length, a 4-byte type, the data
 * and a 4-byte CRC over type and data. Offsets from findChunk point at the length, so the data
 * starts 8 bytes further on. The functions that look a chunk up through chunkAt throw when it is
 * absent.
 */
#include "test-support/PngFixtures.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <stdexcept>

namespace tessaloom::testing {

namespace {

void putBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t readBigEndian32(const uint8_t* p) {
  // Widened before shifting, so that a high first byte is not shifted into the sign of an int.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  putBigEndian32(b, v);
  out.insert(out.end(), b, b + 4);
}

uint32_t chunkCrc(const uint8_t* typeAndData, size_t size) {
  // The inner call gives zlib's starting value. The pointer must be at the chunk's type, since the
  // length is not part of the CRC.
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), typeAndData, static_cast<uInt>(size)));
}

size_t chunkAt(std::span<const uint8_t> png, std::string_view type) {
  auto offset = findChunk(png, type);
  if (!offset) throw std::runtime_error("no " + std::string(type) + " chunk");
  return *offset;
}

void appendToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Passed instead of null, for which libpng would use its own flush and treat the output vector as
// a FILE.
void flushNothing(png_structp) {}

// libpng's error handler must not return, so this jumps back to the setjmp in writeImage.
[[noreturn]] void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onPngWarning(png_structp, png_const_charp) {}

// Only trivially destructible locals between setjmp and the libpng calls.
bool writeImage(png_structp png, png_infop info, const PngSpec& spec, const png_color* palette, png_bytepp rows) {
  // Set before any libpng call below; an error in one of them comes back here with 1. The buffers
  // belong to makePng, so the jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // As many entries as the depth can index: 4 at depth 2, 256 at depth 8.
  if (spec.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 1 << spec.bitDepth);
  png_write_info(png, info);
  for (const PngChunk& chunk : spec.extraChunks)
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(chunk.type.c_str()), chunk.data.data(), chunk.data.size());
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> makePng(const PngSpec& spec) {
  int channels = 0;
  switch (spec.colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: throw std::runtime_error("makePng: unknown colour type");
  }
  // Rounded up to whole bytes: 5 palette pixels at depth 2 are 10 bits, so 2 bytes.
  const size_t rowBytes = (size_t{spec.width} * channels * spec.bitDepth + 7) / 8;
  std::vector<uint8_t> pixels(rowBytes * spec.height);
  // With 4-byte rows, byte 5 is 35 + 13 = 48. A width of 0 leaves no pixels, so the division by
  // `rowBytes` is not reached.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / rowBytes * 13) & 0xFF);
  std::vector<png_bytep> rows(spec.height);
  // These point into `pixels`, which must not be resized before the image is written.
  for (uint32_t y = 0; y < spec.height; ++y) rows[y] = pixels.data() + y * rowBytes;
  std::vector<png_color> palette(256);
  for (int i = 0; i < 256; ++i)
    palette[i] = png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i / 2)};

  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  if (!png) throw std::runtime_error("makePng: png_create_write_struct");
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendToVector, flushNothing);
  const bool ok = info && writeImage(png, info, spec, palette.data(), rows.data());
  // Runs before the throw below, so libpng's structures are freed on failure too.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("makePng: libpng refused the image");
  return out;
}

PngChunk acTLChunk(uint32_t numFrames, uint32_t numPlays) {
  PngChunk chunk{"acTL", std::vector<uint8_t>(8)};
  putBigEndian32(chunk.data.data(), numFrames);
  putBigEndian32(chunk.data.data() + 4, numPlays);
  return chunk;
}

PngChunk fcTLChunk(uint32_t sequenceNumber, uint32_t width, uint32_t height) {
  PngChunk chunk{"fcTL", std::vector<uint8_t>(26)};
  uint8_t* d = chunk.data.data();
  putBigEndian32(d, sequenceNumber);
  putBigEndian32(d + 4, width);
  putBigEndian32(d + 8, height);
  // x and y offsets 0; delay 1/10 s; dispose none; blend source.
  d[20] = 0;
  // Bytes 20 to 23 hold two 16-bit numbers, 1 over 10. The fields not set here keep the vector's
  // zeros.
  d[21] = 1;
  d[22] = 0;
  d[23] = 10;
  return chunk;
}

std::vector<uint8_t> encodeChunk(const PngChunk& chunk) {
  // The type field has a fixed width; another length would shift the data and the CRC.
  if (chunk.type.size() != 4) throw std::runtime_error("encodeChunk: chunk type must have four letters");
  std::vector<uint8_t> out;
  appendBigEndian32(out, static_cast<uint32_t>(chunk.data.size()));
  out.insert(out.end(), chunk.type.begin(), chunk.type.end());
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  // Skips the 4 length bytes.
  appendBigEndian32(out, chunkCrc(out.data() + 4, 4 + chunk.data.size()));
  return out;
}

std::optional<size_t> findChunk(std::span<const uint8_t> png, std::string_view type) {
  // Steps over the 8-byte signature without checking it.
  size_t pos = 8;
  // 12 bytes are the length, type and CRC of a chunk without data.
  while (png.size() >= pos + 12) {
    const uint32_t length = readBigEndian32(png.data() + pos);
    // Matched before the length is checked, so a chunk whose data is cut off is still found.
    if (std::string_view(reinterpret_cast<const char*>(png.data() + pos + 4), 4) == type) return pos;
    // The loop condition keeps this subtraction from wrapping. With 30 bytes and `pos` 8, a length
    // above 10 ends the search.
    if (length > png.size() - pos - 12) break;
    pos += 12 + size_t{length};
  }
  return std::nullopt;
}

void setHeaderSize(std::vector<uint8_t>& png, uint32_t width, uint32_t height) {
  const size_t at = chunkAt(png, "IHDR");
  putBigEndian32(png.data() + at + 8, width);
  putBigEndian32(png.data() + at + 12, height);
  // Comes last because the CRC covers the new sizes; 13 is the size of IHDR's data.
  putBigEndian32(png.data() + at + 8 + 13, chunkCrc(png.data() + at + 4, 4 + 13));
}

void corruptChunkCrc(std::vector<uint8_t>& png, std::string_view type) {
  const size_t at = chunkAt(png, type);
  const size_t crcAt = at + 8 + readBigEndian32(png.data() + at);
  // A CRC beyond the end of the bytes makes `at` throw. A second call restores the byte.
  png.at(crcAt) ^= 0xFF;
}

std::vector<uint8_t> truncatedTo(std::span<const uint8_t> bytes, size_t length) {
  // A length beyond the end gives a full copy.
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(length, bytes.size()));
}

std::vector<uint8_t> truncatedInsideChunk(std::span<const uint8_t> png, std::string_view type) {
  const size_t at = chunkAt(png, type);
  // The length field still claims all the data. For IHDR at offset 8 this keeps 8 + 8 + 6 = 22
  // bytes.
  return truncatedTo(png, at + 8 + readBigEndian32(png.data() + at) / 2);
}

}  // namespace tessaloom::testing
