// Version numbers of the form "major.minor.patch", compared part by part.
#pragma once
#include <string_view>

namespace orv::update {

// Negative, zero or positive as `a` is older than, the same as or newer than
// `b`. Parts are compared as numbers, a missing part counts 0 ("1.2" equals
// "1.2.0") and so does a part that is not all digits.
int compareVersions(std::string_view a, std::string_view b);

// True when `v` is one to three dot-separated numbers ("0.0.170").
bool isVersion(std::string_view v);

}  // namespace orv::update
