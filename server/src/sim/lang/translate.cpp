/*
 * Replaces the Thai in a text with English from a small glossary and leaves the rest as it is.
 * thai_to_english splits the text into Thai runs and other bytes, render_run translates a run by
 * taking the longest glossary word at each position, and by_length supplies the order that makes
 * the first match the longest. Words come out in Thai order, with no grammar applied. decode_at
 * underlies the scanning and moves at least one byte even on broken UTF-8, so the loops end.
 */
#include "sim/lang/translate.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace orv::sim::lang {

namespace {

struct Word {
  std::string_view thai;
  std::string_view english;
};

// Common words of shot descriptions. Longer entries win over their prefixes
// ("กลางคืน" before "กลาง").
constexpr std::array kGlossary = {
    Word{"ผู้หญิง", "woman"},
    Word{"ผู้ชาย", "man"},
    Word{"เด็กผู้หญิง", "girl"},
    Word{"เด็กผู้ชาย", "boy"},
    Word{"เด็ก", "child"},
    Word{"คน", "person"},
    Word{"ตัวละคร", "character"},
    Word{"ยืน", "standing"},
    Word{"นั่ง", "sitting"},
    Word{"เดิน", "walking"},
    Word{"วิ่ง", "running"},
    Word{"ยิ้ม", "smiling"},
    Word{"ร้องไห้", "crying"},
    Word{"มอง", "looking at"},
    Word{"ถือ", "holding"},
    Word{"ใน", "in"},
    Word{"บน", "on"},
    Word{"ที่", "at"},
    Word{"กับ", "with"},
    Word{"และ", "and"},
    Word{"ของ", "of"},
    Word{"ริม", "by"},
    Word{"หน้า", "in front of"},
    Word{"หลัง", "behind"},
    Word{"ทะเล", "sea"},
    Word{"ชายหาด", "beach"},
    Word{"ภูเขา", "mountain"},
    Word{"ป่า", "forest"},
    Word{"เมือง", "city"},
    Word{"ถนน", "street"},
    Word{"บ้าน", "house"},
    Word{"ห้อง", "room"},
    Word{"ครัว", "kitchen"},
    Word{"ตลาด", "market"},
    Word{"วัด", "temple"},
    Word{"แม่น้ำ", "river"},
    Word{"ฝน", "rain"},
    Word{"ฝนตก", "raining"},
    Word{"หมอก", "fog"},
    Word{"ท้องฟ้า", "sky"},
    Word{"ดวงอาทิตย์", "sun"},
    Word{"พระอาทิตย์ตก", "sunset"},
    Word{"พระอาทิตย์ขึ้น", "sunrise"},
    Word{"กลางคืน", "night"},
    Word{"กลางวัน", "daytime"},
    Word{"ตอนเช้า", "morning"},
    Word{"ตอนเย็น", "evening"},
    Word{"แสง", "light"},
    Word{"แสงไฟ", "lights"},
    Word{"เงา", "shadow"},
    Word{"มืด", "dark"},
    Word{"สว่าง", "bright"},
    Word{"สวย", "beautiful"},
    Word{"เก่า", "old"},
    Word{"ใหม่", "new"},
    Word{"ใหญ่", "big"},
    Word{"เล็ก", "small"},
    Word{"สีแดง", "red"},
    Word{"สีน้ำเงิน", "blue"},
    Word{"สีเขียว", "green"},
    Word{"สีดำ", "black"},
    Word{"สีขาว", "white"},
    Word{"สีทอง", "golden"},
    Word{"รถ", "car"},
    Word{"รถยนต์", "car"},
    Word{"เรือ", "boat"},
    Word{"หมา", "dog"},
    Word{"สุนัข", "dog"},
    Word{"แมว", "cat"},
    Word{"ม้า", "horse"},
    Word{"นก", "bird"},
    Word{"ต้นไม้", "tree"},
    Word{"ดอกไม้", "flower"},
    Word{"ภาพ", "shot"},
    Word{"ฉาก", "scene"},
    Word{"ภาพยนตร์", "film"},
    Word{"กล้อง", "camera"},
    Word{"มุมกว้าง", "wide angle"},
    Word{"ภาพใกล้", "close-up"},
    Word{"ระยะใกล้", "close-up"},
    Word{"ภาพไกล", "long shot"},
    Word{"ช้า", "slow"},
    Word{"เร็ว", "fast"},
    Word{"บรรยากาศ", "atmosphere"},
    Word{"เศร้า", "sad"},
    Word{"มีความสุข", "happy"},
    Word{"น่ากลัว", "scary"},
    Word{"โรแมนติก", "romantic"},
    Word{"ตำรวจ", "police officer"},
    Word{"ทหาร", "soldier"},
    Word{"หมอ", "doctor"},
    Word{"ชาวประมง", "fisherman"},
    Word{"พ่อ", "father"},
    Word{"แม่", "mother"},
    Word{"ผม", "hair"},
    Word{"ชุด", "outfit"},
    Word{"เสื้อ", "shirt"},
    Word{"หมวก", "hat"},
    Word{"ดาบ", "sword"},
    Word{"ปืน", "gun"},
    Word{"ร่ม", "umbrella"},
    Word{"โคมไฟ", "lamp"},
    Word{"หนึ่ง", "one"},
    Word{"สอง", "two"},
    Word{"สาม", "three"},
};

// The code point at `i` and its length in bytes; invalid bytes answer length 1 and code point 0xFFFD.
std::pair<char32_t, size_t> decode_at(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length; a stray continuation byte or an impossible lead
  // gives 0 and is answered as invalid. The caller must make sure that i is inside the text.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 0x2) return {0xFFFD, 1};
    // Each continuation byte adds six bits. For ก, bytes E0 B8 81, cp goes from 0 to 0x38 and then
    // to 0xE01.
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, n};
}

bool thai_at(std::string_view s, size_t i) {
  auto [cp, n] = decode_at(s, i);
  // The Unicode Thai block, which also holds vowel signs, tone marks and Thai digits, so these
  // stay in the run with their letters. Broken bytes decode to 0xFFFD and fall outside it.
  return n > 1 && cp >= 0x0E00 && cp <= 0x0E7F;
}

// The glossary, longest entries first, so the first match is the longest.
const std::vector<Word>& by_length() {
  static const std::vector<Word> words = [] {
    std::vector<Word> w(kGlossary.begin(), kGlossary.end());
    // size() counts bytes, but Thai characters take three bytes each, so this ranks by characters
    // as well. "ฝนตก" (12 bytes) is tried before "ฝน" (6 bytes), which gives "raining" and not
    // "rain" plus an unknown rest.
    std::stable_sort(w.begin(), w.end(), [](const Word& a, const Word& b) { return a.thai.size() > b.thai.size(); });
    return w;
  }();
  return words;
}

// English for one run of Thai characters: glossary words in order, each
// stretch the glossary does not cover as one unknown phrase.
std::string render_run(std::string_view run) {
  std::vector<std::string_view> words;
  bool in_unknown = false;
  size_t i = 0;
  while (i < run.size()) {
    const Word* hit = nullptr;
    for (const Word& w : by_length()) {
      // substr shortens itself at the end of the run, so an entry longer than the rest compares
      // unequal and reads nothing beyond it.
      if (run.substr(i, w.thai.size()) == w.thai) {
        hit = &w;
        break;
      }
    }
    if (hit) {
      words.push_back(hit->english);
      in_unknown = false;
      i += hit->thai.size();
      continue;
    }
    // One phrase per gap: the flag stays set until a glossary word is found. "แมวดำ" gives "cat"
    // and a single kUnknownPhrase for the two characters of "ดำ".
    if (!in_unknown) words.push_back(kUnknownPhrase);
    in_unknown = true;
    // Moves by a whole character so that the next comparison starts on a character boundary.
    i += decode_at(run, i).second;
  }
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Characters that need a space between them and translated text. '@' and '_' count, so a name such
// as "@Dara" does not merge with its neighbour.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '@' || c == '_'; }

}  // namespace

bool has_thai(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); i += decode_at(utf8, i).second)
    if (thai_at(utf8, i)) return true;
  return false;
}

std::string thai_to_english(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    if (!thai_at(utf8, i)) {
      // Copying single bytes keeps other multi-byte characters intact: their continuation bytes
      // decode as invalid, so they are not taken for Thai and follow unchanged.
      out += utf8[i];
      ++i;
      continue;
    }
    size_t j = i;
    while (j < utf8.size() && thai_at(utf8, j)) j += decode_at(utf8, j).second;
    std::string english = render_run(utf8.substr(i, j - i));
    // Thai writes words together: the English keeps a space from the words around it.
    if (!out.empty() && word_char(out.back())) out += ' ';
    out += english;
    // The same for a word right after the run: "@Daraยืนin" becomes "@Dara standing in". Before a
    // space or punctuation nothing is added, so no double spaces arise here.
    if (j < utf8.size() && word_char(utf8[j])) out += ' ';
    i = j;
  }
  return out;
}

}  // namespace orv::sim::lang
