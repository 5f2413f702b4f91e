#include "platform/image/PngCheck.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tessaloom::image {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
// Ancillary chunks are skipped unread (see below), so these only refuse absurd files.
constexpr png_alloc_size_t kChunkMallocMax = 1 << 20;
constexpr png_uint_32 kChunkCacheMax = 16;

uint32_t readBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t rowBytes = 0;  // one row as stored, before any transformation
};

// Bits per pixel of a valid colour type and bit depth combination, 0 for any other.
unsigned bitsPerPixel(uint8_t colorType, uint8_t bitDepth) {
  auto depthIn = [&](std::initializer_list<int> depths) {
    for (int d : depths)
      if (d == bitDepth) return true;
    return false;
  };
  switch (colorType) {
    case 0: return depthIn({1, 2, 4, 8, 16}) ? bitDepth : 0;  // grey
    case 2: return depthIn({8, 16}) ? 3u * bitDepth : 0;      // RGB
    case 3: return depthIn({1, 2, 4, 8}) ? bitDepth : 0;      // palette
    case 4: return depthIn({8, 16}) ? 2u * bitDepth : 0;      // grey + alpha
    case 6: return depthIn({8, 16}) ? 4u * bitDepth : 0;      // RGBA
    default: return 0;
  }
}

// Walks the chunk list from the signature to IEND without decoding anything: the first
// chunk must be a well-formed IHDR within the size limit, every chunk must fit in the
// bytes, and the file must declare exactly one image. CRCs of everything but acTL are
// left to the decoder.
std::optional<Header> scanChunks(std::span<const uint8_t> bytes, uint32_t maxDimension) {
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
    return std::nullopt;
  std::optional<Header> header;
  bool sawAnimationControl = false;
  size_t pos = sizeof kSignature;
  while (true) {
    if (bytes.size() - pos < 12) return std::nullopt;
    const uint8_t* chunk = bytes.data() + pos;
    const uint32_t length = readBigEndian32(chunk);
    if (length > kMaxChunkLength || length > bytes.size() - pos - 12) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
    const uint8_t* data = chunk + 8;

    if (!header) {
      if (type != "IHDR" || length != 13) return std::nullopt;
      Header h;
      h.width = readBigEndian32(data);
      h.height = readBigEndian32(data + 4);
      if (h.width < 1 || h.width > maxDimension || h.height < 1 || h.height > maxDimension) return std::nullopt;
      const unsigned bits = bitsPerPixel(data[9], data[8]);
      if (bits == 0) return std::nullopt;
      h.rowBytes = (size_t{h.width} * bits + 7) / 8;
      header = h;
    } else if (type == "IHDR") {
      return std::nullopt;
    } else if (type == "acTL") {
      if (sawAnimationControl || length != 8) return std::nullopt;
      const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), chunk + 4, 4 + length));
      if (crc != readBigEndian32(data + length)) return std::nullopt;
      if (readBigEndian32(data) != 1) return std::nullopt;  // num_frames
      sawAnimationControl = true;
    } else if (type == "IEND") {
      return header;
    }
    pos += 12 + size_t{length};
  }
}

struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// libpng callbacks. They leave libpng only through png_error/png_longjmp, so nothing in
// these frames may need a destructor.
void readFromSource(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (length > source->size - source->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, source->data + source->pos, length);
  source->pos += length;
}

[[noreturn]] void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void onPngWarning(png_structp, png_const_charp) {}

// Runs the whole decode under libpng's error jump. Only trivially destructible locals
// live here; everything allocated belongs to the caller or to libpng.
bool decodeAllRows(png_structp png, png_infop info, const Header& header, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  if (png_get_image_width(png, info) != header.width || png_get_image_height(png, info) != header.height) return false;
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != header.rowBytes) return false;
  // Every pass writes into the same row buffer: the pixels are not kept, only the fact
  // that each row decodes.
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < header.height; ++y) png_read_row(png, row, nullptr);
  png_read_end(png, nullptr);
  return true;
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

std::optional<PngSize> checkSinglePng(std::span<const uint8_t> bytes, uint32_t maxDimension) {
  const std::optional<Header> header = scanChunks(bytes, maxDimension);
  if (!header) return std::nullopt;

  // The one row we decode into: at most width × 8 bytes (16-bit RGBA).
  std::vector<png_byte> row(header->rowBytes);
  Source source{bytes.data(), bytes.size(), 0};

  ReadStruct read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  if (!read.png) return std::nullopt;
  read.info = png_create_info_struct(read.png);
  if (!read.info) return std::nullopt;

  const png_uint_32 limit = maxDimension < PNG_UINT_31_MAX ? maxDimension : PNG_UINT_31_MAX;
  png_set_user_limits(read.png, limit, limit);
  png_set_chunk_cache_max(read.png, kChunkCacheMax);
  png_set_chunk_malloc_max(read.png, kChunkMallocMax);
  // Text, colour profiles and every other ancillary chunk (all but tRNS) are skipped
  // without being decompressed or parsed: only the pixels matter here.
  png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_read_fn(read.png, &source, readFromSource);

  if (!decodeAllRows(read.png, read.info, *header, row.data())) return std::nullopt;
  return PngSize{header->width, header->height};
}

}  // namespace tessaloom::image
