/*
 * Checks the SHA-256 code against fixed digests and checks its implementations against each other.
 * The helpers reduce a digest to hex text, so a mismatch prints readably. The vector test sends
 * each message through the buffer call, the portable code and, where it runs, the hardware code.
 * The random test then compares portable and hardware output directly, and the last test hashes
 * from several threads at once.
 */
#include "foundation/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each snprintf writes two digits and a terminator that the next round overwrites. The last round,
// i = 31, fills out[62] to out[64], which is why 65 bytes are needed.
std::string Hex(const uint8_t d[32]) {
  char out[65];
  for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

std::string Station(const std::string& s) {
  uint8_t d[32];
  Sha256OfBuffer(s.data(), static_cast<uint32_t>(s.size()), d);
  return Hex(d);
}

std::string PortablePath(const std::string& s) {
  uint8_t d[32];
  sha256::Portable(s.data(), s.size(), d);
  return Hex(d);
}

struct Vector {
  const char* name;
  std::string message;
  const char* digest;
};

// Built once, on the first call, and handed out by reference, so the million-byte message is not
// copied for each use. Padding adds one byte and an 8-byte length: 55 + 9 = 64 fills one block, 56
// spills into a second, and 119 and 120 repeat that one block later.
const std::vector<Vector>& Vectors() {
  static const std::vector<Vector> v = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths around the point where the length field needs a second final block.
      {"55 a", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 a", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"63 a", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {"64 a", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"65 a", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {"119 a", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {"120 a", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {"128 a", std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
  };
  return v;
}

TEST(Sha256, PublishedVectorsOnBothPaths) {
  for (const auto& v : Vectors()) {
    EXPECT_EQ(Station(v.message), v.digest) << v.name;
    EXPECT_EQ(PortablePath(v.message), v.digest) << v.name;
    uint8_t d[32];
    // A false return means no digest was written, so d must not be read then.
    if (sha256::Hardware(v.message.data(), v.message.size(), d)) {
      EXPECT_EQ(Hex(d), v.digest) << v.name;
    }
  }
}

TEST(Sha256, HardwareMatchesPortableOnRandomLengths) {
  if (!sha256::HardwareAvailable()) GTEST_SKIP() << "no SHA instructions on this processor";
  // The fixed seed gives the same bytes on each run, so a failing length and offset can be
  // reproduced.
  std::mt19937 gen(20240203);
  // 301 bytes hold the largest case: offset 1 plus length 300.
  std::vector<uint8_t> buf(301);
  for (auto& b : buf) b = static_cast<uint8_t>(gen());
  for (size_t len = 0; len <= 300; ++len) {
    for (size_t offset : {size_t{0}, size_t{1}}) {  // unaligned start too
      if (offset + len > buf.size()) continue;
      uint8_t a[32], h[32];
      sha256::Portable(buf.data() + offset, len, a);
      ASSERT_TRUE(sha256::Hardware(buf.data() + offset, len, h));
      ASSERT_EQ(Hex(a), Hex(h)) << "length " << len << " offset " << offset;
    }
  }
}

TEST(Sha256, ThreadsHashAtTheSameTime) {
  const std::string msg(100000, 'z');
  const std::string want = PortablePath(msg);
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes only its own element, and the vector never
  // reallocates under them. t is captured by value because the loop goes on changing it.
  std::vector<std::string> got(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) got[t] = Station(msg);
    });
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

}  // namespace
