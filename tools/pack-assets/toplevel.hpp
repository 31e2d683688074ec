// Finds the names a script declares at its top level (function, class, const,
// let and var statements outside every bracket), skipping comments, string and
// template literals and regular-expression literals. Used to refuse a join in
// which two files declare the same top-level name: in a classic script a
// second const or let stops the whole script from loading, and a second
// function silently replaces the first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace packassets {

struct Declared {
  std::string name;
  int line;  // 1-based, within the scanned text
};

std::vector<Declared> topLevelNames(std::string_view js);

struct Source {
  std::string file;
  std::string text;
};

// One message per name declared more than once at the top level of the joined
// sources ("b.js:4: `x` is already declared at a.js:2"); empty when clean.
std::vector<std::string> duplicateNames(const std::vector<Source>& sources);

}  // namespace packassets
