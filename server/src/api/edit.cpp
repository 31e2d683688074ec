// Brush edit: a picture with a painted region and a prompt becomes a new
// picture filed next to the original, only the painted region repainted.
//   POST /api/projects/{id}/edit-image
// {assetId, prompt, markedBase64 (JPEG), model, quality, refIds}. Charged as
// one image at the model and quality and run as an image job of one picture
// in the original's section and entity, so the wall shows a pending tile and
// then the result; a failed run is refunded like any image job. The marked
// picture is decoded and checked before the write transaction opens, so a
// large picture never holds the database's write lock.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "api/areas.hpp"
#include "api/base64.hpp"
#include "api/generation.hpp"
#include "db/ledger.hpp"
#include "db/library.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "media/store.hpp"
#include "money/prices.hpp"
#include "runs/runner.hpp"
#include "sim/image.hpp"
#include "util/clock.hpp"

namespace orv::api {

namespace {

constexpr size_t kMaxEditBody = 24u << 20;  // a 2560 px JPEG as Base64 with room to spare
constexpr int kMaxMarkedSide = 2560;
constexpr size_t kMaxEditRefs = 3;
constexpr double kProportionSlack = 0.02;

struct Original {
  std::string id, name, cat, aspect, stored;
  std::optional<std::string> eid;
  sim::Size size;
};

// "<w>x<h>" (or with "×"); zero sizes when unreadable.
sim::Size parse_px(const std::string& px) {
  sim::Size s;
  if (std::sscanf(px.c_str(), "%dx%d", &s.w, &s.h) == 2 && s.w > 0 && s.h > 0) return s;
  if (std::sscanf(px.c_str(), "%d\xC3\x97%d", &s.w, &s.h) == 2 && s.w > 0 && s.h > 0) return s;
  return {};
}

Original require_original(http::Call& c, const gen::Project& p, const std::string& asset_id) {
  auto q = c.db.query(
      "SELECT a.name, a.cat, a.eid, a.kind, a.removed, COALESCE(json_extract(a.meta, '$.px'), ''), "
      "COALESCE(json_extract(a.meta, '$.ar'), ''), m.path FROM assets a "
      "LEFT JOIN media m ON m.name = substr(a.file, 8) WHERE a.id = ? AND a.project_id = ?",
      asset_id, p.id);
  if (!q.step()) not_found("No such image in this project");
  if (q.text(3) != "image") bad_request("Only pictures can be edited — that is a clip");
  if (q.i64(4) != 0) bad_request("That image is in the Trash — restore it before editing");
  if (q.is_null(7)) bad_request("The image's file is missing — it cannot be edited");
  Original o{asset_id, q.text(0), q.text(1), q.text(6), q.text(7), q.opt_text(2), parse_px(q.text(5))};
  if (o.size.w == 0) {
    // No recorded size: read it from the file itself.
    media::Store store(media::media_dir(c.ctx.config.data_dir));
    auto path = store.path_of(o.stored);
    std::string bytes;
    if (path) {
      std::FILE* f = std::fopen(path->c_str(), "rb");
      if (f) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        std::fclose(f);
      }
    }
    try {
      const std::string ext = o.stored.substr(o.stored.rfind('.') + 1);
      sim::Image img = ext == "png"    ? sim::decode_png(bytes)
                       : ext == "webp" ? sim::decode_webp(bytes)
                                       : sim::decode_jpeg(bytes);
      o.size = img.size();
    } catch (const sim::EngineError&) {
      bad_request("The image's file cannot be read — it cannot be edited");
    }
  }
  return o;
}

// The marked picture: a decodable JPEG of the original's proportions.
std::string checked_marked(http::Call& c, const Original& o) {
  auto it = c.body.find("markedBase64");
  if (it == c.body.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    bad_request("The painted picture is missing");
  std::optional<std::string> bytes = decode_base64(it->get_ref<const std::string&>());
  *it = nullptr;  // the parsed copy is no longer needed
  if (!bytes) bad_request("The painted picture did not arrive whole — it is not valid Base64");
  if (bytes->size() < 3 || bytes->compare(0, 3, "\xFF\xD8\xFF") != 0) bad_request("The painted picture must be a JPEG");
  // A whole JPEG ends with its end-of-image marker; a cut-short one would
  // still decode, its missing rows filled with grey.
  if (bytes->size() < 4 || bytes->compare(bytes->size() - 2, 2, "\xFF\xD9") != 0)
    bad_request("The painted picture cannot be read — it is cut short");
  sim::Image marked;
  try {
    marked = sim::decode_jpeg(*bytes);
  } catch (const sim::EngineError& e) {
    bad_request(std::string("The painted picture cannot be read — ") + e.what());
  }
  if (std::max(marked.w, marked.h) > kMaxMarkedSide)
    bad_request("The painted picture may be at most 2560 px on its longer side");
  const double want = static_cast<double>(o.size.w) / o.size.h;
  const double got = static_cast<double>(marked.w) / marked.h;
  if (std::abs(got - want) / want > kProportionSlack)
    bad_request("The painted picture does not match the image's proportions (" + o.size.text() + ")");
  return *bytes;
}

Json edit_image(http::Call& c) {
  const Identity& me = c.me();
  const gen::Project p = gen::require_project(c);
  const std::string asset_id = fields::text(c.body, "assetId");
  const Original o = require_original(c, p, asset_id);
  std::string prompt = fields::trim(fields::opt_text(c.body, "prompt").value_or(""));
  if (gen::char_count(prompt) < 3) bad_request("Describe what should appear there");
  if (gen::char_count(prompt) > 8000) bad_request("The prompt is too long — at most 8000 characters");
  const gen::ImageChoice choice = gen::checked_image_model(c.body);
  if (fields::has(c.body, "refIds") && c.body["refIds"].is_array()) {
    const Json& ids = c.body["refIds"];
    if (ids.size() > kMaxEditRefs) bad_request("An edit takes at most 3 references");
    for (const Json& v : ids)
      if (v.is_string() && v.get<std::string>() == asset_id)
        bad_request("The edited image is sent on its own — remove it from the references");
  }
  const std::vector<gen::Reference> refs = gen::checked_refs(c, p);
  const std::string marked = checked_marked(c, o);

  media::Store store(media::media_dir(c.ctx.config.data_dir));
  const std::string marked_file = store.put(marked, "jpg");
  // Until the job is committed the marked file belongs to this request.
  struct Drop {
    const media::Store& store;
    std::string file;
    bool keep = false;
    ~Drop() {
      if (keep) return;
      std::error_code ec;
      if (auto path = store.path_of(file)) std::filesystem::remove(*path, ec);
    }
  } drop{store, marked_file};

  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  const int64_t per_image = money::image_satang(choice.model->name, choice.quality, c.ctx.config.fx_rate);
  const int64_t cost = money::with_markup(per_image, p.markup);
  gen::check_can_pay(c, cost, choice.model->provider);

  Json ref_ids = Json::array();
  for (const auto& r : refs) ref_ids.push_back(r.id);
  Json request = {{"prompt", prompt},
                  {"model", choice.model->name},
                  {"quality", choice.quality},
                  {"aspect", o.aspect.empty() ? "16:9" : o.aspect},
                  {"refs", ref_ids},
                  {"costPer", cost},
                  {"name", o.name + " · edit"},
                  {"edit", {{"assetId", o.id}, {"original", o.stored}, {"marked", marked_file}}}};
  if (o.eid) request["entityId"] = *o.eid;
  db::NewJob job;
  job.project_id = p.id;
  job.category = o.cat;
  job.eid = o.eid;
  job.count = 1;
  job.by = me.nick;
  job.request = request;
  job.created = iso_utc(c.now());
  job.created_by = me.user_id;
  const std::string job_id = db::add_job(c.db, job);
  const std::string ledger_id = gen::charge(c, p, choice.model->provider, o.cat, "Brush edit", 1, cost, job_id);
  c.db.exec("UPDATE image_jobs SET ledger_id = ? WHERE id = ?", ledger_id, job_id);
  tx.commit();
  drop.keep = true;
  c.notify(me.org_id, events::project_notice(p.id, "jobs"));
  c.after_commit([&runs = c.ctx.runs, job_id] { runs.start_job(job_id); });
  return {{"spentTHB", money::baht(db::org_spent_satang(c.db, me.org_id))},
          {"costTHB", money::baht(cost)},
          {"job", {{"id", job_id}, {"count", 1}, {"status", "queued"}}}};
}

}  // namespace

void add_edit(http::Router& r) {
  using http::Access;
  r.post(std::string("/api/projects/") + http::kId + "/edit-image",
         {.access = Access::Member, .own_tx = true, .max_body = kMaxEditBody}, edit_image);
}

}  // namespace orv::api
