// A line diff of expected and actual transcripts, shown side by side.
#pragma once

#include <string>
#include <vector>

namespace tessel_keysim {

// Two columns, expected on the left and actual on the right. The marker between them is " "
// for equal lines, "-" for a line only expected, "+" for one only there, "!" for a changed one.
std::string side_by_side_diff(const std::vector<std::string>& expected,
                              const std::vector<std::string>& actual);

}  // namespace tessel_keysim
