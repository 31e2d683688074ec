/*
 * Turns a conversation into an English generator prompt and a short note in English or Thai.
 * assist() gathers the last request and the follow-ups after it, cleans and translates their text
 * with prompt_words, and lets the follow-ups replace parts of a default Look. body_for then fills
 * the section's template from the request and that Look, and references, style and the follow-ups'
 * own words are appended. The note is built separately from the untranslated messages. The tables
 * are constant and no state survives a call, so equal requests give equal replies.
 */
#include "sim/lang/assistant.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "sim/lang/translate.hpp"

namespace orv::sim::lang {

namespace {

// The user's words kept in a prompt, in characters.
constexpr size_t kMaxWords = 1200;
// The subject a note names, in characters.
constexpr size_t kMaxSubject = 60;
constexpr size_t kMaxSubjectWords = 12;

// Works byte by byte and keeps the length, so a prefix matched in the lowered copy can be cut from
// the original by its size, as subject_of does. The cast to unsigned char is required:
// std::tolower is undefined for negative values, which UTF-8 bytes can be where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

bool space(char ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'; }

// Runs of white space become one space; the ends are trimmed.
std::string squeeze(std::string_view s) {
  std::string out;
  for (char ch : s) {
    if (space(ch)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += ch;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The first `n` characters of UTF-8 text, never cutting a character.
std::string first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  size_t count = 0;
  while (i < s.size() && count < n) {
    // The lead byte is taken unconditionally, so the loop advances even on a stray continuation
    // byte. One Thai letter takes three bytes here but counts as one character.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::string strip_end_punct(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ',' || s.back() == ';' || s.back() == ':' || s.back() == '!' ||
                        s.back() == '?' || s.back() == ' '))
    s.pop_back();
  return s;
}

// The user's words as a prompt may use them: English, without the
// generator's own section instructions, on one line.
std::string prompt_words(std::string_view text) {
  std::string s(text);
  // Runs on the raw text, before squeezing and translating, because the match is exact to the
  // byte. The search restarts at the beginning after each erase, so it also finds a copy that
  // forms when the text around the erased one closes up.
  for (const std::string& line : generator_lines()) {
    for (size_t at = s.find(line); at != std::string::npos; at = s.find(line)) s.erase(at, line.size());
  }
  s = squeeze(thai_to_english(s));
  // The cut comes first, since it can itself leave a trailing comma or space for strip_end_punct
  // to remove.
  return strip_end_punct(first_chars(s, kMaxWords));
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Leading phrases that ask rather than describe.
constexpr auto kFiller = std::to_array<std::string_view>({
    "please ",       "can you ",      "could you ", "i want ",         "i need ",     "i'd like ",
    "i would like ", "give me ",      "write me ",  "write ",          "make me ",    "create ",
    "generate ",     "show me ",      "show ",      "a prompt for ",   "prompt for ", "a prompt of ",
    "an image of ",  "a picture of ", "a shot of ", "something like ",
});

// The subject of a message: its first clause without asking phrases, a few words long.
std::string subject_of(std::string_view text) {
  std::string s = squeeze(text);
  // Repeats until no phrase matches, as asking phrases stack up. "Please give me a picture of a
  // cat." loses "please ", "give me " and "a picture of " in three rounds, and the full stop then
  // ends the clause, leaving "a cat".
  for (bool again = true; again;) {
    again = false;
    std::string l = lower(s);
    for (std::string_view f : kFiller) {
      if (starts_with(l, f)) {
        s.erase(0, f.size());
        again = true;
        break;
      }
    }
  }
  size_t end = s.find_first_of(".!?;\n");
  if (end != std::string::npos) s.erase(end);
  size_t words = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // squeeze left single spaces, so the twelfth space ends the twelfth word and everything from
    // there on is dropped.
    if (s[i] == ' ' && ++words == kMaxSubjectWords) {
      s.erase(i);
      break;
    }
  }
  std::string cut = first_chars(s, kMaxSubject);
  // A shorter result means that the character limit cut the text. The ellipsis is not in
  // strip_end_punct's list, so it survives the next step.
  if (cut.size() < s.size()) cut += "…";
  cut = strip_end_punct(cut);
  return cut.empty() ? "your idea" : cut;
}

// Openings of a message that refines the previous request instead of making a new one.
constexpr auto kFollowUps = std::to_array<std::string_view>({
    "make it",  "make them", "make the", "make him", "make her", "more ", "less ",  "add ",   "remove ", "without ",
    "change ",  "now ",      "also ",    "but ",     "instead",  "try ",  "same ",  "again",  "keep ",   "darker",
    "brighter", "lighter",   "warmer",   "cooler",   "closer",   "wider", "slower", "faster", "swap ",   "replace ",
});
// Compared with the text before lowering, as Thai has no letter case.
constexpr auto kThaiFollowUps = std::to_array<std::string_view>({"ทำให้", "เพิ่ม", "ลด", "เปลี่ยน"});

// Looks at the start of the message and nowhere else: "darker, please" refines, while "a darker
// alley" is a new request. List entries that end in a space need the whole word, so "add " does
// not match "address".
bool is_follow_up(std::string_view text) {
  std::string s = squeeze(text);
  for (std::string_view f : kThaiFollowUps)
    if (starts_with(s, f)) return true;
  std::string l = lower(s);
  return std::any_of(kFollowUps.begin(), kFollowUps.end(), [&](std::string_view f) { return starts_with(l, f); });
}

// The adjustable parts of a look; follow-ups replace them.
struct Look {
  // The field order matters, because default_look fills them by position. No row of changes() sets
  // atmosphere or mood, so those two keep their defaults.
  std::string light, grade, framing, motion, atmosphere, mood;
};

// One rule: if one of the words occurs in a follow-up, the Look field that part points to is set
// to value.
struct Change {
  std::vector<std::string_view> words;
  std::string Look::*part;
  std::string_view value;
};

// Row order decides conflicts within one message. "dark but with bright windows" matches the first
// two rows, both of which set light, and the bright text stays because its row comes later.
const std::array<Change, 8>& changes() {
  static const std::array<Change, 8> table = {{
      {{"dark", "night", "moody", "shadow"}, &Look::light, "low-key light with deep shadows, darker overall exposure"},
      {{"bright", "lighter", "sunny", "daylight"}, &Look::light, "bright high-key light with lifted shadows"},
      {{"warm"}, &Look::grade, "warm amber grade"},
      {{"cool", "cold", "blue"}, &Look::grade, "cool blue-teal grade"},
      {{"close"}, &Look::framing, "close-up framing on the subject"},
      {{"wide"}, &Look::framing, "wide framing that shows more of the surroundings"},
      {{"slow"}, &Look::motion, "slower, more deliberate movement"},
      {{"fast", "quick", "energetic"}, &Look::motion, "faster, more energetic movement"},
  }};
  return table;
}

// Words match as substrings, so "warm" also covers "warmer". "make it darker and warmer" sets
// light to the low-key text and grade to warm amber, and leaves the other fields as they were.
void apply_change(Look& look, const std::string& english) {
  std::string l = lower(english);
  for (const Change& c : changes()) {
    if (std::any_of(c.words.begin(), c.words.end(), [&](std::string_view w) { return l.find(w) != std::string::npos; }))
      look.*c.part = std::string(c.value);
  }
}

// Describes a section for the note; the prompt text itself is in body_for. A key has to be spelled
// the same in kSections, body_for and default_look, which each compare it as a string.
struct Section {
  std::string_view key;
  std::string_view kind;     // English name of the prompt in notes
  std::string_view kind_th;  // Thai name of the prompt in notes
  std::string_view covers;   // what the note says the prompt covers
  std::string_view covers_th;
};

// "general" has to stay first, since section_of falls back to the front entry for a key it does
// not find.
constexpr std::array<Section, 9> kSections = {{
    {"general", "structured", "แบบมีโครงสร้าง", "subject, setting, composition, lighting and mood",
     "ตัวแบบ ฉาก องค์ประกอบ แสง และอารมณ์"},
    {"characters", "character", "ตัวละคร", "identity, wardrobe and face", "ตัวตน เครื่องแต่งกาย และใบหน้า"},
    {"locations", "location plate", "ฉากสถานที่", "depth layers, light and atmosphere, with no people in frame",
     "ชั้นความลึก แสง และบรรยากาศ โดยไม่มีคนในภาพ"},
    {"props", "prop study", "พร็อพ", "material, wear and clean edges", "วัสดุ ร่องรอยการใช้งาน และขอบที่คมชัด"},
    {"envs", "environment asset", "ฉากประกอบ", "design, materials, scale and wear", "การออกแบบ วัสดุ ขนาด และความเก่า"},
    {"stills", "still", "ภาพนิ่ง", "framing, lens, lighting, grade and mood", "การจัดเฟรม เลนส์ แสง โทนสี และอารมณ์"},
    {"stage", "stage frame", "เฟรมจัดวางฉาก", "every figure kept exactly where you placed it",
     "ทุกตัวละครอยู่ตรงตำแหน่งที่คุณวางไว้"},
    {"video", "shot", "ช็อตวิดีโอ", "the camera move, duration, ratio and model",
     "การเคลื่อนกล้อง ความยาว สัดส่วนภาพ และโมเดล"},
    {"edit", "region edit", "แก้ไขพื้นที่", "a purely visual description of the brushed area",
     "คำบรรยายเชิงภาพล้วนของพื้นที่ที่ระบาย"},
}};

const Section& section_of(std::string_view key) {
  for (const Section& s : kSections)
    if (s.key == key) return s;
  return kSections.front();
}

Look default_look(std::string_view section) {
  // Values in the order of Look's fields: light, grade, framing, motion, atmosphere, mood.
  Look l{"motivated cinematic light with soft contrast", "natural filmic grade",
         "medium-wide shot, balanced composition",       "natural, unhurried movement",
         "light haze that separates the depth layers",   "quiet and observational"};
  if (section == "characters" || section == "props" || section == "envs") l.light = "soft, even studio light";
  if (section == "locations") l.light = "natural light from a motivated direction";
  return l;
}

// The camera move a shot description names, else a slow push-in.
std::string camera_move(const std::string& english) {
  // Table order decides, not the order in the text: "pan left, then dolly" gives "slow dolly in".
  // Callers pass the base request, so a move named in a follow-up appears in the prompt's Changes
  // entry and does not alter this one.
  static const std::array<std::pair<std::string_view, std::string_view>, 10> moves = {{
      {"dolly", "slow dolly in"},
      {"push", "slow push-in"},
      {"pan", "smooth pan across the action"},
      {"tilt", "slow tilt"},
      {"orbit", "orbit around the subject"},
      {"track", "tracking move alongside the subject"},
      {"handheld", "handheld follow"},
      {"crane", "crane up and over the scene"},
      {"zoom", "slow zoom"},
      {"static", "locked-off static camera"},
  }};
  std::string l = lower(english);
  for (const auto& [word, move] : moves)
    if (l.find(word) != std::string::npos) return std::string(move);
  return "slow push-in";
}

std::string seconds_text(double s) {
  char buf[32];
  // %g drops trailing zeros: 5.0 becomes "5" and 2.5 stays "2.5".
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

// words goes into the text and may be the placeholder "the subject"; base_english is the same
// request without that placeholder and is used for finding the camera move. Templates print just
// the Look parts they need. A "warmer" follow-up on a character sets grade, which that template
// leaves out, but its words still reach the prompt through Changes.
std::string body_for(const AssistRequest& req, const std::string& words, const std::string& base_english,
                     const Look& look) {
  const std::string& sec = req.section;
  const std::string& w = words;
  if (sec == "characters")
    return "Character: " + w + ". Identity: consistent age, build, ethnicity and posture. Wardrobe: a costume that " +
           "fits who they are, with clear fabrics, layers, colours and accessories. Face: defined facial structure, " +
           "eyes, brows, hairstyle and distinguishing marks, natural skin texture. Light: " + look.light + ".";
  if (sec == "locations")
    return "Location plate: " + w + ". Depth layers: a readable foreground, a mid-ground and a far background. " +
           "Light: " + look.light + ". Atmosphere: " + look.atmosphere + ". Grade: " + look.grade +
           ". No people in frame.";
  if (sec == "props")
    return "Prop study: " + w + ". Material: true-to-life materials with visible texture. Wear: honest wear, " +
           "scuffs and patina where hands touch it. Clean edges: a crisp silhouette with clean edges. Light: " +
           look.light + ".";
  if (sec == "envs")
    return "Environment asset: " + w + ". Design: a clear, readable silhouette. Materials: believable surfaces " +
           "and textures. Scale: sized against a human figure. Wear: weathering where wind, water and use reach " +
           "it. Light: " + look.light + ".";
  if (sec == "stills")
    return "Still: " + w + ". Framing: " + look.framing + ". Lens: 35mm at f/2.8, shallow depth of field. " +
           "Lighting: " + look.light + ". Grade: " + look.grade + ". Mood: " + look.mood + ".";
  if (sec == "stage")
    return "Stage frame: " + w + ". Keep every figure exactly where it was placed in the blocked frame — the same " +
           "positions, facing, scale and spacing. Camera, characters and environment locked to the references. " +
           "Lighting: " + look.light + ".";
  if (sec == "video") {
    // Without shot settings the defaults apply: 5 seconds, 16:9 and no model, which leaves the
    // Model sentence out.
    Shot shot = req.shot.value_or(Shot{});
    std::string text = "Shot: " + w + ". Camera move: " + camera_move(base_english) +
                       ". Duration: " + seconds_text(shot.dur) + " seconds. Aspect ratio: " + shot.ratio + ".";
    if (!shot.model.empty()) text += " Model: " + shot.model + ".";
    return text + " Motion: " + look.motion + ". Lighting: " + look.light + ".";
  }
  if (sec == "edit")
    return "Region edit: " + w + ". Fill only the brushed region, matching the surrounding light, perspective, " +
           "colour and grain, so the change reads as part of the original picture.";
  // The general prompt, also reached by a section that no branch above names. It has one label per
  // line and no closing newline, because assist() puts a newline before each line it adds.
  return "Subject: " + w + "\nSetting: a believable place that suits the subject\nComposition: " + look.framing +
         "\nLighting: " + look.light + "\nGrade: " + look.grade + "\nMood: " + look.mood;
}

std::string joined(const std::vector<std::string>& list, std::string_view sep) {
  std::string out;
  for (const auto& v : list) {
    if (!out.empty()) out += sep;
    out += v;
  }
  return out;
}

}  // namespace

AssistReply assist(const AssistRequest& req) {
  const Section& sec = section_of(req.section);
  // The last request and the follow-ups after it, oldest first.
  std::vector<const Turn*> chain;
  // Walks from the newest message back, skipping assistant turns and blank ones, and stops after
  // the first message that is not a follow-up. For "a castle at dawn", "make it darker", "add
  // rain" the chain holds all three with the castle in front. If every user message is a
  // follow-up, the oldest one serves as the request. The pointers refer to req.messages, which
  // outlives the chain.
  for (auto it = req.messages.rbegin(); it != req.messages.rend(); ++it) {
    if (!it->user || squeeze(it->content).empty()) continue;
    chain.insert(chain.begin(), &*it);
    if (!is_follow_up(it->content)) break;
  }
  AssistReply reply;
  if (chain.empty()) {
    // No usable user message: the note asks for one and prompt stays absent.
    reply.note =
        req.thai ? "บอกฉันว่าคุณต้องการอะไร แล้วฉันจะเขียน prompt ให้" : "Tell me what you want and I'll write the prompt.";
    return reply;
  }
  const Turn& base = *chain.front();
  const std::string base_english = prompt_words(base.content);
  Look look = default_look(req.section);
  std::vector<std::string> asked;
  // Starts at 1 because the request itself goes into the body. The follow-ups apply oldest first,
  // so after "make it darker" and then "now brighter" the bright light is the one that stays.
  for (size_t i = 1; i < chain.size(); ++i) {
    std::string english = prompt_words(chain[i]->content);
    apply_change(look, english);
    if (!english.empty()) asked.push_back(english);
  }

  // The request can be empty after cleaning, for instance when it was just "..." or one of the
  // generator's own instructions.
  std::string prompt = body_for(req, base_english.empty() ? "the subject" : base_english, base_english, look);
  const bool structured = req.section == "general";
  // Matches the body's form: a new line without a full stop for the general prompt, otherwise a
  // further sentence on the same line.
  auto line = [&](const std::string& label, const std::string& value) {
    prompt += structured ? "\n" + label + ": " + value : " " + label + ": " + value + ".";
  };
  if (!req.refs.empty()) line("References", joined(req.refs, ", "));
  if (req.style && !req.style->empty()) line("Style", *req.style);
  if (!asked.empty()) line("Changes", joined(asked, "; "));
  reply.prompt = prompt;

  // Taken from the message as typed, not from the translation, so the note names the subject in
  // the user's own language.
  const std::string subject = subject_of(base.content);
  const bool changed = chain.size() > 1;
  const std::string last = subject_of(chain.back()->content);
  if (req.thai) {
    reply.note = changed ? "ปรับ prompt " + std::string(sec.kind_th) + " ของ “" + subject + "” แล้ว: " + last + "."
                         : "เขียน prompt " + std::string(sec.kind_th) + " สำหรับ “" + subject + "” แล้ว — " +
                               std::string(sec.covers_th) + ".";
    if (!req.refs.empty()) reply.note += " ใช้ภาพอ้างอิง " + std::to_string(req.refs.size()) + " ภาพ";
    if (req.style) reply.note += req.refs.empty() ? " เขียนตามสไตล์ของโปรเจกต์" : " และเขียนตามสไตล์ของโปรเจกต์";
  } else {
    reply.note = changed ? "Reworked the " + std::string(sec.kind) + " prompt for “" + subject + "”: " + last + "."
                         : "Wrote a " + std::string(sec.kind) + " prompt for “" + subject + "” — " +
                               std::string(sec.covers) + ".";
    if (!req.refs.empty() || req.style) {
      // Collected first so that "and" appears just when both parts apply: two references and a
      // style give " It cites 2 references and keeps to the project style."
      std::vector<std::string> extra;
      if (!req.refs.empty())
        extra.push_back("cites " + std::to_string(req.refs.size()) +
                        (req.refs.size() == 1 ? " reference" : " references"));
      if (req.style) extra.push_back("keeps to the project style");
      reply.note += " It " + joined(extra, " and ") + ".";
    }
  }
  return reply;
}

}  // namespace orv::sim::lang
