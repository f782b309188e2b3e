#pragma once
// Reading UTF-8 one sequence at a time.

#include <cstddef>
#include <string_view>

namespace vexlor {

// The length of the valid UTF-8 sequence starting at `i` (`valid` true), or of
// its maximal invalid subpart, at least 1 (`valid` false).
std::size_t scan_utf8_sequence(std::string_view s, std::size_t i, bool& valid);

}  // namespace vexlor
