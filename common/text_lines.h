#pragma once

#include <string_view>
#include <vector>

namespace tessaly {

// The lines of a text: CR, LF and CRLF each end a line; a last line without
// an end still counts, and a final line break adds no empty line.
[[nodiscard]] std::vector<std::string_view> splitLines(std::string_view text);

// The characters of a UTF-8 text, each with its continuation bytes.
[[nodiscard]] std::vector<std::string_view> utf8Characters(std::string_view text);

}  // namespace tessaly
