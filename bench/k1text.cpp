// "K1:" encoding and decoding of a 1 MB text against copying it (memcpy) and
// against a plain base64 loop, the usual way to make bytes printable.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "geometry/k1text.h"

namespace {

constexpr size_t kSize = 1 << 20;

// The generator starts from a fixed seed, so every benchmark here gets the same bytes and their
// rates can be compared. The remainder is 0 to 254, and adding 1 makes it 1 to 255. A zero byte
// would end the text early, because the K1 calls take it through c_str().
std::string Text() {
  std::string s(kSize, ' ');
  uint32_t v = 12345;
  for (char& c : s) {
    v = v * 1103515245u + 12345u;
    c = static_cast<char>(1 + (v >> 16) % 255);  // any byte but the terminator
  }
  return s;
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes whole groups of three bytes and returns the number of characters written. The caller
// supplies room for n / 3 * 4 of them; no padding or terminator is added. For kSize, 349,525
// groups give 1,398,100 characters.
size_t Base64(const unsigned char* in, size_t n, char* out) {
  char* o = out;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // The three bytes form one 24-bit number, cut into four 6-bit indexes from the top. "Man" is
    // 0x4D616E, which gives 19, 22, 5 and 46, so "TWFu".
    uint32_t v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
    *o++ = kB64[v >> 18 & 63];
    *o++ = kB64[v >> 12 & 63];
    *o++ = kB64[v >> 6 & 63];
    *o++ = kB64[v & 63];
  }
  return o - out;
}

size_t Base64Decode(const char* in, size_t n, unsigned char* out) {
  // The reverse table is built on the first call and kept, so later iterations pay only for the
  // look-ups. Characters outside the alphabet stay 0, the same value as 'A', so the input is
  // expected to come from Base64.
  static const auto table = [] {
    struct T { uint8_t v[256]; } t{};
    for (int i = 0; i < 64; ++i) t.v[static_cast<unsigned char>(kB64[i])] = static_cast<uint8_t>(i);
    return t;
  }();
  unsigned char* o = out;
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint32_t v = table.v[static_cast<unsigned char>(in[i])] << 18 |
                 table.v[static_cast<unsigned char>(in[i + 1])] << 12 |
                 table.v[static_cast<unsigned char>(in[i + 2])] << 6 |
                 table.v[static_cast<unsigned char>(in[i + 3])];
    *o++ = static_cast<unsigned char>(v >> 16);
    *o++ = static_cast<unsigned char>(v >> 8);
    *o++ = static_cast<unsigned char>(v);
  }
  return o - out;
}

void BM_K1Encode(benchmark::State& state) {
  std::string text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(kzStrEncode(text.c_str()));
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_K1Encode);

void BM_K1Decode(benchmark::State& state) {
  std::string text = Text();
  std::string encoded = kzStrEncode(text.c_str());
  // Checked once, outside the timed loop. After SkipWithError the loop below does not run, so a
  // wrong decoder reports an error and no speed.
  if (std::string(kzStrDecode(encoded.c_str())) != text) state.SkipWithError("round trip");
  for (auto _ : state) benchmark::DoNotOptimize(kzStrDecode(encoded.c_str()));
  // Counts decoded bytes, not the longer encoded text, so the rate compares directly with encoding
  // and memcpy.
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_K1Decode);

void BM_Memcpy(benchmark::State& state) {
  std::string text = Text();
  std::string out(kSize, '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), kSize);
    // Without this the compiler could drop a copy whose result nobody reads.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Memcpy);

void BM_Base64Encode(benchmark::State& state) {
  std::string text = Text();
  std::string out(kSize / 3 * 4 + 4, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Base64(reinterpret_cast<const unsigned char*>(text.data()), kSize, out.data()));
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State& state) {
  std::string text = Text();
  std::string encoded(kSize / 3 * 4 + 4, '\0');
  // The buffer is four bytes longer than the output, so the decoder is given the returned count,
  // not encoded.size().
  size_t n = Base64(reinterpret_cast<const unsigned char*>(text.data()), kSize, encoded.data());
  std::string out(kSize, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Base64Decode(encoded.data(), n, reinterpret_cast<unsigned char*>(out.data())));
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Base64Decode);

}  // namespace
