#include "tovik_update/sha256.hpp"

#include <gtest/gtest.h>

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(tovik_update::sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  tovik_update::sha256::Hasher h;
  h.update("ab");
  h.update("c");
  EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
