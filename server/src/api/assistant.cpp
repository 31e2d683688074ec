// The prompt assistant: one reply of the language model for a conversation,
// charged as one prompt at the registry's price with the organisation's
// markup.
//   POST /api/assistant   metered
// The reply takes the model's time, so the request holds no transaction
// while it waits: it checks the body and reads what the reply needs, waits,
// and then checks the cap and the credit and writes the charge in one write
// transaction (which holds the database's write lock from its start, so
// replies at the same moment can never overdraw).
#include <algorithm>
#include <array>
#include <thread>

#include "api/areas.hpp"
#include "api/generation.hpp"
#include "db/ledger.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "money/prices.hpp"
#include "money/registry.hpp"
#include "sim/lang/assistant.hpp"
#include "sim/time_scale.hpp"

namespace orv::api {

namespace {

constexpr std::array<std::string_view, 9> kSections = {"general", "characters", "locations", "props", "envs",
                                                       "stills",  "stage",      "video",     "edit"};
constexpr size_t kMaxMessages = 100;
constexpr size_t kMaxMessageChars = 20000;
constexpr size_t kMaxRefs = 24;
// The stand-in model's answer time before the time scale.
constexpr std::chrono::milliseconds kReplyDelay{1500};
constexpr const char* kProvider = "openai";

size_t char_count(const std::string& s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

struct Project {
  std::string id, name;
  double markup = 1.10;
};

Project require_project(http::Call& c) {
  const std::string id = fields::text(c.body, "projectId");
  auto q = c.db.query(
      "SELECT p.id, p.name, o.markup FROM projects p JOIN orgs o ON o.id = p.org_id WHERE p.id = ? AND p.org_id = ?",
      id, c.me().org_id);
  if (!q.step()) not_found("No such project");
  return {q.text(0), q.text(1), q.f64(2)};
}

std::vector<sim::lang::Turn> checked_messages(const Json& body) {
  constexpr const char* kShape = "The field \"messages\" must be a list of {role, content} with role user or assistant";
  std::vector<sim::lang::Turn> out;
  if (!body.contains("messages") || body["messages"].is_null()) return out;
  const Json& list = body["messages"];
  if (!list.is_array()) bad_request(kShape);
  if (list.size() > kMaxMessages) bad_request("The conversation is too long — clear it and start again");
  for (const Json& m : list) {
    if (!m.is_object() || !m.contains("role") || !m["role"].is_string() || !m.contains("content") ||
        !m["content"].is_string())
      bad_request(kShape);
    const std::string role = m["role"].get<std::string>();
    if (role != "user" && role != "assistant") bad_request(kShape);
    std::string content = m["content"].get<std::string>();
    if (char_count(content) > kMaxMessageChars) bad_request("A message is too long — at most 20000 characters");
    out.push_back({role == "user", std::move(content)});
  }
  return out;
}

// The names the prompt cites for the reference ids, each an asset or a
// finished render of this project. A picture filed under an entity is cited
// as "@" + the entity's name, so the composer's mentions link it again.
std::vector<std::string> checked_refs(http::Call& c, const Project& p) {
  std::vector<std::string> ids = fields::text_list(c.body, "refIds", kMaxRefs);
  std::vector<std::string> names;
  std::vector<std::string> seen;
  for (const auto& id : ids) {
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    auto a = c.db.query(
        "SELECT a.name, e.name FROM assets a LEFT JOIN entities e ON e.id = a.eid AND e.project_id = a.project_id "
        "AND e.grp = 0 WHERE a.id = ? AND a.project_id = ? AND a.removed = 0",
        id, p.id);
    if (a.step()) {
      names.push_back(a.is_null(1) ? a.text(0) : "@" + a.text(1));
      continue;
    }
    auto r = c.db.query("SELECT name FROM renders WHERE id = ? AND project_id = ? AND removed = 0", id, p.id);
    if (!r.step()) bad_request("A reference is not in this project — remove it and try again");
    names.push_back(r.text(0));
  }
  return names;
}

std::optional<sim::lang::Shot> checked_shot(const Json& body, const std::string& section) {
  if (section != "video" || !body.contains("shot") || body["shot"].is_null()) return std::nullopt;
  const Json& s = body["shot"];
  if (!s.is_object()) bad_request("The field \"shot\" must be {dur, ratio, model}");
  sim::lang::Shot shot;
  shot.dur = fields::opt_number(s, "dur").value_or(5);
  if (!(shot.dur > 0 && shot.dur <= 3600)) bad_request("The shot's duration must be a number of seconds");
  shot.ratio = fields::opt_text(s, "ratio").value_or("16:9");
  shot.model = fields::opt_text(s, "model").value_or("");
  if (char_count(shot.ratio) > 16 || char_count(shot.model) > 100) bad_request("The shot's ratio or model is too long");
  return shot;
}

// The confirmed style's one-line text, when the project has one. Projects
// have no style record until style analysis is available; the lookup reads
// the record once its table exists.
std::optional<std::string> style_line(http::Call& c, const Project& p) {
  if (!c.db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'styles'").step()) return std::nullopt;
  auto q = c.db.query("SELECT prompt FROM styles WHERE project_id = ?", p.id);
  if (!q.step() || q.is_null(0) || q.text(0).empty()) return std::nullopt;
  return q.text(0);
}

// What the reply needs, read in one read transaction.
struct Asked {
  Project project;
  sim::lang::AssistRequest req;
};

Asked read_request(http::Call& c) {
  db::Transaction tx(c.db, db::Transaction::Kind::Read);
  Asked a{require_project(c), {}};
  const Project& p = a.project;
  sim::lang::AssistRequest& req = a.req;
  req.section = fields::opt_text(c.body, "section").value_or("general");
  if (std::find(kSections.begin(), kSections.end(), req.section) == kSections.end())
    bad_request("Unknown section — use general, characters, locations, props, envs, stills, stage, video or edit");
  const std::string lang = fields::opt_text(c.body, "lang").value_or("en");
  if (lang != "en" && lang != "th") bad_request("The language must be en or th");
  req.thai = lang == "th";
  req.messages = checked_messages(c.body);
  req.refs = checked_refs(c, p);
  req.shot = checked_shot(c.body, req.section);
  if (fields::opt_bool(c.body, "applyStyle", true)) req.style = style_line(c, p);
  tx.commit();
  return a;
}

Json reply(http::Call& c) {
  const Identity& me = c.me();
  Asked asked = read_request(c);
  const Project& p = asked.project;
  const sim::lang::AssistRequest& req = asked.req;
  const int64_t cost = money::with_markup(money::kPromptSatang, p.markup);
  const auto delay = sim::scaled(c.ctx.config.time_scale, kReplyDelay);
  // Refused before the wait, so a request that cannot be paid does not wait for the model.
  if (delay.count() > 0) gen::check_can_pay(c, cost, kProvider);
  sim::lang::AssistReply answer = sim::lang::assist(req);
  std::this_thread::sleep_for(delay);

  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  gen::check_can_pay(c, cost, kProvider);
  db::LedgerEntry e;
  e.org_id = me.org_id;
  e.user_id = me.user_id;
  e.user_nick = me.nick;
  e.project_id = p.id;
  e.project_name = p.name;
  e.provider = kProvider;
  e.category = "assistant";
  e.action = "Prompt assistant";
  e.qty = 1;
  e.cost_satang = cost;
  e.ts_ms = c.now();
  db::add_ledger_entry(c.db, e);
  const int64_t spent = db::org_spent_satang(c.db, me.org_id);
  tx.commit();
  c.notify(me.org_id, events::credits_notice(me.org_id));

  Json out = {{"note", answer.note}, {"spentTHB", money::baht(spent)}, {"costTHB", money::baht(cost)}};
  if (answer.prompt) out["prompt"] = *answer.prompt;
  return out;
}

}  // namespace

void add_assistant(http::Router& r) {
  using http::Access;
  // A full conversation: up to 100 messages of up to 20,000 characters.
  r.post("/api/assistant", {.access = Access::Member, .own_tx = true, .max_body = 8u << 20}, reply);
}

}  // namespace orv::api
