/*
 * Feeds byte vectors built in memory to checkSinglePng and compares the size it returns, or its
 * refusal, with what each case expects. The fixtures make a well-formed PNG, and small helpers
 * alter a copy of it, so a refused case differs from an accepted one in a known way. One table
 * covers size limits, header fields, animation chunks, checksums and pixel formats. A separate
 * loop then cuts one picture at each possible length.
 */
#include <gtest/gtest.h>

#include "platform/image/PngCheck.h"
#include "test-support/PngFixtures.h"

namespace fx = tessaloom::testing;
using tessaloom::image::checkSinglePng;
using tessaloom::image::PngSize;

namespace {

// Both sides of a comparison become text, so a failure prints "4x4" against "refused". A refusal
// carries no reason, so a case passes whichever check refused it.
std::string describe(const std::optional<PngSize>& size) {
  return size ? std::to_string(size->width) + "x" + std::to_string(size->height) : std::string("refused");
}

std::vector<uint8_t> png(uint32_t width, uint32_t height) { return fx::makePng({.width = width, .height = height}); }

// Taking the bytes by value matters: the table passes the same small picture to many rows, and an
// edit in place would spoil the later ones.
std::vector<uint8_t> withHeaderSize(std::vector<uint8_t> bytes, uint32_t width, uint32_t height) {
  fx::setHeaderSize(bytes, width, height);
  return bytes;
}

std::vector<uint8_t> withBadCrc(std::vector<uint8_t> bytes, std::string_view type) {
  fx::corruptChunkCrc(bytes, type);
  return bytes;
}

std::vector<uint8_t> withChunks(uint32_t width, uint32_t height, std::vector<fx::PngChunk> chunks) {
  return fx::makePng({.width = width, .height = height, .extraChunks = std::move(chunks)});
}

}  // namespace

TEST(PngCheck, Table) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<PngSize> expected;
    // Rows that give no limit get 1024. The limit is inclusive: a 3x2 picture passes with 3 and is
    // refused with 2, because its width alone exceeds it.
    uint32_t maxDimension = 1024;
  };
  const std::vector<uint8_t> small = png(4, 4);
  // The cut at 20 bytes falls inside IHDR: 8 of signature, 4 of length, 4 of type and 4 of width.
  // The first letter's case decides the fate of an unknown chunk: lower case, as in "teST", marks
  // it ancillary and skippable, while "TEST" is critical and must be refused.
  const Case cases[] = {
      {"1x1", png(1, 1), PngSize{1, 1}},
      {"1024x1024 at the limit", png(1024, 1024), PngSize{1024, 1024}},
      {"1025x1025", png(1025, 1025), std::nullopt},
      {"too wide, one row", png(1025, 1), std::nullopt},
      {"too tall, one column", png(1, 1025), std::nullopt},
      {"limit passed by the caller", png(3, 2), std::nullopt, 2},
      {"exactly the caller's limit", png(3, 2), PngSize{3, 2}, 3},
      {"JPEG bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00}, std::nullopt},
      {"empty input", {}, std::nullopt},
      {"signature only", fx::truncatedTo(small, 8), std::nullopt},
      {"zero width", withHeaderSize(small, 0, 4), std::nullopt},
      {"zero height", withHeaderSize(small, 4, 0), std::nullopt},
      {"header taller than the image data", withHeaderSize(small, 4, 8), std::nullopt},
      {"header wider than the image data", withHeaderSize(small, 8, 4), std::nullopt},
      {"animation with two frames", withChunks(4, 4, {fx::acTLChunk(2)}), std::nullopt},
      {"animation with one frame", withChunks(4, 4, {fx::acTLChunk(1), fx::fcTLChunk(0, 4, 4)}), PngSize{4, 4}},
      {"animation with zero frames", withChunks(4, 4, {fx::acTLChunk(0)}), std::nullopt},
      {"two animation control chunks", withChunks(4, 4, {fx::acTLChunk(1), fx::acTLChunk(1)}), std::nullopt},
      {"animation control with a bad CRC", withBadCrc(withChunks(4, 4, {fx::acTLChunk(1)}), "acTL"), std::nullopt},
      {"truncated inside IHDR", fx::truncatedTo(small, 20), std::nullopt},
      {"truncated inside IDAT", fx::truncatedInsideChunk(small, "IDAT"), std::nullopt},
      {"IEND missing", fx::truncatedTo(small, *fx::findChunk(small, "IEND")), std::nullopt},
      {"bad CRC in IDAT", withBadCrc(small, "IDAT"), std::nullopt},
      {"bad CRC in IHDR", withBadCrc(small, "IHDR"), std::nullopt},
      {"unknown ancillary chunk is ignored", withChunks(4, 4, {{"teST", {1, 2, 3}}}), PngSize{4, 4}},
      {"unknown critical chunk", withChunks(4, 4, {{"TEST", {1, 2, 3}}}), std::nullopt},
      {"interlaced", fx::makePng({.width = 33, .height = 17, .interlaced = true}), PngSize{33, 17}},
      {"interlaced 16-bit RGBA", fx::makePng({.width = 9, .height = 10, .bitDepth = 16, .interlaced = true}),
       PngSize{9, 10}},
      {"1-bit grey", fx::makePng({.width = 9, .height = 3, .colorType = 0, .bitDepth = 1}), PngSize{9, 3}},
      {"2-bit palette", fx::makePng({.width = 5, .height = 3, .colorType = 3, .bitDepth = 2}), PngSize{5, 3}},
      {"16-bit grey and alpha", fx::makePng({.width = 3, .height = 3, .colorType = 4, .bitDepth = 16}), PngSize{3, 3}},
      {"8-bit RGB", fx::makePng({.width = 7, .height = 2, .colorType = 2}), PngSize{7, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(checkSinglePng(c.bytes, c.maxDimension)), describe(c.expected)) << c.name;
  }
}

TEST(PngCheck, EveryTruncationIsRefused) {
  const std::vector<uint8_t> bytes = png(6, 5);
  // The length stops one short of the full size, so the last try lacks only the final byte of
  // IEND's checksum.
  for (size_t length = 0; length < bytes.size(); ++length)
    EXPECT_FALSE(checkSinglePng(fx::truncatedTo(bytes, length), 1024)) << length;
}
