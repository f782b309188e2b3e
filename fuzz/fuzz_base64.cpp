// Base64 decoding over arbitrary text: it accepts only the canonical padded
// form (so whatever it accepts encodes back to the same text), every refusal
// is one of the decoder's four descriptions, and any bytes survive a round trip.
#include "vault/base64.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace vexlor::vault;

  if (auto decoded = decode_base64(input)) {
    require(encode_base64(*decoded) == input);
  } else {
    const std::string& fault = decoded.error();
    require(fault.starts_with("Invalid symbol ") || fault.starts_with("Invalid input length: ") ||
            fault.starts_with("Invalid last symbol ") || fault == "Invalid padding");
  }
  const std::string encoded = encode_base64(input);
  require(encoded.size() % 4 == 0);
  auto round_trip = decode_base64(encoded);
  require(round_trip && *round_trip == input);
  return 0;
}
