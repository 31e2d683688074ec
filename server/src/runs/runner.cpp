/*
 * Carries image jobs, renders and asset registrations from their queued rows to an end, with the
 * database holding the state that a restart needs. Short steps run on one timer thread; painting
 * and encoding go to worker pools. An image job passes through job_running(), job_paint() and
 * land_pictures(); a render through render_rendering(), repeated render_step() calls,
 * render_encode() and land_clip(). Either can end in its fail method, which marks the row and
 * refunds the charge in one transaction. Steps check the row's status first, so one that finds its
 * run already ended stops. Notices are published after the commit.
 */
#include "runs/runner.hpp"

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "db/ledger.hpp"
#include "db/library.hpp"
#include "events/notices.hpp"
#include "media/store.hpp"
#include "money/prices.hpp"
#include "runs/registration.hpp"
#include "sim/clip.hpp"
#include "sim/painter.hpp"
#include "sim/pixels.hpp"
#include "sim/region.hpp"
#include "sim/time_scale.hpp"
#include "sim/writer.hpp"
#include "util/clock.hpp"

namespace orv::runs {

namespace {

using Clk = std::chrono::steady_clock;
using db::Transaction;
using events::project_notice;

// Gives the name of a landed asset when the request carries none.
std::string singular(const std::string& category) {
  if (category == "characters") return "Character";
  if (category == "locations") return "Location";
  if (category == "props") return "Prop";
  if (category == "envs") return "Environment";
  if (category == "stills") return "Still";
  return "Asset";
}

// The charge row a run was billed with.
struct Charge {
  // Holds real values only when `found` is true.
  db::LedgerEntry row;
  bool found = false;
};
// A null ledger id and an id whose row is gone both come back with `found` false, on which
// refund() writes nothing.
Charge charge_of(db::Connection& db, const std::optional<std::string>& ledger_id) {
  Charge c;
  if (!ledger_id) return c;
  auto q = db.query(
      "SELECT org_id, user_id, user_nick, project_id, project_name, provider, category, qty, cost_satang FROM ledger "
      "WHERE id = ?",
      *ledger_id);
  if (!q.step()) return c;
  // The action, time and ref are not read here, because refund() sets its own.
  db::LedgerEntry& e = c.row;
  e.org_id = q.text(0);
  e.user_id = q.opt_text(1);
  e.user_nick = q.text(2);
  e.project_id = q.opt_text(3);
  e.project_name = q.text(4);
  e.provider = q.text(5);
  e.category = q.text(6);
  e.qty = q.i64(7);
  e.cost_satang = q.i64(8);
  c.found = true;
  return c;
}

// Writes the run's refund unless it has one; answers whether it wrote it.
bool refund(db::Connection& db, const Charge& charge, const std::string& run_id, int64_t satang, int64_t qty,
            const std::string& action, int64_t now_ms) {
  if (!charge.found || satang <= 0) return false;
  // A negative row whose ref is the run id marks a refund already made. The check and the insert
  // belong together, so callers hold a write transaction around both.
  auto q = db.query("SELECT 1 FROM ledger WHERE ref = ? AND cost_satang < 0", run_id);
  if (q.step()) return false;
  // Starting from the charge keeps the refund on the same organisation, user, project, provider
  // and category. A charge of 900 satang is answered by a row of -900.
  db::LedgerEntry e = charge.row;
  e.action = action;
  e.qty = qty;
  e.cost_satang = -satang;
  e.ts_ms = now_ms;
  e.ref = run_id;
  db::add_ledger_entry(db, e);
  return true;
}

bool project_exists(db::Connection& db, const std::string& project_id) {
  return db.query("SELECT 1 FROM projects WHERE id = ?", project_id).step();
}

bool entity_exists(db::Connection& db, const std::string& project_id, const std::string& entity_id) {
  // An empty id means the run was not filed under an entity, so nothing can be missing. Otherwise
  // the entity must belong to this very project.
  return entity_id.empty() ||
         db.query("SELECT 1 FROM entities WHERE id = ? AND project_id = ?", entity_id, project_id).step();
}

// Why a run cannot land where it was asked for, or empty.
std::string gone(db::Connection& db, const std::string& project_id, const std::string& entity_id) {
  // The project is checked first, because its entities would be reported missing along with it.
  if (!project_exists(db, project_id)) return "The project was deleted while this was generating";
  if (!entity_exists(db, project_id, entity_id)) return "Where this was filed was deleted while it was generating";
  return {};
}

void log_failure(const char* what, const std::string& id, const std::exception& e) {
  std::fprintf(stderr, "orvane-server: %s %s failed: %s\n", what, id.c_str(), e.what());
}

}  // namespace

// The timer thread starts during construction and uses mutex_, cv_, timers_ and stopping_ at once,
// so these must be declared before timer_ in the class.
Runner::Runner(const Config& config, Clock& clock, db::Pool& db, events::Hub& hub, sim::WorkerPool& clips)
    : config_(config),
      clock_(clock),
      db_(db),
      hub_(hub),
      clips_(clips),
      pictures_(config.picture_workers),
      timer_([this] { timer_loop(); }) {}

Runner::~Runner() { stop(); }

std::chrono::milliseconds Runner::scaled(std::chrono::milliseconds realistic) const {
  return sim::scaled(config_.time_scale, realistic);
}

void Runner::hold_answer() {
  std::unique_lock lock(mutex_);
  // Blocks the calling thread for the scaled delay. The predicate lets stop() cut it short and
  // ignores the wake-ups that after() and on() cause on the same cv_.
  cv_.wait_for(lock, scaled(kLostReply), [this] { return stopping_; });
}

void Runner::after(std::chrono::milliseconds delay, Step step) {
  {
    std::lock_guard lock(mutex_);
    // A step dropped here is not lost for good: its row keeps its status and resume() picks it up
    // at the next start.
    if (stopping_) return;
    timers_.emplace(Clk::now() + delay, std::move(step));
  }
  // The new step may be due before the one the timer thread is sleeping towards, so the thread has
  // to look again.
  cv_.notify_all();
}

void Runner::on(sim::WorkerPool& pool, Step work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Counted before the submit, so that stop() also waits for work that is queued but has not
    // begun.
    ++in_hand_;
  }
  pool.submit([this, work = std::move(work)] {
    bool skip;
    {
      std::lock_guard lock(mutex_);
      // Work that reaches a worker after stop() is skipped but still counted down below; otherwise
      // stop() would wait for it forever.
      skip = stopping_;
    }
    if (!skip) work();
    std::lock_guard lock(mutex_);
    --in_hand_;
    // Notifying under the lock keeps cv_ alive during the call, since stop() cannot return until
    // the lock is released.
    cv_.notify_all();
  });
}

// Runs the steps one after another in order of due time. A slow step delays all the others, which
// is why painting and encoding are handed to the pools.
void Runner::timer_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = timers_.begin();
    if (first->first > Clk::now()) {
      // Ends early when a timer is added or stop() is called; the loop then starts over and takes
      // the first timer afresh.
      cv_.wait_until(lock, first->first);
      continue;
    }
    Step step = std::move(first->second);
    timers_.erase(first);
    // Steps call after() and on(), which take the same mutex, so it must be free while one runs.
    // The step has been moved out and erased by then, so changes to timers_ cannot touch it.
    lock.unlock();
    step();
    lock.lock();
  }
}

void Runner::stop() {
  {
    std::unique_lock lock(mutex_);
    // The order matters: the flag stops new timers and work, the join waits out a step that is
    // running, and only then can in_hand_ fall to zero for good.
    stopping_ = true;
    timers_.clear();
  }
  cv_.notify_all();
  // The check allows a second call, such as the destructor's after an explicit stop().
  if (timer_.joinable()) timer_.join();
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return in_hand_ == 0; });
}

// The row must be committed as 'queued' before the delay ends, because job_running() gives up when
// it finds no such row.
void Runner::start_job(const std::string& id) {
  after(scaled(kJobQueued), [this, id] { job_running(id); });
}

void Runner::start_render(const std::string& id) {
  after(scaled(kRenderQueued), [this, id] { render_rendering(id); });
}

void Runner::watch_registration(const std::string& asset_id, std::chrono::milliseconds in) {
  // A little past the due time: the timer's clock and the stored time are not the same clock.
  after(in + std::chrono::milliseconds(5), [this, asset_id] {
    try {
      auto conn = db_.acquire();
      Transaction tx(*conn, Transaction::Kind::Write);
      std::optional<std::string> project = settle_registration(*conn, asset_id, clock_.now_ms());
      // Nothing was written in this case, so there is nothing to commit or announce.
      if (!project) return;
      auto q = conn->query("SELECT org_id FROM projects WHERE id = ?", *project);
      std::string org = q.step() ? q.text(0) : "";
      // Committed before publishing, so that a client that reads on the notice finds the new `bp`.
      tx.commit();
      if (!org.empty()) hub_.publish(org, project_notice(*project, "assets"));
    } catch (const std::exception& e) {
      log_failure("registration", asset_id, e);
    }
  });
}

// Meant for one call at start: it arms a timer for every unfinished row without knowing whether
// one is armed already.
void Runner::resume() {
  auto conn = db_.acquire();
  {
    auto q = conn->query("SELECT id, bp_due_ms FROM assets WHERE bp = 'processing'");
    // A due time that passed while the server was down gives max(0, negative) + 1 = 1 ms. One that
    // lies 3000 ms ahead gives 3001, to which watch_registration() adds its 5.
    const int64_t now = clock_.now_ms();
    while (q.step()) watch_registration(q.text(0), std::chrono::milliseconds(std::max<int64_t>(0, q.i64(1) - now) + 1));
  }
  {
    auto q = conn->query("SELECT id, status FROM image_jobs WHERE status IN ('queued', 'running') ORDER BY created");
    while (q.step()) {
      std::string id = q.text(0);
      // A queued job waits its whole queue delay again. A running one is painted from the start,
      // which its stored request makes possible.
      if (q.text(1) == "queued") start_job(id);
      else after(scaled(kJobPainting), [this, id] { on(pictures_, [this, id] { job_paint(id); }); });
    }
  }
  auto q = conn->query("SELECT id, status FROM renders WHERE status IN ('queued', 'rendering') ORDER BY created");
  while (q.step()) {
    std::string id = q.text(0);
    // A render that was under way goes on from the `prog` stored on its row.
    if (q.text(1) == "queued") start_render(id);
    else after(scaled(kRenderStep), [this, id] { render_step(id); });
  }
}

// Returns the reason for a pretended failure, or an empty string when the run should go on.
std::string Runner::rehearsed_failure(const std::string& prompt) {
  if (!config_.rehearse_faults) return {};
  // Checked before the rate, so a prompt with this word fails even when fault_rate is 0.
  if (prompt.find(kFailWord) != std::string::npos) return "The provider refused the request (rehearsed failure)";
  if (config_.fault_rate <= 0) return {};
  // One generator per thread, because the timer thread and the picture workers both come here and
  // the engine has no locking.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // The draw lies in [0, 1), so a rate of 0.2 fails about one run in five and a rate of 1 fails
  // every run.
  if (std::uniform_real_distribution<double>(0, 1)(rng) < config_.fault_rate)
    return "The provider timed out (rehearsed failure)";
  return {};
}

// ---- image jobs ----

void Runner::job_running(const std::string& id) {
  try {
    auto conn = db_.acquire();
    Transaction tx(*conn, Transaction::Kind::Write);
    // Only one caller can move the row out of 'queued'; any other returns before the timer below,
    // so the job gets a single chain of steps.
    if (conn->exec("UPDATE image_jobs SET status = 'running' WHERE id = ? AND status = 'queued'", id) == 0) return;
    auto q = conn->query(
        "SELECT j.project_id, p.org_id FROM image_jobs j JOIN projects p ON p.id = j.project_id WHERE j.id = ?", id);
    std::optional<std::pair<std::string, std::string>> where;
    if (q.step()) where.emplace(q.text(0), q.text(1));
    tx.commit();
    if (where) hub_.publish(where->second, project_notice(where->first, "jobs"));
  } catch (const std::exception& e) {
    log_failure("image job", id, e);
  }
  after(scaled(kJobPainting), [this, id] { on(pictures_, [this, id] { job_paint(id); }); });
}

void Runner::job_paint(const std::string& id) {
  std::string project_id, by, category;
  std::optional<std::string> created_by;
  Json req;
  int count = 0;
  {
    // The connection goes back to the pool at the end of this block, so that none is held during
    // the slow painting.
    auto conn = db_.acquire();
    auto q = conn->query(
        "SELECT status, project_id, request, count, by_nick, created_by, category FROM image_jobs WHERE id = ?", id);
    if (!q.step() || q.text(0) != "running") return;
    project_id = q.text(1);
    // With exceptions turned off, bad JSON gives a discarded value that is not an object. The
    // check inside the try then fails the job and refunds it.
    req = Json::parse(q.text(2), nullptr, false);
    count = static_cast<int>(q.i64(3));
    by = q.text(4);
    created_by = q.opt_text(5);
    category = q.text(6);
  }
  try {
    if (!req.is_object()) throw std::runtime_error("the stored request is unreadable");
    const std::string prompt = req.value("prompt", "");
    const std::string entity = req.value("entityId", "");
    if (std::string why = rehearsed_failure(prompt); !why.empty()) return job_fail(id, why);
    {
      auto conn = db_.acquire();
      // Checked before painting to spare useless work, and again at landing because painting takes
      // time.
      if (std::string why = gone(*conn, project_id, entity); !why.empty()) return job_fail(id, why);
    }
    const std::string model = req.value("model", "");
    const std::string quality = req.value("quality", "");
    const std::string aspect = req.value("aspect", "16:9");
    const bool edit = req.contains("edit") && req["edit"].is_object();
    // An edit starts with an empty size, which paint_edit() overwrites with that of the repainted
    // picture.
    auto size = edit ? std::optional<sim::Size>(sim::Size{}) : sim::picture_size(quality, aspect);
    if (!size) throw std::runtime_error("no picture size for " + quality + " " + aspect);

    media::Store store(media::media_dir(config_.data_dir));
    std::vector<StoredPicture> files;
    if (edit) files.push_back(paint_edit(store, req["edit"], {prompt, sim::text_hash(id), category, {}}, model, *size));
    for (int i = 0; i < (edit ? 0 : count); ++i) {
      // Adding i gives each picture of a job its own seed, and a job painted again after a restart
      // gets the same seeds.
      sim::Painted p = sim::paint_file({prompt, sim::text_hash(id) + static_cast<uint64_t>(i), category, *size}, model);
      files.push_back({store.put(p.bytes, p.ext), store.put(p.thumb, "jpg")});
    }

    std::string why;
    std::string org;
    {
      auto conn = db_.acquire();
      Transaction tx(*conn, Transaction::Kind::Write);
      auto q = conn->query(
          "SELECT j.status, p.org_id FROM image_jobs j JOIN projects p ON p.id = j.project_id WHERE j.id = ?", id);
      // The job may have ended while it was being painted, so its status is read again inside the
      // write transaction that lands the files.
      if (!q.step() || q.text(0) != "running") return;
      org = q.text(1);
      why = gone(*conn, project_id, entity);
      if (why.empty()) {
        land_pictures(*conn, store, id, org, project_id, entity, category, req, files, *size, by, created_by);
        tx.commit();
      }
    }
    // job_fail() opens a write transaction of its own, so it is called only after the one above
    // has closed.
    if (!why.empty()) return job_fail(id, why);
    // Done only after the commit: until then a job resumed after a restart still needs the marked
    // picture as input.
    if (edit) drop_file(store, req["edit"].value("marked", ""));
    hub_.publish(org, project_notice(project_id, "assets"));
  } catch (const std::exception& e) {
    log_failure("image job", id, e);
    // The row gets a general message and the details go to stderr. If the exception came after the
    // commit, the job is 'done' and job_fail() neither changes nor refunds it.
    job_fail(id, "The provider could not make the images");
  }
}

Runner::StoredPicture Runner::paint_edit(const media::Store& store, const Json& edit, sim::PaintSpec spec,
                                         const std::string& model, sim::Size& size) {
  auto decode = [&](const std::string& file) {
    auto path = store.path_of(file);
    if (!path) throw std::runtime_error("unreadable stored name " + file);
    std::ifstream in(*path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened is in a failed state without end of file, so it throws here
    // instead of passing empty bytes to a decoder.
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + file);
    const std::string ext = file.substr(file.rfind('.') + 1);
    if (ext == "png") return sim::decode_png(bytes);
    if (ext == "webp") return sim::decode_webp(bytes);
    return sim::decode_jpeg(bytes);
  };
  const sim::Image original = decode(edit.value("original", ""));
  const sim::Image marked = decode(edit.value("marked", ""));
  const sim::Image out = sim::repaint_region(original, marked, std::move(spec));
  // Reported back to job_paint(), which stores it as the asset's "px".
  size = out.size();
  const bool png = model == "GPT Image";
  const std::string bytes = png ? sim::encode_png(out) : sim::encode_jpeg(out, 92);
  return {store.put(bytes, png ? "png" : "jpg"), store.put(sim::thumbnail_jpeg(out), "jpg")};
}

void Runner::drop_file(const media::Store& store, const std::string& file) {
  // An empty or invalid name gives no path, so nothing is removed; a failed removal is ignored.
  if (auto path = store.path_of(file)) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
}

// Must run inside the caller's write transaction, so that the media rows, the assets and the
// 'done' status appear together or not at all.
void Runner::land_pictures(db::Connection& db, const media::Store& store, const std::string& id, const std::string& org,
                           const std::string& project_id, const std::string& entity, const std::string& category,
                           const Json& req, const std::vector<StoredPicture>& files, sim::Size size,
                           const std::string& by, const std::optional<std::string>& created_by) {
  auto* conn = &db;
  {
    const std::string prompt = req.value("prompt", "");
    const std::string model = req.value("model", "");
    const std::string quality = req.value("quality", "");
    const std::string aspect = req.value("aspect", "16:9");
    // Written out because req.value() throws when "name" is present but not a string, such as
    // null. Such a name, like an empty one, gives way to the category's.
    const std::string name = req.contains("name") && req["name"].is_string() && !req["name"].get<std::string>().empty()
                                 ? req["name"].get<std::string>()
                                 : singular(category);
    for (const StoredPicture& f : files) {
      std::string created = iso_utc(clock_.now_ms());
      db::NewAsset a;
      a.project_id = project_id;
      a.cat = category;
      if (!entity.empty()) a.eid = entity;
      a.name = name;
      a.note = prompt;
      a.refs = req.value("refs", Json::array());
      // add_media() answers the "/media/..." path, so the asset holds served paths and not bare
      // file names.
      a.file = media::add_media(*conn, store, f.file, org, project_id, created);
      a.url = a.file;
      a.thumb = media::add_media(*conn, store, f.thumb, org, project_id, created);
      a.meta = {{"kind", "image"},    {"model", model}, {"quality", quality}, {"ar", aspect}, {"px", size.text()},
                {"created", created}, {"by", by}};
      // The typed zero makes value() read a 64-bit number; a plain 0 would read an int.
      a.cost_satang = req.value("costPer", int64_t{0});
      a.created_by = created_by;
      db::add_asset(*conn, a);
    }
    // Needs no status condition, since job_paint() saw 'running' in this same transaction.
    conn->exec("UPDATE image_jobs SET status = 'done' WHERE id = ?", id);
  }
}

void Runner::job_fail(const std::string& id, const std::string& error) {
  try {
    auto conn = db_.acquire();
    Transaction tx(*conn, Transaction::Kind::Write);
    auto q = conn->query("SELECT project_id, ledger_id, count FROM image_jobs WHERE id = ?", id);
    if (!q.step()) return;
    const std::string project_id = q.text(0);
    const Charge charge = charge_of(*conn, q.opt_text(1));
    const int64_t count = q.i64(2);
    // Only a job that has not ended can fail, so a second call changes no row and leaves before
    // the refund.
    if (conn->exec("UPDATE image_jobs SET status = 'failed', error = ? WHERE id = ? AND status IN ('queued', "
                   "'running')",
                   error, id) == 0)
      return;
    // The whole charge goes back, whatever the count: three pictures billed at 900 satang give one
    // row of -900 with a quantity of 3.
    bool refunded = refund(*conn, charge, id, charge.row.cost_satang, count, "Refund · failed images", clock_.now_ms());
    tx.commit();
    // The notices take their organisation from the charge row, so without one there is nobody to
    // address.
    if (!charge.found) return;
    hub_.publish(charge.row.org_id, project_notice(project_id, "jobs"));
    if (refunded) hub_.publish(charge.row.org_id, events::credits_notice(charge.row.org_id));
  } catch (const std::exception& e) {
    log_failure("refunding image job", id, e);
  }
}

// ---- renders ----

void Runner::render_rendering(const std::string& id) {
  try {
    auto conn = db_.acquire();
    Transaction tx(*conn, Transaction::Kind::Write);
    // `prog` must start at 0, because render_step() tries the rehearsed failure only at that
    // value.
    if (conn->exec("UPDATE renders SET status = 'rendering', prog = 0 WHERE id = ? AND status = 'queued'", id) == 0)
      return;
    auto q = conn->query(
        "SELECT r.project_id, p.org_id FROM renders r JOIN projects p ON p.id = r.project_id WHERE r.id = ?", id);
    std::optional<std::pair<std::string, std::string>> where;
    if (q.step()) where.emplace(q.text(0), q.text(1));
    tx.commit();
    if (where) hub_.publish(where->second, project_notice(where->first, "renders"));
  } catch (const std::exception& e) {
    log_failure("render", id, e);
  }
  after(scaled(kRenderStep), [this, id] { render_step(id); });
}

void Runner::render_step(const std::string& id) {
  try {
    auto conn = db_.acquire();
    auto q =
        conn->query("SELECT status, prog, prompt, project_id, COALESCE(run_eid, '') FROM renders WHERE id = ?", id);
    if (!q.step() || q.text(0) != "rendering") return;
    const int64_t prog = q.i64(1);
    // Tried on the first step only; drawing again at every step would multiply the fault rate.
    if (prog == 0) {
      if (std::string why = rehearsed_failure(q.text(2)); !why.empty()) return render_fail(id, why);
    }
    if (std::string why = gone(*conn, q.text(3), q.text(4)); !why.empty()) return render_fail(id, why);
    // Each step adds 10, so nine steps take `prog` from 0 to 90 and the tenth call hands over to
    // the encoder. Returning here also ends the chain of timers.
    if (prog >= 90) return on(clips_, [this, id] { render_encode(id); });
    conn->exec("UPDATE renders SET prog = ? WHERE id = ? AND status = 'rendering'", prog + 10, id);
  } catch (const std::exception& e) {
    log_failure("render", id, e);
  }
  // Also reached after an exception above, so a passing database error costs one more delay and
  // not the render.
  after(scaled(kRenderStep), [this, id] { render_step(id); });
}

void Runner::render_encode(const std::string& id) {
  try {
    sim::ClipSpec spec;
    std::string project_id, entity;
    {
      auto conn = db_.acquire();
      auto q = conn->query(
          "SELECT status, prompt, res, ratio, dur, audio, project_id, COALESCE(run_eid, '') FROM renders WHERE id = ?",
          id);
      if (!q.step() || q.text(0) != "rendering") return;
      auto size = sim::clip_size(q.text(2), q.text(3));
      // Throwing leads to the handler below, which fails the render and refunds it.
      if (!size) throw std::runtime_error("no frame size for " + q.text(2) + " " + q.text(3));
      spec = {q.text(1),
              sim::text_hash(id),
              "stills",
              *size,
              static_cast<double>(q.i64(4)),
              q.i64(5) != 0,
              sim::clip_format(config_.clip_format)};
      project_id = q.text(6);
      entity = q.text(7);
    }
    media::Store store(media::media_dir(config_.data_dir));
    // The slow part, run with no connection or transaction held.
    sim::ClipFiles files = sim::render_clip(store, spec);

    std::string why, org;
    {
      auto conn = db_.acquire();
      Transaction tx(*conn, Transaction::Kind::Write);
      auto q = conn->query(
          "SELECT r.status, p.org_id FROM renders r JOIN projects p ON p.id = r.project_id WHERE r.id = ?", id);
      // Read again because the render may have ended during the encoding; its files are then not
      // recorded.
      if (!q.step() || q.text(0) != "rendering") return;
      org = q.text(1);
      why = gone(*conn, project_id, entity);
      if (why.empty()) {
        land_clip(*conn, store, id, org, project_id, files);
        tx.commit();
      }
    }
    if (!why.empty()) return render_fail(id, why);
    hub_.publish(org, project_notice(project_id, "renders"));
  } catch (const std::exception& e) {
    log_failure("render", id, e);
    // As with image jobs, a render that is already 'done' is left alone by render_fail().
    render_fail(id, "The provider could not render the clip");
  }
}

// Like land_pictures(), relies on the caller's transaction, so the clip's media rows and the
// 'done' status are committed together.
void Runner::land_clip(db::Connection& db, const media::Store& store, const std::string& id, const std::string& org,
                       const std::string& project_id, const sim::ClipFiles& files) {
  auto* conn = &db;
  {
    const std::string created = iso_utc(clock_.now_ms());
    auto serve = [&](const std::string& file) {
      return media::add_media(*conn, store, file, org, project_id, created);
    };
    std::optional<std::string> preview;
    // Without a preview file the column is set to null.
    if (files.preview) preview = serve(*files.preview);
    conn->exec(
        "UPDATE renders SET status = 'done', prog = 100, video = ?, url = ?, thumb = ?, preview = ?, px = ? "
        "WHERE id = ?",
        serve(files.video), serve(files.poster), serve(files.thumb), preview,
        std::to_string(files.size.w) + "\xC3\x97" + std::to_string(files.size.h), id);
  }
}

void Runner::render_fail(const std::string& id, const std::string& error) {
  try {
    auto conn = db_.acquire();
    Transaction tx(*conn, Transaction::Kind::Write);
    auto q = conn->query("SELECT project_id, ledger_id, cost_satang FROM renders WHERE id = ?", id);
    if (!q.step()) return;
    const std::string project_id = q.text(0);
    const Charge charge = charge_of(*conn, q.opt_text(1));
    const int64_t cost = q.i64(2);
    if (conn->exec("UPDATE renders SET status = 'failed', error = ? WHERE id = ? AND status IN ('queued', "
                   "'rendering')",
                   error, id) == 0)
      return;
    // The amount is the cost on the render's own row, while the ledger charge supplies the
    // organisation and the other fields. A render counts as a quantity of 1.
    bool refunded = refund(*conn, charge, id, cost, 1, "Refund · failed render", clock_.now_ms());
    tx.commit();
    if (!charge.found) return;
    hub_.publish(charge.row.org_id, project_notice(project_id, "renders"));
    if (refunded) hub_.publish(charge.row.org_id, events::credits_notice(charge.row.org_id));
  } catch (const std::exception& e) {
    log_failure("refunding render", id, e);
  }
}

}  // namespace orv::runs
