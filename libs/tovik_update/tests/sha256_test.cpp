#include "tovik_update/sha256.hpp"

#include <string>

#include <gtest/gtest.h>

namespace sha256 = tovik_update::sha256;

// The FIPS 180-2 vectors (one block, two blocks) and bytes of every value.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256::hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  std::string every(256, '\0');
  for (int i = 0; i < 256; ++i) every[static_cast<std::size_t>(i)] = static_cast<char>(i);
  EXPECT_EQ(sha256::hex(every), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
}

// Pieces of any size, across block edges, hash as the whole does.
TEST(Sha256, PiecesHashAsTheWhole) {
  sha256::Hasher h;
  h.update("ab");
  h.update("");
  h.update("c");
  EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // A million 'a's in pieces of 1, 63, 64, 65 and the rest.
  const std::string a(1000000, 'a');
  sha256::Hasher m;
  std::size_t at = 0;
  for (std::size_t part : {1, 63, 64, 65}) {
    m.update(a.data() + at, part);
    at += part;
  }
  m.update(a.data() + at, a.size() - at);
  EXPECT_EQ(m.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
