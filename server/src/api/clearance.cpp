// Video reference clearance:
//   POST /api/assets/{id}/eligibility  the asset's clearance state, starting a registration when one is due
//   POST /api/assets/{id}/synthetic    {synthetic: bool}: the person's answer whether the face is AI-generated
// The rehearsal provider decides by name: "famous" is blocked, "reject"
// fails its registration, and "person" is what the video filter refuses
// until the picture is registered (see refuse_real_person).
#include "api/clearance.hpp"

#include <string>

#include "api/areas.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "runs/registration.hpp"
#include "runs/runner.hpp"
#include "sim/time_scale.hpp"

namespace orv::api {

namespace {

constexpr const char* kPersonWord = "person";
constexpr const char* kFamousWord = "famous";

// The copy of one asset row that a request decides on. It doesn't follow later updates, so a
// handler must read the row again after something changes bp. An empty synthetic means nobody has
// answered yet, which differs from 0, the answer no.
struct Asset {
  std::string id, project_id, name, bp;
  bool generated = false;
  std::optional<int64_t> synthetic;
};

Asset require_asset(http::Call& c) {
  // The join ties the asset to the caller's organisation, so another organisation's asset gets the
  // same 404 as an id that doesn't exist.
  auto q = c.db.query(
      "SELECT a.id, a.project_id, a.name, COALESCE(a.bp, ''), json_extract(a.meta, '$.model'), a.synthetic "
      "FROM assets a JOIN projects p ON p.id = a.project_id WHERE a.id = ? AND p.org_id = ?",
      c.arg(1), c.me().org_id);
  if (!q.step()) not_found("No such asset");
  // A picture counts as generated when its meta holds a non-empty model.
  Asset a{q.text(0), q.text(1), q.text(2), q.text(3), !q.is_null(4) && !q.text(4).empty(), std::nullopt};
  if (!q.is_null(5)) a.synthetic = q.i64(5);
  return a;
}

// Starts the registration now; it ends on the time scale.
void register_now(http::Call& c, const Asset& a) {
  const auto delay = sim::scaled(c.ctx.config.time_scale, runs::kRegistration);
  runs::begin_registration(c.db, a.id, c.now() + delay.count());
  c.notify(c.me().org_id, events::project_notice(a.project_id, "assets"));
  // The watcher starts only after the commit, so it never looks for a registration that isn't
  // stored yet. The id is copied because the asset may be gone by the time the callback runs.
  c.after_commit([&runs = c.ctx.runs, id = a.id, delay] { runs.watch_registration(id, delay); });
}

Json eligibility(http::Call& c) {
  Asset a = require_asset(c);
  // A registration that has ended is settled here as well, so the answer doesn't depend on the
  // watcher. The row is then read again because a still holds the old bp.
  if (a.bp == "processing" && runs::settle_registration(c.db, a.id, c.now())) {
    c.notify(c.me().org_id, events::project_notice(a.project_id, "assets"));
    a = require_asset(c);
  }
  if (a.bp == "active") return {{"status", "active"}};
  // The order decides: an active asset stays active whatever its name, but a famous name is
  // blocked even while processing.
  if (runs::holds_word(a.name, kFamousWord))
    return {{"status", "blocked"},
            {"why", "“" + a.name + "” looks like a well-known person — famous faces cannot be registered"}};
  if (a.bp == "processing") return {{"status", "checking"}};
  if (a.bp == "failed") return {{"status", "failed"}};
  // A failed registration has already returned above, so asking again never restarts it. A
  // generated picture needs no answer from the person and registers even when synthetic is 0.
  if (a.generated || a.synthetic == 1) {
    register_now(c, a);
    return {{"status", "checking"}};
  }
  if (a.synthetic == 0) return {{"status", "failed"}};
  return {{"status", "ask"}};
}

Json synthetic(http::Call& c) {
  if (!fields::has(c.body, "synthetic") || !c.body["synthetic"].is_boolean())
    bad_request("The field \"synthetic\" must be true or false");
  const bool yes = c.body["synthetic"].get<bool>();
  Asset a = require_asset(c);
  c.db.exec("UPDATE assets SET synthetic = ? WHERE id = ?", yes ? 1 : 0, a.id);
  // A yes also restarts a failed registration. A no leaves bp alone, so an active asset stays
  // active.
  if (yes && a.bp != "active" && a.bp != "processing" && !runs::holds_word(a.name, kFamousWord)) {
    register_now(c, a);
  } else {
    // register_now sends this same notice itself, so either branch sends it once.
    c.notify(c.me().org_id, events::project_notice(a.project_id, "assets"));
  }
  return {{"ok", true}};
}

}  // namespace

void refuse_real_person(http::Call& c, const std::vector<gen::Reference>& refs) {
  for (const gen::Reference& r : refs) {
    if (!runs::holds_word(r.name, kPersonWord)) continue;
    // A render has no bp to look up, so a flagged name always refuses it. An asset passes only
    // when active; processing, failed or a missing row still refuse.
    if (!r.render) {
      auto q = c.db.query("SELECT COALESCE(bp, '') FROM assets WHERE id = ?", r.id);
      if (q.step() && q.text(0) == "active") continue;
    }
    throw ApiError(422,
                   "Seedance sees a real person in “" + r.name + "” — it needs clearing before it can be a reference",
                   {{"realPerson", {{"assetId", r.id}, {"kind", r.render ? "render" : "asset"}}}});
  }
}

void add_clearance(http::Router& r) {
  using http::Access;
  const std::string asset = std::string("/api/assets/") + http::kId;
  r.post(asset + "/eligibility", {.access = Access::Member, .writes = true}, eligibility);
  r.post(asset + "/synthetic", {.access = Access::Member, .writes = true}, synthetic);
}

}  // namespace orv::api
