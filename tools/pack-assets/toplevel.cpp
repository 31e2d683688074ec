/*
 * Reads JavaScript in one forward pass, without building a syntax tree, and records the names
 * declared while no bracket is open. Two pieces of state steer the scanner: the bracket stack
 * tells whether it is at the top level, and the last significant token tells whether a word can
 * start a statement and whether a slash divides or opens a regular expression. The duplicate check
 * scans each source separately and compares the names through one shared map.
 */
#include "toplevel.hpp"

#include <cctype>
#include <map>
#include <utility>

namespace packassets {
namespace {

bool identStart(char c) {
  // The cast matters because isalpha is undefined for negative char values. Bytes from 0x80 up
  // count as letters, so a UTF-8 name stays one word.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}
bool identPart(char c) { return identStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// Words after which a '/' starts a regular expression rather than a division.
bool regexAfterWord(std::string_view w) {
  static constexpr std::string_view kWords[] = {"return", "typeof", "case", "do",    "else",  "in",    "of",
                                                "new",    "delete", "void", "throw", "yield", "await", "instanceof"};
  for (auto k : kWords) {
    if (w == k) return true;
  }
  return false;
}

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::vector<Declared> run() {
    while (i_ < s_.size()) step();
    return out_;
  }

 private:
  // One bracket level: code, or the substitution of a template literal.
  enum class Level { Code, TemplateSub };

  // Gives '\0' past the end, so two-character lookahead needs no bounds check of its own.
  char at(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  // All movement goes through here, which keeps line_ in step with i_. It stops at the end of the
  // text, so skipping two characters after an unclosed comment is harmless.
  void advance(size_t n = 1) {
    for (size_t k = 0; k < n && i_ < s_.size(); ++k, ++i_) {
      if (s_[i_] == '\n') ++line_;
    }
  }

  void skipSpaceAndComments() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        advance();
      } else if (c == '/' && at(i_ + 1) == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') advance();
      } else if (c == '/' && at(i_ + 1) == '*') {
        advance(2);
        while (i_ < s_.size() && !(s_[i_] == '*' && at(i_ + 1) == '/')) advance();
        advance(2);
      } else {
        return;
      }
    }
  }

  void skipQuoted(char q) {
    advance();
    while (i_ < s_.size() && s_[i_] != q) {
      if (s_[i_] == '\\') advance();
      if (s_[i_] == '\n' && q != '`') break;  // unterminated string: stop at the line end
      advance();
    }
    advance();
  }

  // Template text up to its end or the next substitution.
  void skipTemplateText() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\\') {
        advance(2);
      } else if (c == '`') {
        advance();
        return;
      } else if (c == '$' && at(i_ + 1) == '{') {
        advance(2);
        // The substitution is scanned as ordinary code by step(), whose matching '}' pops this
        // level and resumes the template text.
        levels_.push_back(Level::TemplateSub);
        return;
      } else {
        advance();
      }
    }
  }

  void skipRegex() {
    advance();
    // Inside a character class a slash does not end the literal: in /[/]/g the second slash is
    // skipped and the third one closes it.
    bool inClass = false;
    while (i_ < s_.size() && s_[i_] != '\n') {
      char c = s_[i_];
      if (c == '\\') {
        advance(2);
        continue;
      }
      if (c == '[') inClass = true;
      else if (c == ']') inClass = false;
      else if (c == '/' && !inClass) break;
      advance();
    }
    advance();
    while (i_ < s_.size() && identPart(s_[i_])) advance();
  }

  std::string_view word() {
    size_t b = i_;
    while (i_ < s_.size() && identPart(s_[i_])) advance();
    return s_.substr(b, i_ - b);
  }

  bool atTop() const { return levels_.empty(); }

  // At the top level, a declaration statement starts here: record its name.
  void declaration(std::string_view kw) {
    skipSpaceAndComments();
    if (kw == "function") {
      if (at(i_) == '*') {
        advance();
        skipSpaceAndComments();
      }
    }
    if (i_ < s_.size() && identStart(s_[i_])) {
      // Taken after the skip, so the line is that of the name, not of the keyword, when the two
      // are on different lines.
      int line = line_;
      std::string_view name = word();
      out_.push_back({std::string(name), line});
      prev_ = 'a';
    }
  }

  void step() {
    skipSpaceAndComments();
    if (i_ >= s_.size()) return;
    char c = s_[i_];
    if (identStart(c)) {
      bool statementStart = prev_ == '\0' || prev_ == ';' || prev_ == '}' || prev_ == ')' || prev_ == 'A';
      std::string_view w = word();
      if (atTop() && statementStart && (w == "function" || w == "class" || w == "const" || w == "let" || w == "var")) {
        declaration(w);
        return;
      }
      // 'A' lets the `function` after a leading `async` still count as a statement start. After
      // `X.y =` the word gets 'a' instead, so the function expression's name is not recorded. '('
      // makes a following slash open a regular expression.
      if (w == "async" && statementStart) prev_ = 'A';
      else prev_ = regexAfterWord(w) ? '(' : 'a';
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i_ < s_.size() && (identPart(s_[i_]) || s_[i_] == '.')) advance();
      prev_ = 'a';
      return;
    }
    switch (c) {
      case '\'':
      case '"':
        skipQuoted(c);
        prev_ = 'a';
        return;
      case '`':
        advance();
        skipTemplateText();
        prev_ = 'a';
        return;
      case '/':
        // A slash after an operand divides. In `a / b / c` each slash follows a word, so neither
        // opens a literal that would swallow the rest of the line.
        if (prev_ == 'a' || prev_ == ')' || prev_ == ']') {
          advance();
          prev_ = '/';
        } else {
          skipRegex();
          prev_ = 'a';
        }
        return;
      case '{':
      case '(':
      case '[':
        levels_.push_back(Level::Code);
        advance();
        // An opening brace acts like ';' because a statement may follow it; '(' and '[' leave a
        // state that starts no statement.
        prev_ = c == '{' ? ';' : '(';
        return;
      case '}':
        if (!levels_.empty()) {
          Level l = levels_.back();
          levels_.pop_back();
          advance();
          // The kind of the popped level decides what follows: a plain block returns to code, a
          // substitution to the text of its template.
          if (l == Level::TemplateSub) {
            skipTemplateText();
            prev_ = 'a';
            return;
          }
        } else {
          advance();
        }
        prev_ = '}';
        return;
      case ')':
      case ']':
        if (!levels_.empty()) levels_.pop_back();
        advance();
        prev_ = c;
        return;
      default:
        advance();
        prev_ = c;
        return;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  int line_ = 1;
  std::vector<Level> levels_;
  // The last significant token: 'a' for a word, number or literal, 'A' for an
  // `async` that starts a statement, else the punctuation character itself;
  // '\0' at the start.
  char prev_ = '\0';
  std::vector<Declared> out_;
};

}  // namespace

std::vector<Declared> topLevelNames(std::string_view js) { return Scanner(js).run(); }

std::vector<std::string> duplicateNames(const std::vector<Source>& sources) {
  std::map<std::string, std::pair<std::string, int>> first;
  std::vector<std::string> out;
  for (const Source& src : sources) {
    for (const Declared& d : topLevelNames(src.text)) {
      // try_emplace keeps the existing entry, so later repeats all point to the first declaration:
      // a name in three files gives two messages, both citing the first file.
      auto [it, fresh] = first.try_emplace(d.name, src.file, d.line);
      if (!fresh) {
        out.push_back(src.file + ":" + std::to_string(d.line) + ": `" + d.name + "` is already declared at " +
                      it->second.first + ":" + std::to_string(it->second.second));
      }
    }
  }
  return out;
}

}  // namespace packassets
