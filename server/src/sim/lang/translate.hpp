// The stand-in language model's first piece: Thai prompts into English.
// Thai runs are rendered word by word from a built-in glossary of common
// film words, longest match first; a Thai run the glossary does not cover
// becomes one fixed phrase. Everything that is not Thai (Latin words, digits,
// punctuation, @mentions, line breaks) stays where it was. The same text
// always gives the same answer.
#pragma once
#include <string>
#include <string_view>

namespace orv::sim::lang {

// What an unknown Thai run is rendered as.
inline constexpr std::string_view kUnknownPhrase = "(untranslated words)";

// True when the text holds a character of the Thai block U+0E00–U+0E7F.
bool has_thai(std::string_view utf8);

// English for Thai; text without Thai comes back unchanged. Invalid UTF-8
// bytes are kept as they are.
std::string thai_to_english(std::string_view utf8);

}  // namespace orv::sim::lang
