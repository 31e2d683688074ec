// The prompt assistant over HTTP: a template per section built from the
// user's words, the same answer for the same conversation, Thai notes with
// English prompts, references cited by name, follow-ups that rework the
// previous prompt, the generator's own section lines kept out, one charge per
// reply with its notice, and refusals that charge nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/library.hpp"
#include "harness.hpp"
#include "stream_reader.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Every Studio server runs on the defaults with only time_scale changed.
Config quick() {
  Config c;
  c.time_scale = 0.01;
  return c;
}

// Looks at byte pairs, since E0 alone also leads other scripts. The curly quotes in the notes
// begin with E2, so they do not count as Thai. Writing the bound as i + 1 < size keeps an empty
// string from wrapping, which size() - 1 would do.
bool has_thai(const std::string& s) {
  // Thai letters are U+0E00–U+0E7F: UTF-8 E0 B8 xx or E0 B9 xx.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    // Where char is signed, the byte E0 reads as -32 and would not equal 0xE0 without the cast.
    auto a = static_cast<unsigned char>(s[i]);
    auto b = static_cast<unsigned char>(s[i + 1]);
    if (a == 0xE0 && (b == 0xB8 || b == 0xB9)) return true;
  }
  return false;
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

Json user(const std::string& text) { return {{"role", "user"}, {"content", text}}; }
Json assistant(const std::string& text) { return {{"role", "assistant"}, {"content", text}}; }

// A fresh server with one studio in it, built anew by each test. The members initialise in the
// order they are declared and lean on the ones above: the users need the organisation, the
// projects need mali's token, and dara needs the project. Moving a line up would use a member that
// does not exist yet. The owner comes first because registration is open only while there is no
// account.
struct Studio {
  TestServer s{quick()};
  Account owner = s.register_owner();
  std::string org = s.add_org("Lumen Pictures", 1000);
  Account mali = s.add_user(org, "mali", "manager");
  Account niran = s.add_user(org, "niran", "member");
  std::string project = s.post("/api/projects", {{"name", "Night Market"}}, mali.token).body["id"];
  // Same organisation and same creator as project, so a refusal of its assets is about the project
  // alone.
  std::string other_project = s.post("/api/projects", {{"name", "Elsewhere"}}, mali.token).body["id"];
  std::string dara =
      s.post("/api/projects/" + project + "/entities", {{"category", "characters"}, {"name", "Dara"}}, mali.token)
          .body["id"];

  // Writes the library row directly, not through the HTTP interface. With an entity id the asset
  // is filed as a character's picture; without one it goes under "other".
  std::string asset(const std::string& project_id, const std::string& name, std::optional<std::string> eid) {
    auto conn = s.service().context().db.acquire();
    db::NewAsset a;
    a.project_id = project_id;
    a.cat = eid ? "characters" : "other";
    a.eid = std::move(eid);
    a.name = name;
    a.url = a.file = "/media/none.jpg";
    // A fixed date, 1970-01-01T00:00:00.000Z, so the row does not depend on when the test runs.
    a.meta = {{"kind", "image"}, {"created", iso_utc(0)}};
    return db::add_asset(*conn, a);
  }

  // The usual request, with the style wanted and no references. Tests change single keys of it, so
  // what they see comes from that key.
  Json body(const std::string& section, const std::vector<Json>& messages) {
    Json b = {
        {"projectId", project}, {"section", section}, {"lang", "en"}, {"applyStyle", true}, {"refIds", Json::array()}};
    b["messages"] = messages;
    return b;
  }
  // Asks as mali, the manager, unless another account is given. The default is nullptr because a
  // default argument cannot name a member.
  Reply ask(const Json& b, const Account* who = nullptr) {
    return s.post("/api/assistant", b, (who ? *who : mali).token);
  }
  // Counts the organisation's rows, whoever caused them. -1 marks a query that gave no row, so a
  // failed read cannot pass as the expected 0.
  int64_t ledger_rows() {
    auto conn = s.service().context().db.acquire();
    auto q = conn->query("SELECT COUNT(*) FROM ledger WHERE org_id = ?", org);
    return q.step() ? q.i64(0) : -1;
  }
};

const char* kIntro =
    "Character prompts. Describe who they are — the white four-section character-sheet layout is added "
    "automatically when you generate, so we focus on identity, wardrobe and face.";

TEST(Assistant, EachSectionGetsItsTemplateFromTheUsersWordsAndTheSameAnswerTwice) {
  Studio st;
  struct Case {
    std::string section;
    std::vector<std::string> parts;
  };
  // The pieces are looked for anywhere in the prompt, so the wording around them is free. The line
  // breaks in the general row also require those labels to begin a line. The video row expects 5
  // seconds because this request carries no shot.
  const std::vector<Case> cases = {
      {"characters", {"Character: An old fisherman with a scarred cheek", "Identity:", "Wardrobe:", "Face:"}},
      {"locations", {"An old fisherman", "Depth layers:", "Light:", "Atmosphere:", "No people in frame."}},
      {"props", {"An old fisherman", "Material:", "Wear:", "Clean edges:"}},
      {"envs", {"An old fisherman", "Design:", "Materials:", "Scale:", "Wear:"}},
      {"stills", {"An old fisherman", "Framing:", "Lens:", "Lighting:", "Grade:", "Mood:"}},
      {"stage", {"An old fisherman", "exactly where it was placed"}},
      {"video", {"An old fisherman", "Camera move:", "Duration: 5 seconds"}},
      {"edit", {"An old fisherman", "brushed region"}},
      {"general", {"Subject: An old fisherman", "\nLighting:", "\nMood:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    Json b = st.body(c.section, {assistant(kIntro), user("An old fisherman with a scarred cheek. He mends nets.")});
    Reply first = st.ask(b);
    ASSERT_EQ(first.status, 200) << first.text;
    const std::string prompt = first.body["prompt"];
    for (const auto& part : c.parts) EXPECT_TRUE(contains(prompt, part)) << prompt;
    // The closing quote right after "cheek" shows that the note quotes only the first sentence,
    // without its full stop.
    EXPECT_TRUE(contains(first.body["note"], "“An old fisherman with a scarred cheek”")) << first.body["note"];
    // Only note and prompt are compared, because the reply also carries the running spend.
    Reply again = st.ask(b);
    EXPECT_EQ(again.body["note"], first.body["note"]);
    EXPECT_EQ(again.body["prompt"], first.body["prompt"]);
  }
  // Only the introduction: nothing to write from, a note and no prompt.
  Reply empty = st.ask(st.body("characters", {assistant(kIntro)}));
  ASSERT_EQ(empty.status, 200) << empty.text;
  EXPECT_FALSE(empty.body.contains("prompt"));
  EXPECT_FALSE(empty.body["note"].get<std::string>().empty());
}

TEST(Assistant, ThaiNotesAndEnglishPromptsAndTheVideoShotFigures) {
  Studio st;
  // The first text is Thai for a woman standing by the sea in the evening. Both prompts must say
  // "woman", so there the word has to be translated, not copied.
  for (const std::string text : {"ผู้หญิง ยืน ริม ทะเล ตอนเย็น", "a woman by the sea at dusk"}) {
    SCOPED_TRACE(text);
    Json b = st.body("stills", {user(text)});
    b["lang"] = "th";
    Reply r = st.ask(b);
    ASSERT_EQ(r.status, 200) << r.text;
    // For the English text the Thai must come from the note's own sentence, as the user's words
    // hold none.
    EXPECT_TRUE(has_thai(r.body["note"])) << r.body["note"];
    EXPECT_FALSE(has_thai(r.body["prompt"])) << r.body["prompt"];
    EXPECT_TRUE(contains(r.body["prompt"], "woman")) << r.body["prompt"];
  }
  // The note follows lang and not the user's words: its sentence is English while the quoted text
  // stays Thai.
  Json en = st.body("stills", {user("ผู้หญิง ยืน ริม ทะเล")});
  EXPECT_TRUE(contains(st.ask(en).body["note"], "Wrote a still prompt for “ผู้หญิง ยืน ริม ทะเล”"));

  Json v = st.body("video", {user("A dolly across the night market")});
  // The 8 replaces the 5 seconds that a video prompt states when no shot is sent.
  v["shot"] = {{"dur", 8}, {"ratio", "21:9"}, {"model", "Seedance 2.5"}};
  Reply shot = st.ask(v);
  ASSERT_EQ(shot.status, 200) << shot.text;
  for (const char* part : {"Duration: 8 seconds", "Aspect ratio: 21:9", "Model: Seedance 2.5", "dolly"})
    EXPECT_TRUE(contains(shot.body["prompt"], part)) << shot.body["prompt"];
  // The shot belongs to the video tab only.
  Json still = st.body("stills", {user("A dolly across the night market")});
  still["shot"] = v["shot"];
  EXPECT_FALSE(contains(st.ask(still).body["prompt"], "Seedance"));
}

TEST(Assistant, ReferencesAreCitedByNameAndEntityPicturesAsMentions) {
  Studio st;
  std::string face = st.asset(st.project, "dara-front", st.dara);
  std::string mood = st.asset(st.project, "harbour mood", std::nullopt);
  Json b = st.body("characters", {user("Dara in her market clothes")});
  // face is listed twice to show that repeats collapse: three ids give two references, in the
  // order they first appear.
  b["refIds"] = Json::array({face, mood, face});
  Reply r = st.ask(b);
  ASSERT_EQ(r.status, 200) << r.text;
  const std::string prompt = r.body["prompt"];
  // A picture of an entity goes by the entity's name with "@", and its own asset name stays out.
  // The mood picture has no entity, so it goes by its asset name.
  EXPECT_TRUE(contains(prompt, "References: @Dara, harbour mood.")) << prompt;
  EXPECT_FALSE(contains(prompt, "dara-front")) << prompt;
  EXPECT_TRUE(contains(r.body["note"], "2 references")) << r.body["note"];
}

TEST(Assistant, AFollowUpReworksThePreviousPrompt) {
  Studio st;
  Json first = st.body("stills", {assistant("Still prompts."), user("A lighthouse keeper climbing the stairs")});
  Reply a = st.ask(first);
  ASSERT_EQ(a.status, 200) << a.text;
  // The conversation is sent back in full, but the assistant's turn holds the note and not the
  // prompt, so the text to be reworked is not itself in the request.
  Json follow = st.body("stills", {assistant("Still prompts."), user("A lighthouse keeper climbing the stairs"),
                                   assistant(a.body["note"]), user("make it darker")});
  Reply b = st.ask(follow);
  ASSERT_EQ(b.status, 200) << b.text;
  const std::string before = a.body["prompt"], after = b.body["prompt"];
  // The old subject must survive although the last message does not mention it, and the change
  // must show as well.
  EXPECT_TRUE(contains(after, "A lighthouse keeper climbing the stairs")) << after;
  EXPECT_TRUE(contains(after, "darker")) << after;
  EXPECT_NE(before, after);
  EXPECT_TRUE(contains(b.body["note"], "lighthouse keeper")) << b.body["note"];
  // A new request after that starts afresh.
  Json fresh = follow;
  // The lighthouse turns are still in the history, so keeping them out of the third prompt depends
  // on telling a new request from a change to the last one.
  fresh["messages"].push_back(assistant(b.body["note"]));
  fresh["messages"].push_back(user("A fishing boat in a storm"));
  const std::string third = st.ask(fresh).body["prompt"];
  EXPECT_TRUE(contains(third, "fishing boat")) << third;
  EXPECT_FALSE(contains(third, "lighthouse")) << third;
}

TEST(Assistant, TheGeneratorsSectionLinesNeverAppear) {
  Studio st;
  // The opening of each section line the generator appends on its own.
  const std::vector<std::string> openings = {
      "Create a professional character reference sheet",
      "Create a professional prop reference sheet",
      "Create one single image divided into four equal sections",
      "Create a professional video-game environment asset sheet",
      "Create a single cinematic still that looks like an authentic frame",
  };
  // A user who pastes a prompt that still carries its generator line.
  const std::string pasted =
      "A red kite over a rice field. Create a single cinematic still that looks like an authentic frame taken "
      "directly from a film or video. Treat the description as a moment occurring within a scene rather than as a "
      "character sheet, concept-art presentation, poster, promotional image, or illustration layout. Use "
      "deliberate cinematic composition, believable blocking, lighting, lens behavior, depth, atmosphere, and visual "
      "storytelling. The result feels like one frame captured from a professionally shot film or video. The frame "
      "stays free of added captions, titles, subtitles, letterboxing text, watermarks, borders, or interface "
      "elements unless the description asks for them.";
  // Nine sections with two texts each make eighteen requests. Each is checked against all the
  // openings, so a section may not carry another section's line any more than its own.
  for (const std::string section :
       {"general", "characters", "locations", "props", "envs", "stills", "stage", "video", "edit"}) {
    for (const std::string& text : {std::string("A red kite over a rice field"), pasted}) {
      Reply r = st.ask(st.body(section, {user(text)}));
      ASSERT_EQ(r.status, 200) << r.text;
      // The pasted text holds the last of the openings in its second sentence, so here the line
      // has to be removed and not merely left unadded.
      for (const auto& o : openings) EXPECT_FALSE(contains(r.body["prompt"], o)) << section << ": " << o;
      // Guards against cutting too much: the first sentence stands before the generator line and
      // must be kept.
      EXPECT_TRUE(contains(r.body["prompt"], "red kite")) << r.body["prompt"];
    }
  }
}

TEST(Assistant, EachReplyIsOneLedgerRowAndOneCreditsNotice) {
  Studio st;
  // The stream must be seen to answer before the question is asked; a notice sent earlier could
  // find no listener, and the wait below would run out.
  Reader events(st.s, st.niran.token);
  ASSERT_TRUE(eventually([&] { return events.status() == 200; }));
  Reply r = st.ask(st.body("props", {user("A brass lantern")}), &st.niran);
  ASSERT_EQ(r.status, 200) << r.text;
  ASSERT_TRUE(events.wait_for("\"credits\"", 2s));
  {
    // Held in a block of its own so that the connection is given back before the requests below.
    auto conn = st.s.service().context().db.acquire();
    auto q = conn->query(
        "SELECT provider, category, action, qty, cost_satang, user_id, project_id FROM ledger WHERE org_id = ?",
        st.org);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), "openai");
    EXPECT_EQ(q.text(1), "assistant");
    EXPECT_EQ(q.text(2), "Prompt assistant");
    EXPECT_EQ(q.i64(3), 1);
    // 25 × 1.10 is 27.5, which is stored as 28 because the column is read in whole satang.
    EXPECT_EQ(q.i64(4), 28);  // 25 satang with the 1.10 margin
    EXPECT_EQ(q.text(5), st.niran.user_id);
    EXPECT_EQ(q.text(6), st.project);
    // A second step finds nothing, so the reply made exactly one row.
    EXPECT_FALSE(q.step());
  }
  Json me = st.s.get("/api/me", st.niran.token).body;
  EXPECT_EQ(r.body["spentTHB"], me["org"]["spentTHB"]);
  // 28 satang are 0.28 baht. The organisation is new, so its running total equals this one charge.
  EXPECT_EQ(r.body["spentTHB"], 0.28);
  // Gives a surplus notice time to arrive; counting at once could miss it.
  std::this_thread::sleep_for(100ms);
  int credits = 0;
  for (const Json& n : events.notices()) credits += n.value("type", "") == "credits";
  EXPECT_EQ(credits, 1);
}

TEST(Assistant, CapsAndCreditRefuseWithTheirSentenceAndNoRow) {
  Studio st;
  {
    auto conn = st.s.service().context().db.acquire();
    // 20 satang is less than the 28 that one reply costs, so the first question already goes over
    // the cap with nothing spent.
    conn->exec("UPDATE users SET cap_satang = 20 WHERE id = ?", st.niran.user_id);
  }
  Reply capped = st.ask(st.body("stills", {user("A quiet harbour")}), &st.niran);
  EXPECT_EQ(capped.status, 402);
  EXPECT_EQ(capped.body["error"], "You have hit your monthly cap — a manager can raise it");
  {
    auto conn = st.s.service().context().db.acquire();
    conn->exec("UPDATE orgs SET credit_satang = 0 WHERE id = ?", st.org);
  }
  // Asked as mali, whose cap was not touched; niran would meet the cap as well and blur which rule
  // refused.
  Reply broke = st.ask(st.body("stills", {user("A quiet harbour")}));
  EXPECT_EQ(broke.status, 402);
  EXPECT_EQ(broke.body["error"], "Out of credits — purchase more in Organisation");
  EXPECT_EQ(st.ledger_rows(), 0);
}

TEST(Assistant, MalformedBodiesAreRefusedWithASentenceAndChargeNothing) {
  Studio st;
  std::string foreign = st.asset(st.other_project, "elsewhere", std::nullopt);
  std::string stranger_org = st.s.add_org("Northwind");
  Account stranger = st.s.add_user(stranger_org, "dao", "member");
  std::vector<Json> hundred(100, user("again"));
  // Copied before the extra turn is added: many holds 101 messages and is refused, while hundred
  // stays at 100 and is used below as a list that passes.
  Json many = Json(hundred);
  many.push_back(user("again"));
  struct Case {
    Json patch;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{{"section", "scenes"}}, 400, "Unknown section"},
      {{{"section", 7}}, 400, "must be text"},
      {{{"messages", "hello"}}, 400, "list of {role, content}"},
      {{{"messages", Json::array({Json{{"role", "user"}}})}}, 400, "list of {role, content}"},
      {{{"messages", Json::array({Json{{"role", "system"}, {"content", "x"}}})}}, 400, "list of {role, content}"},
      {{{"messages", Json::array({Json{{"role", "user"}, {"content", 3}}})}}, 400, "list of {role, content}"},
      {{{"messages", Json::array({"a lantern"})}}, 400, "list of {role, content}"},
      {{{"messages", many}}, 400, "too long"},
      {{{"messages", Json::array({user(std::string(20001, 'a'))})}}, 400, "at most 20000 characters"},
      {{{"refIds", Json::array({foreign})}}, 400, "not in this project"},
      {{{"refIds", "x"}}, 400, "must be a list"},
      {{{"lang", "fr"}}, 400, "en or th"},
      {{{"projectId", "nope"}}, 404, "No such project"},
  };
  // Each case starts from a good body and replaces only the keys in its patch, so the refusal has
  // one cause.
  for (const Case& c : cases) {
    Json b = st.body("stills", {user("A lantern")});
    for (auto it = c.patch.begin(); it != c.patch.end(); ++it) b[it.key()] = *it;
    // Cut short because some patches are very long, one of them a message of 20,001 letters.
    SCOPED_TRACE(c.patch.dump().substr(0, 100));
    Reply r = st.ask(b);
    EXPECT_EQ(r.status, c.status) << r.text;
    // Stops here if the error is not text, since converting it in the next line would throw.
    ASSERT_TRUE(r.body["error"].is_string()) << r.text;
    EXPECT_TRUE(contains(r.body["error"], c.says)) << r.body["error"];
  }
  // Another organisation's project is not there for it.
  Reply foreign_project = st.s.post("/api/assistant", st.body("stills", {user("A lantern")}), stranger.token);
  // The same status as for a project id that does not exist, so an outsider cannot tell the two
  // apart.
  EXPECT_EQ(foreign_project.status, 404) << foreign_project.text;
  // Counted before the two accepted requests below, which add rows of their own.
  EXPECT_EQ(st.ledger_rows(), 0);
  // The edges that pass: 100 messages, a message of exactly 20,000 characters (Thai counts by character).
  std::string thai;
  // Each letter takes three bytes, so this is 60,000 bytes but 20,000 characters; a limit on bytes
  // would refuse it.
  for (int i = 0; i < 20000; ++i) thai += "ก";
  EXPECT_EQ(st.ask(st.body("stills", hundred)).status, 200);
  EXPECT_EQ(st.ask(st.body("stills", {user(thai)})).status, 200);
}

TEST(Assistant, TheConfirmedStyleIsFoldedInOnlyWhenAsked) {
  Studio st;
  Json b = st.body("stills", {user("A tram at dawn")});
  // The styles table itself is absent here, or the plain CREATE TABLE below would fail, so the
  // request must cope without it.
  EXPECT_FALSE(contains(st.ask(b).body["prompt"], "Style:"));  // no style record yet
  {
    auto conn = st.s.service().context().db.acquire();
    conn->exec("CREATE TABLE styles (project_id TEXT PRIMARY KEY, prompt TEXT)");
    conn->exec("INSERT INTO styles VALUES (?, 'Type: drama; palette: teal and amber')", st.project);
  }
  // The same body now gives the style, so it is looked up anew for each request. The stored text
  // has no full stop; the prompt adds one.
  EXPECT_TRUE(contains(st.ask(b).body["prompt"], "Style: Type: drama; palette: teal and amber."));
  b["applyStyle"] = false;
  // The record is still there; only the switch keeps it out.
  EXPECT_FALSE(contains(st.ask(b).body["prompt"], "Style:"));
}

}  // namespace
}  // namespace orv::test
