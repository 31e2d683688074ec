// Drafts (a prompt with its settings and references, saved without
// generating) and the translation of Thai prompts.
//   POST   /api/projects/{id}/drafts
//   DELETE /api/drafts/{id}
//   POST   /api/translate            not metered
#include <algorithm>
#include <array>
#include <thread>

#include "api/areas.hpp"
#include "db/library.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "sim/lang/translate.hpp"
#include "sim/time_scale.hpp"
#include "util/clock.hpp"

namespace orv::api {

namespace {

// The error text in save spells out this list, so change both together.
constexpr std::array<std::string_view, 7> kDraftCategories = {"characters", "locations", "props", "envs",
                                                              "stills",     "other",     "video"};
// Compared with size(), so the limit is in bytes: Thai letters take three each in UTF-8, which
// allows about 6,666 of them.
constexpr size_t kMaxPrompt = 20000;
constexpr size_t kMaxRefs = 64;
constexpr size_t kNameChars = 40;
// The stand-in translator's answer time before the time scale.
constexpr std::chrono::milliseconds kTranslateDelay{700};

// The first `n` characters of UTF-8 text (never cutting a character).
std::string first_chars(const std::string& s, size_t n) {
  size_t i = 0;
  size_t count = 0;
  while (i < s.size() && count < n) {
    // Steps over the lead byte and then its continuation bytes (10xxxxxx). With n = 1, a text
    // starting with a Thai letter moves i from 0 to 3 and keeps the whole letter. A text shorter
    // than n comes back whole.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return s.substr(0, i);
}

// Stores the draft and starts no generation. The checks all come before add_draft, so a refused
// request leaves nothing behind.
Json save(http::Call& c) {
  const Identity& me = c.me();
  const std::string project_id = c.arg(1);
  if (!db::project_exists(c.db, project_id, me.org_id)) not_found("No such project");
  std::string category = fields::text(c.body, "category");
  if (std::find(kDraftCategories.begin(), kDraftCategories.end(), category) == kDraftCategories.end())
    bad_request("Unknown category — use characters, locations, props, envs, stills, other or video");
  std::string prompt = fields::text(c.body, "prompt");
  if (prompt.empty()) bad_request("Write a prompt first");
  if (prompt.size() > kMaxPrompt) bad_request("The prompt is too long for a draft");
  db::NewDraft d;
  d.project_id = project_id;
  d.category = category;
  d.eid = fields::opt_text(c.body, "entityId");
  std::string entity_name;
  if (d.eid) {
    // The project is read along with the entity to tell two cases apart: an entity outside the
    // organisation is not found, while one in a sibling project is a bad request.
    auto q = c.db.query(
        "SELECT e.project_id, e.name FROM entities e JOIN projects p ON p.id = e.project_id WHERE e.id = ? AND "
        "p.org_id = ?",
        *d.eid, me.org_id);
    if (!q.step()) not_found("No such entity");
    if (q.text(0) != project_id) bad_request("That entity belongs to another project");
    entity_name = q.text(1);
  }
  // A draft for an entity takes the entity's name. Without an entity, or when its name is empty,
  // the draft is named after the first 40 characters of the prompt.
  d.name = entity_name.empty() ? first_chars(prompt, kNameChars) : entity_name;
  d.prompt = prompt;
  for (const auto& id : fields::text_list(c.body, "refIds", kMaxRefs)) d.refs.push_back(id);
  d.by = me.nick;
  // Settings left out of the request are stored as empty text, not refused.
  d.model = fields::opt_text(c.body, "model").value_or("");
  d.quality = fields::opt_text(c.body, "quality").value_or("");
  d.aspect = fields::opt_text(c.body, "aspect").value_or("");
  d.created = iso_utc(c.now());
  std::string id = db::add_draft(c.db, d);
  c.notify(me.org_id, events::project_notice(project_id, "drafts"));
  return {{"id", id}};
}

Json remove(http::Call& c) {
  const Identity& me = c.me();
  auto q = c.db.query(
      "SELECT d.project_id FROM drafts d JOIN projects p ON p.id = d.project_id WHERE d.id = ? AND "
      "p.org_id = ?",
      c.arg(1), me.org_id);
  if (!q.step()) not_found("No such draft");
  // Read before the delete, because the notice needs the project and the row will be gone.
  // Deleting the same draft again answers 404.
  std::string project_id = q.text(0);
  c.db.exec("DELETE FROM drafts WHERE id = ?", c.arg(1));
  c.notify(me.org_id, events::project_notice(project_id, "drafts"));
  return {{"ok", true}};
}

// Works on the text alone and stores nothing; the client gets the translation back and decides
// what to do with it.
Json translate(http::Call& c) {
  c.me();
  std::string text = fields::raw_text(c.body, "text");
  // Checked before the sleep, so an oversized text is refused at once.
  if (text.size() > kMaxPrompt) bad_request("The text is too long to translate");
  std::this_thread::sleep_for(sim::scaled(c.ctx.config.time_scale, kTranslateDelay));
  return {{"text", sim::lang::thai_to_english(text)}};
}

}  // namespace

void add_drafts(http::Router& r) {
  using http::Access;
  // save and remove open no transaction themselves, so both routes are marked as writing;
  // translate touches no table and is not.
  r.post(std::string("/api/projects/") + http::kId + "/drafts", {.access = Access::Member, .writes = true}, save);
  r.del(std::string("/api/drafts/") + http::kId, {.access = Access::Member, .writes = true}, remove);
  r.post("/api/translate", {.access = Access::Member}, translate);
}

}  // namespace orv::api
