// Generation: image jobs and clip renders, charged when asked for and run in
// the background (runs/runner).
//   POST   /api/projects/{id}/generate/images  validate, charge, queue a job
//   POST   /api/projects/{id}/generate/video   validate, fit, charge, queue renders
//   GET    /api/projects/{id}/jobs             the project's unfinished and failed jobs
//   DELETE /api/jobs/{id}                      dismiss a failed job
//   GET    /api/renders/{id}                   one render's status and files
// Checking the cap and the credit and writing the charge happen in the
// request's one write transaction, which holds the database's write lock
// from its start, so requests at the same moment can never overdraw.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "api/areas.hpp"
#include "api/clearance.hpp"
#include "api/generation.hpp"
#include "db/ledger.hpp"
#include "db/library.hpp"
#include "db/settings.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "money/keys.hpp"
#include "money/prices.hpp"
#include "money/registry.hpp"
#include "runs/runner.hpp"
#include "sim/pixels.hpp"
#include "util/clock.hpp"

namespace orv::api {

namespace {

using events::project_notice;
using gen::char_count;

// Sections an image may be filed under. "scenes" is absent because only clips are filed there,
// through the separate check in generate_video.
constexpr std::array<std::string_view, 6> kImageCategories = {"characters", "locations", "props",
                                                              "envs",       "stills",    "other"};
// Shapes for images; clips use kRatios instead. The lists differ: 2.39:1 and 4:5 are for images
// only, 21:9 and 3:4 for clips only.
constexpr std::array<std::string_view, 6> kAspects = {"16:9", "2.39:1", "4:3", "1:1", "4:5", "9:16"};
constexpr std::array<std::string_view, 6> kRatios = {"21:9", "16:9", "4:3", "1:1", "3:4", "9:16"};
// These limits are also spelled out as numbers in the refusal messages below, so change both
// together. Prompt and name lengths are counted in characters through char_count, not in bytes.
constexpr size_t kMaxPrompt = 8000;
constexpr size_t kMaxRefs = 24;
constexpr size_t kMaxName = 200;
constexpr int kMaxRefClips = 2;
constexpr int64_t kMaxRefSeconds = 30;

template <class List>
bool in(const List& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Builds the choices shown in refusals, with a separator before every item but the first: 16:9 and
// 4:3 become "16:9, 4:3". The explicit std::string lets it take lists of string_view as well as of
// string.
template <class List>
std::string joined(const List& list) {
  std::string out;
  for (const auto& v : list) out += (out.empty() ? "" : ", ") + std::string(v);
  return out;
}

// A missing prompt and a short one get the same message, which the caller supplies along with its
// own minimum: 6 characters for images, 8 for clips.
std::string checked_prompt(const Json& body, size_t min_chars, const char* too_short) {
  std::optional<std::string> prompt = fields::opt_text(body, "prompt");
  if (!prompt || char_count(*prompt) < min_chars) bad_request(too_short);
  if (char_count(*prompt) > kMaxPrompt) bad_request("The prompt is too long — at most 8000 characters");
  return *prompt;
}

int checked_count(const Json& body, const char* what) {
  double n = fields::opt_number(body, "count").value_or(1);
  // The number arrives as a double, so 2.5 is refused here rather than cut to 2 by the cast. An
  // absent count has already become 1.
  if (n != std::floor(n) || n < 1 || n > 4) bad_request(std::string("Make 1 to 4 ") + what + " at a time");
  return static_cast<int>(n);
}

}  // namespace

namespace gen {

// Counts the bytes that start a character. UTF-8 continuation bytes have 10 as their top two bits,
// so masking with 0xC0 gives 0x80 for them. For "é", stored as C3 A9, C3 counts and A9 does not,
// giving 1.
size_t char_count(const std::string& s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

// The join brings the organisation's markup along, so the price is worked out from the same row
// that proves the project belongs to the caller.
Project require_project(http::Call& c) {
  auto q = c.db.query(
      "SELECT p.id, p.name, o.markup FROM projects p JOIN orgs o ON o.id = p.org_id "
      "WHERE p.id = ? AND p.org_id = ?",
      c.arg(1), c.me().org_id);
  if (!q.step()) not_found("No such project");
  return {q.text(0), q.text(1), q.f64(2)};
}

}  // namespace gen

namespace {

using gen::char_count;
using gen::Project;
using gen::Reference;

// The entity a run is filed under: of this project and this category.
std::optional<std::string> checked_entity(http::Call& c, const Project& p, const std::string& category) {
  std::optional<std::string> id = fields::opt_text(c.body, "entityId");
  // An absent or empty id means the run is filed under no entity, which is allowed; only an id
  // that is given has to match.
  if (!id || id->empty()) return std::nullopt;
  auto q = c.db.query("SELECT category FROM entities WHERE id = ? AND project_id = ?", *id, p.id);
  if (!q.step()) bad_request("The entity is not in this project — reopen it and try again");
  if (q.text(0) != category) {
    // Only generate_video asks for the category "scenes", so this wording is kept for clips.
    if (category == "scenes") bad_request("Clips are filed under a scene — open a scene first");
    bad_request("That entity belongs to another section");
  }
  return id;
}

}  // namespace

namespace gen {

// Resolves each id first as an asset, then as a finished render, and returns the results in the
// order they were sent. The first id that matches neither refuses the whole request, so a run
// never starts with part of its references.
std::vector<Reference> checked_refs(http::Call& c, const Project& p) {
  std::vector<Reference> out;
  if (!fields::has(c.body, "refIds") || fields::is_null(c.body, "refIds")) return out;
  const Json& ids = c.body["refIds"];
  if (!ids.is_array()) bad_request("The field \"refIds\" must be a list of ids");
  // The limit applies to the list as sent, before repeats are dropped, so 25 copies of one id are
  // refused. It also bounds the lookups below, which take up to two queries per id.
  if (ids.size() > kMaxRefs) bad_request("Attach at most 24 references");
  constexpr const char* kBadRef = "A reference is not in this project — remove it and try again";
  for (const Json& v : ids) {
    if (!v.is_string()) bad_request("The field \"refIds\" must be a list of ids");
    const std::string id = v.get<std::string>();
    // A repeated id is kept once, at its first position, so a clip attached twice is counted once
    // towards the clip and seconds limits.
    if (std::any_of(out.begin(), out.end(), [&](const Reference& r) { return r.id == id; })) continue;
    auto a = c.db.query(
        "SELECT name, url, cat, kind, json_extract(meta, '$.dur') FROM assets WHERE id = ? AND project_id = ? AND "
        "removed = 0",
        id, p.id);
    if (a.step()) {
      Reference r{id, a.text(0), a.text(1), a.text(2), std::nullopt};
      // A set value marks the reference as a clip, even when it is 0. A video with no stored
      // duration therefore still counts towards the number of clips but adds no seconds, while
      // other kinds stay unset. Durations are rounded to whole seconds, so 4.5 becomes 5.
      if (a.text(3) == "video") r.clip_seconds = a.is_null(4) ? 0 : std::llround(a.f64(4));
      out.push_back(std::move(r));
      continue;
    }
    auto rd = c.db.query(
        "SELECT name, COALESCE(url, ''), dur FROM renders WHERE id = ? AND project_id = ? AND removed = 0 AND "
        "status = 'done'",
        id, p.id);
    if (!rd.step()) bad_request(kBadRef);
    // A finished render is by nature a clip, so its kind is fixed as "video" and its own duration
    // is used.
    out.push_back({id, rd.text(0), rd.text(1), "video", rd.i64(2), true});
  }
  return out;
}

// Refuses a charge the member's cap, the organisation's credit or a missing
// platform key would not allow; nothing is written before this passes.
void check_can_pay(http::Call& c, int64_t charge, const std::string& provider) {
  // Must run in the same write transaction as the charge that follows; otherwise two requests
  // could both pass on the same credit. The checks go from the member's cap to the organisation's
  // balance to the platform key, and the first that fails decides the message.
  const Identity& me = c.me();
  db::CapFigures cap = db::cap_figures(c.db, me.user_id, c.now());
  // A cap of 0 means no cap. Reaching the cap exactly is allowed: with a cap of 10000 and 9000
  // used, a charge of 1000 passes and 1001 is refused.
  if (cap.cap_satang > 0 && cap.used_satang + charge > cap.cap_satang)
    fail(402, "You have hit your monthly cap — a manager can raise it");
  // A balance equal to the charge is enough, so credit can be spent down to zero.
  if (db::org_balance_satang(c.db, me.org_id) < charge)
    fail(402, me.manager() ? "Out of credits — purchase more in Organisation"
                           : "Out of credits — ask a manager to purchase more");
  // Keys matter only while this setting is "1"; an unset setting skips the check. A provider
  // missing from the key list counts as not connected.
  if (db::setting(c.db, "enforce_keys").value_or("") == "1") {
    Json keys = money::keys_json(c.db, false);
    if (!keys.value(provider, Json::object()).value("connected", false))
      fail(402, me.is_master ? "No platform key for that model yet — add one in Organisation"
                             : "That model is not enabled on the platform yet");
  }
}

// The returned pointer is never null, because an unknown name is refused first; callers
// dereference it without checking.
ImageChoice checked_image_model(const Json& body) {
  const std::string model_name = fields::opt_text(body, "model").value_or("Seedream 5");
  const money::ImageModel* model = money::image_model(model_name);
  if (!model) {
    std::vector<std::string> names;
    for (const auto& m : money::image_models()) names.push_back(m.name);
    bad_request("Unknown image model — choose one of " + joined(names));
  }
  std::vector<std::string> qualities;
  for (const auto& [q, usd] : model->usd) qualities.push_back(q);
  // The default is the first quality in the model's own price list, so that list's order matters
  // and it must hold at least one entry.
  const std::string quality = fields::opt_text(body, "quality").value_or(qualities.front());
  if (!in(qualities, quality)) bad_request(model->name + " offers the qualities " + joined(qualities));
  return {model, quality};
}

// Callers run check_can_pay first; nothing here checks the amount again. The row's ref points to
// the run being paid for, so that run must already exist, and callers write the returned id back
// onto it to link the two both ways.
std::string charge(http::Call& c, const Project& p, const std::string& provider, const std::string& category,
                   const char* action, int64_t qty, int64_t satang, const std::string& ref) {
  const Identity& me = c.me();
  db::LedgerEntry e;
  e.org_id = me.org_id;
  e.user_id = me.user_id;
  e.user_nick = me.nick;
  e.project_id = p.id;
  e.project_name = p.name;
  e.provider = provider;
  e.category = category;
  e.action = action;
  e.qty = qty;
  e.cost_satang = satang;
  e.ts_ms = c.now();
  e.ref = ref;
  std::string id = db::add_ledger_entry(c.db, e);
  c.notify(me.org_id, events::credits_notice(me.org_id));
  return id;
}

}  // namespace gen

namespace {

using gen::charge;
using gen::check_can_pay;
using gen::checked_refs;
using gen::require_project;

// The rehearsed lost reply: the run is committed and started, but the answer
// arrives only after the client stopped waiting.
void maybe_lose_reply(http::Call& c, const std::string& prompt) {
  // Needs both the configuration switch and the special word in the prompt; otherwise a request is
  // answered as usual.
  if (!c.ctx.config.rehearse_faults || prompt.find(runs::kLostWord) == std::string::npos) return;
  c.after_commit([&runs = c.ctx.runs] { runs.hold_answer(); });
}

// Validates the whole body and the ability to pay before the first write. Then it stores the job,
// charges for it, links the two and leaves the start to the commit.
Json generate_images(http::Call& c) {
  const Identity& me = c.me();
  Project p = require_project(c);
  const std::string prompt = checked_prompt(c.body, 6, "Describe what you want to create first");
  const int count = checked_count(c.body, "images");
  const gen::ImageChoice choice = gen::checked_image_model(c.body);
  const money::ImageModel* model = choice.model;
  const std::string& quality = choice.quality;
  const std::string aspect = fields::opt_text(c.body, "aspect").value_or("16:9");
  if (!in(kAspects, aspect)) bad_request("Choose an aspect of " + joined(kAspects));
  const std::string category = fields::text(c.body, "category");
  if (!in(kImageCategories, category)) bad_request("Unknown section — use " + joined(kImageCategories));
  std::optional<std::string> entity = checked_entity(c, p, category);
  std::vector<Reference> refs = checked_refs(c, p);
  std::optional<std::string> name = fields::opt_text(c.body, "name");
  if (name && char_count(*name) > kMaxName) bad_request("Names are at most 200 characters");

  const int64_t per_image = money::image_satang(model->name, quality, c.ctx.config.fx_rate);
  // The markup is applied once to the price of the whole batch. The same figure is checked,
  // charged and reported, so the three cannot differ.
  const int64_t cost = money::with_markup(per_image * count, p.markup);
  check_can_pay(c, cost, model->provider);

  Json ref_ids = Json::array();
  for (const auto& r : refs) ref_ids.push_back(r.id);
  // The job keeps model, quality and aspect with their defaults filled in, so the run does not
  // depend on what the client left out. The optional name and entity are added only when given.
  Json request = {{"prompt", prompt}, {"model", model->name}, {"quality", quality},
                  {"aspect", aspect}, {"refs", ref_ids},      {"costPer", money::with_markup(per_image, p.markup)}};
  if (name && !name->empty()) request["name"] = *name;
  if (entity) request["entityId"] = *entity;
  db::NewJob job;
  job.project_id = p.id;
  job.category = category;
  job.eid = entity;
  job.count = count;
  job.by = me.nick;
  job.request = request;
  job.created = iso_utc(c.now());
  job.created_by = me.user_id;
  // The job is added before the charge because the charge records the job's id as its ref; the
  // update below then stores the charge's id on the job.
  const std::string job_id = db::add_job(c.db, job);
  const std::string ledger_id = charge(c, p, model->provider, category, "Image generation", count, cost, job_id);
  c.db.exec("UPDATE image_jobs SET ledger_id = ? WHERE id = ?", ledger_id, job_id);
  c.notify(me.org_id, project_notice(p.id, "jobs"));
  // Starting waits for the commit, so a request that fails on the way starts no run. The id is
  // copied into the lambda because the local is gone by then.
  c.after_commit([&runs = c.ctx.runs, job_id] { runs.start_job(job_id); });
  maybe_lose_reply(c, prompt);
  // The total is read after the charge row is written, inside the same transaction.
  return {{"spentTHB", money::baht(db::org_spent_satang(c.db, me.org_id))},
          {"costTHB", money::baht(cost)},
          {"job", {{"id", job_id}, {"count", count}, {"status", "queued"}}}};
}

// The duration fitted to the model's range and step.
int fit_duration(const money::VideoModel& m, double asked) {
  // Counts whole steps from the minimum, then clamps. For a range of 4 to 12 in steps of 2, asking
  // for 7 gives 1.5 steps, rounded to 2, so 8. Asking for 1 gives -1.5, rounded to -2, so 0, which
  // the clamp lifts to 4.
  double steps = std::round((asked - m.min_s) / m.step_s);
  int fitted = m.min_s + static_cast<int>(steps) * m.step_s;
  return std::clamp(fitted, m.min_s, m.max_s);
}

// Follows the order of generate_images, but stores one row per clip instead of one job for the
// batch, so each clip can progress and fail separately.
Json generate_video(http::Call& c) {
  const Identity& me = c.me();
  Project p = require_project(c);
  const std::string prompt = checked_prompt(c.body, 8, "Describe the shot first");
  const int count = checked_count(c.body, "clips");
  const std::string model_name = fields::opt_text(c.body, "model").value_or(money::video_models().front().name);
  const money::VideoModel* model = money::video_model(model_name);
  if (!model) bad_request("Unknown video model — choose " + money::video_models().front().name);
  std::vector<std::string> resolutions;
  for (const auto& [r, sat] : model->satang_per_s) resolutions.push_back(r);
  // The default is checked like a sent value, so a model that does not list 1080p needs the
  // resolution named.
  const std::string res = fields::opt_text(c.body, "resolution").value_or("1080p");
  if (!in(resolutions, res)) bad_request(model->name + " renders " + joined(resolutions));
  const double asked = fields::opt_number(c.body, "duration").value_or(5);
  // Rejecting extreme values here also keeps the conversion to int in fit_duration within range.
  if (asked <= 0 || asked > 3600) bad_request("Choose a duration in seconds");
  const int dur = fit_duration(*model, asked);
  const std::string ratio = fields::opt_text(c.body, "ratio").value_or("16:9");
  if (!in(kRatios, ratio)) bad_request("Choose a ratio of " + joined(kRatios));
  const bool audio = fields::opt_bool(c.body, "audio", true);
  std::optional<std::string> scene = checked_entity(c, p, "scenes");
  std::vector<Reference> refs = checked_refs(c, p);
  refuse_real_person(c, refs);
  int clips = 0;
  int64_t clip_seconds = 0;
  for (const auto& r : refs)
    if (r.clip_seconds) {
      // The test is whether a duration is present, not whether it is above zero, so clips of
      // unknown length are counted too.
      ++clips;
      clip_seconds += *r.clip_seconds;
    }
  if (clips > kMaxRefClips) bad_request("Seedance takes at most 2 reference clips per shot — remove one.");
  if (clip_seconds > kMaxRefSeconds)
    bad_request("Your reference clips total " + std::to_string(clip_seconds) +
                " s — Seedance allows at most 30 s of reference video per shot. Remove or shorten a clip.");

  // Priced on the fitted duration, not the one asked for, so the charge matches what is rendered.
  // Having any reference at all, image or clip, is passed on as a pricing input.
  const int64_t cost = money::with_markup(money::video_satang(model->name, res, dur, !refs.empty()) * count, p.markup);
  check_can_pay(c, cost, model->provider);

  std::string name = "Clip";
  if (scene) {
    // The id alone is enough here, since checked_entity has already tied the scene to this
    // project.
    auto q = c.db.query("SELECT name FROM entities WHERE id = ?", *scene);
    if (q.step()) name = q.text(0);
  }
  Json ref_records = Json::array();
  for (const auto& r : refs) ref_records.push_back({{"id", r.id}, {"name", r.name}, {"img", r.img}, {"cat", r.cat}});

  // Each render carries its share of the charge, so a failed one refunds
  // exactly what it cost; the first takes the rounding remainder.
  std::vector<std::string> ids;
  const std::string created = iso_utc(c.now());
  for (int i = 0; i < count; ++i) {
    db::NewRender r;
    r.project_id = p.id;
    r.name = name;
    r.prompt = prompt;
    r.dur = dur;
    r.res = res;
    r.ratio = ratio;
    r.model = model->name;
    r.audio = audio;
    r.eid = scene;
    r.refs = ref_records;
    // Shares must add up to the charge: 1000 satang over 3 clips gives 333 each with 1 left over,
    // so they carry 334, 333 and 333.
    r.cost_satang = cost / count + (i == 0 ? cost % count : 0);
    r.by = me.nick;
    r.created = created;
    r.created_by = me.user_id;
    ids.push_back(db::add_render(c.db, r));
  }
  // One ledger row covers the whole batch and refers to its first render. The renders are added
  // first because that id is needed here, and count is at least 1, so the list is not empty.
  const std::string ledger_id = charge(c, p, model->provider, "video", "Video render", count, cost, ids.front());
  Json renders = Json::array();
  for (const auto& id : ids) {
    // Every render of the batch gets the same charge id, so each can be traced to the shared row.
    c.db.exec("UPDATE renders SET ledger_id = ?, run_eid = ? WHERE id = ?", ledger_id, scene, id);
    renders.push_back({{"id", id}, {"status", "queued"}, {"prog", 0}, {"name", name}, {"dur", dur}, {"res", res}});
    c.after_commit([&runs = c.ctx.runs, id] { runs.start_render(id); });
  }
  c.notify(me.org_id, project_notice(p.id, "renders"));
  maybe_lose_reply(c, prompt);
  Json answer = {{"spentTHB", money::baht(db::org_spent_satang(c.db, me.org_id))},
                 {"costTHB", money::baht(cost)},
                 {"renders", renders}};
  // Tells the client when the duration was changed, for example when 5.4 was fitted to 5. An exact
  // match leaves the field out.
  if (dur != asked) answer["adjusted"] = {{"dur", dur}, {"res", res}};
  return answer;
}

Json jobs(http::Call& c) {
  Project p = require_project(c);
  return Json::parse(db::library_json(c.db, p.id).jobs);
}

// A finished job is answered as not found, and one still queued or running with 409. Only a failed
// job is deleted, and the ledger is not touched here.
Json dismiss_job(http::Call& c) {
  const Identity& me = c.me();
  auto q = c.db.query(
      "SELECT j.project_id, j.status FROM image_jobs j JOIN projects p ON p.id = j.project_id "
      "WHERE j.id = ? AND p.org_id = ? AND j.status <> 'done'",
      c.arg(1), me.org_id);
  if (!q.step()) not_found("No such job");
  const std::string project_id = q.text(0);
  if (q.text(1) != "failed") fail(409, "The images are still being made — dismiss them once they fail");
  c.db.exec("DELETE FROM image_jobs WHERE id = ?", c.arg(1));
  c.notify(me.org_id, project_notice(project_id, "jobs"));
  return {{"ok", true}};
}

Json render_status(http::Call& c) {
  auto q = c.db.query(
      "SELECT r.status, r.prog, r.url, r.video, r.preview, r.error, r.thumb, r.px FROM renders r "
      "JOIN projects p ON p.id = r.project_id WHERE r.id = ? AND p.org_id = ?",
      c.arg(1), c.me().org_id);
  if (!q.step()) not_found("No such render");
  // Columns that may be null become JSON null rather than empty text, so a client can tell a file
  // that is not there yet.
  auto opt = [&](int col) { return q.is_null(col) ? Json(nullptr) : Json(q.text(col)); };
  return {{"status", q.text(0)}, {"prog", q.i64(1)},   {"url", opt(2)},   {"video", opt(3)},
          {"preview", opt(4)},   {"error", q.text(5)}, {"thumb", opt(6)}, {"px", q.text(7)}};
}

}  // namespace

void add_generate(http::Router& r) {
  using http::Access;
  // http::kId supplies the capture that the handlers read as c.arg(1), for project, job and render
  // ids alike.
  const std::string project = std::string("/api/projects/") + http::kId;
  r.post(project + "/generate/images", {.access = Access::Member, .writes = true}, generate_images);
  r.post(project + "/generate/video", {.access = Access::Member, .writes = true}, generate_video);
  r.get(project + "/jobs", {.access = Access::Member}, jobs);
  r.del(std::string("/api/jobs/") + http::kId, {.access = Access::Member, .writes = true}, dismiss_job);
  r.get(std::string("/api/renders/") + http::kId, {.access = Access::Member}, render_status);
}

}  // namespace orv::api
