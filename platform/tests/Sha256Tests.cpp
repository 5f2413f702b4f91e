/*
 * Checks SHA-256 against fixed digests along two routes: one-shot calls on a whole message, and a
 * hasher object fed piece by piece. The one-shot forms must agree with each other on the same
 * input. The hasher keeps its state from one update to the next, hands it over on a move, and
 * starts afresh after finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crypto/Sha256.h"

using namespace tessaloom;

namespace {
const std::string kMillionADigest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
}

TEST(Sha256, NistVectors) {
  struct Case {
    std::string message;
    std::string digest;
  };
  // The 56-byte message fills one 64-byte block too far for the padding: 56 bytes, the marker byte
  // and the 8-byte length make 65, so a second block is needed. The 112-byte message spans two
  // blocks by its text alone.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      // Text beyond ASCII is hashed as its UTF-8 bytes.
      {"Tessaloom \xe2\x80\x94 caf\xc3\xa9", "26063f53854d6613439bf14567930e6e0273acc6e6e57c50d12117a572ff6d87"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crypto::sha256Hex(c.message), c.digest) << c.message;
    EXPECT_EQ(crypto::hexDigest(crypto::sha256(c.message)), c.digest) << c.message;
    EXPECT_EQ(crypto::sha256HexString(c.message), c.digest) << c.message;
  }
}

TEST(Sha256, ByteSpanAndTextOverloadsAgreeIncludingNulBytes) {
  // The explicit length 4 keeps the bytes after the NUL; building from the literal alone would
  // give just "a".
  const std::string text("a\0b\xFF", 4);
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(crypto::sha256(bytes), crypto::sha256(text));
  EXPECT_EQ(crypto::sha256Hex(bytes), crypto::sha256Hex(text));
  EXPECT_NE(crypto::sha256Hex(text), crypto::sha256Hex("a"));  // not cut at the NUL
}

TEST(Sha256, IncrementalMillionAInUnevenChunks) {
  const std::string block(1000, 'a');
  crypto::Sha256 hasher;
  size_t fed = 0;
  // The sizes straddle the 64-byte block edge and include an empty update. One round feeds 1326
  // bytes, so 754 rounds give 999,804; then 1, 63, 64, 65 and 0 leave 3, and the 127 is cut to 3.
  const size_t chunkSizes[] = {1, 63, 64, 65, 0, 127, 999, 7};
  for (size_t i = 0; fed < 1'000'000; ++i) {
    size_t n = std::min(chunkSizes[i % std::size(chunkSizes)], 1'000'000 - fed);
    // substr would clamp an oversized request silently, so n is capped first to keep fed equal to
    // the bytes really hashed.
    n = std::min(n, block.size());
    hasher.update(std::string_view(block).substr(0, n));
    fed += n;
  }
  EXPECT_EQ(crypto::hexDigest(hasher.finish()), kMillionADigest);
}

TEST(Sha256, FinishStartsANewDigest) {
  crypto::Sha256 hasher;
  hasher.update("ab");
  hasher.update("c");
  EXPECT_EQ(crypto::hexDigest(hasher.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // With no update since the last finish, the result is the digest of the empty message, not a
  // repeat of "abc".
  EXPECT_EQ(crypto::hexDigest(hasher.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  hasher.update("abc");
  EXPECT_EQ(crypto::hexDigest(hasher.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, MovedHasherKeepsItsState) {
  crypto::Sha256 first;
  first.update("ab");
  crypto::Sha256 second = std::move(first);
  second.update("c");
  EXPECT_EQ(crypto::hexDigest(second.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, LowercaseHexStringOfAnyBytes) {
  const std::vector<uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff, 0x7e};
  // Each byte gives two digits, so 0x0f must keep its leading zero as "0f".
  EXPECT_EQ(crypto::lowercaseHexString(bytes), "000fa0ff7e");
  EXPECT_EQ(crypto::lowercaseHexString({}), "");
}
