/*
 * Checks the scanner through its two public functions, using short scripts held in string
 * literals. A table covers which names are found, and separate tests cover line numbers and the
 * wording of duplicate messages.
 */
#include "toplevel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drops the line numbers but keeps source order, so a whole list can be compared at once.
std::vector<std::string> names(const std::string& js) {
  std::vector<std::string> out;
  for (const auto& d : packassets::topLevelNames(js)) out.push_back(d.name);
  return out;
}

using V = std::vector<std::string>;

TEST(TopLevelNames, FindsDeclarationsOutsideEveryBracket) {
  struct Case {
    const char* what;
    const char* js;
    V want;
  };
  // In the template case, the '}' of {k: 1} closes a plain bracket and the next '}' ends the
  // substitution, so `function x` is read as text and not recorded.
  const Case cases[] = {
      {"each kind",
       "function a() {}\nasync function b() {}\nconst c = 1;\nlet d;\nvar e = 2;\nclass F {}\n",
       {"a", "b", "c", "d", "e", "F"}},
      {"generator", "function* gen() {}\n", {"gen"}},
      {"nested declarations are not top level",
       "function outer() {\n  const inner = 1;\n  function helper() {}\n}\nif (x) {\n  let y = 2;\n}\n",
       {"outer"}},
      {"loop heads are not top level", "for (let i = 0; i < 3; i++) {}\nconst after = 1;\n", {"after"}},
      {"strings and comments hide words",
       "const s = 'function no() {}';\n// const nope = 1;\n/* let nah */\nconst t = \"var nix\";\n",
       {"s", "t"}},
      {"template literals, with braces in substitutions",
       "const h = `a ${ {k: 1}.k } function x() {} ${`inner ${y}`}`;\nfunction after() {}\n",
       {"h", "after"}},
      {"regular expressions with brackets and quotes",
       "const r = /[{(']/g;\nconst q = x.replace(/\\}/, '');\nfunction z() { return /}/.test(a); }\nconst w = 1;\n",
       {"r", "q", "z", "w"}},
      {"division is not a regular expression", "const d = a / b / c;\nconst e = (1) / 2;\nlet f;\n", {"d", "e", "f"}},
      {"a named function expression is not a declaration",
       "const g = function inner() {};\nX.y = async function named() {};\nfunction h() {}\n",
       {"g", "h"}},
      {"object literals at the top level", "const O = {\n  a: function () {},\n  b: `x`,\n};\nlet p;\n", {"O", "p"}},
  };
  // EXPECT lets the remaining cases run after a failure, and the label tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(names(c.js), c.want) << c.what;
}

TEST(TopLevelNames, ReportsLines) {
  auto got = packassets::topLevelNames("// head\n\nfunction a() {\n}\nconst b = `x\ny`;\nlet c;\n");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].line, 3);
  EXPECT_EQ(got[1].line, 5);
  EXPECT_EQ(got[2].line, 7);
}

TEST(DuplicateNames, NamesBothPlacesAndAcceptsACleanJoin) {
  std::vector<packassets::Source> clean = {{"core/a.js", "function one() {}\nconst two = 2;\n"},
                                           {"core/b.js", "function three() { const two = 3; }\n"}};
  // The second `two` is inside a function body, so it does not clash with the top-level one.
  EXPECT_TRUE(packassets::duplicateNames(clean).empty());

  // A const and a function of the same name clash, since the kind of declaration is not compared.
  // The leading newline in frame/b.js shows that lines are counted within each file.
  std::vector<packassets::Source> dup = {{"core/a.js", "const shared = 1;\nfunction f() {}\n"},
                                         {"frame/b.js", "\nfunction shared() {}\n"},
                                         {"frame/c.js", "function f() {}\n"}};
  auto msgs = packassets::duplicateNames(dup);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], "frame/b.js:2: `shared` is already declared at core/a.js:1");
  EXPECT_EQ(msgs[1], "frame/c.js:1: `f` is already declared at core/a.js:2");
}

}  // namespace
