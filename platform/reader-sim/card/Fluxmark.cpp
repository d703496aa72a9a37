#include "Fluxmark.h"

#include "TextHelpers.h"

#include <vector>

namespace tolvexsim {
namespace {

constexpr size_t kFluxmarkBytes = 32;
// How many bytes of a stripe's Fluxmark differ from one swipe to the next, and by how much at most.
constexpr int kFluxmarkJitteredBytes = 3;
constexpr int kFluxmarkJitter = 2;

uint64_t Fnv1a(const std::string &text)
{
    uint64_t hash = 0xCBF29CE484222325u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001B3u;
    return hash;
}

uint64_t SplitMix(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

} // namespace

std::string Fluxmark(const Stripe &stripe, uint32_t swipeNumber)
{
    uint64_t cardState = Fnv1a(stripe[0] + stripe[1] + stripe[2]);
    std::vector<uint8_t> bytes(kFluxmarkBytes);
    for (uint8_t &byte : bytes)
        byte = static_cast<uint8_t>(SplitMix(cardState));
    uint64_t swipeState = cardState ^ (uint64_t{swipeNumber} << 32 | swipeNumber);
    for (int i = 0; i < kFluxmarkJitteredBytes; ++i) {
        const uint64_t draw = SplitMix(swipeState);
        const int step = static_cast<int>((draw >> 8) % kFluxmarkJitter) + 1;
        const int change = (draw >> 16) & 1 ? step : -step;
        uint8_t &byte = bytes[draw % kFluxmarkBytes];
        byte = static_cast<uint8_t>(byte + change);
    }
    return tolvex::EncodeHex(bytes.data(), bytes.size());
}

} // namespace tolvexsim
