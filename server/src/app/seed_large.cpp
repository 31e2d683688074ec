// The large-project seeder for benchmarks and tests: one project with N
// pictures and M done clips. A handful of files are encoded once; every item
// gets media names of its own (so browsers cache them separately) that share
// those files on disk.
#include <stdexcept>

#include "app/demo.hpp"
#include "db/library.hpp"
#include "media/store.hpp"
#include "sim/clip.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv {

namespace {

struct Shared {
  std::string file, thumb, px;
};

}  // namespace

// Each call adds another project, even if one with the same name exists. Zero pictures or clips is
// allowed and leaves that part empty.
std::string seed_large_project(db::Pool& pool, const Config& config, int64_t now_ms, int assets, int clips) {
  if (assets < 0 || clips < 0 || assets > 200000 || clips > 20000)
    throw std::runtime_error("the large project holds at most 200000 pictures and 20000 clips");
  // Find the organisation before encoding anything, so a refusal leaves no files.
  auto conn = pool.acquire();
  // Declared outside the block because they are needed long after the read transaction has ended.
  std::string org, user, nick;
  {
    db::Transaction read(*conn, db::Transaction::Kind::Read);
    // Picks the oldest organisation that has an active manager, and in it the oldest such manager,
    // who is credited with every item. The rowids break ties, so the choice is repeatable.
    auto q = conn->query(
        "SELECT u.org_id, u.id, u.nick FROM users u JOIN orgs o ON o.id = u.org_id WHERE u.status = 'active' AND "
        "u.role = 'manager' AND o.self = 0 ORDER BY o.created, o.rowid, u.created, u.rowid LIMIT 1");
    if (!q.step()) throw std::runtime_error("the large project needs an organisation with a manager (use --demo)");
    org = q.text(0), user = q.text(1), nick = q.text(2);
  }
  media::Store store(media::media_dir(config.data_dir));
  const char* kinds[] = {"characters", "locations", "props", "stills"};
  std::vector<Shared> pictures;
  // Eight is a multiple of the four kinds, which keeps pictures and categories in step. Item 13
  // uses file 13 % 8 = 5, painted as kind 5 % 4 = 1, and is filed under 13 % 4 = 1, locations both
  // times.
  for (int i = 0; i < 8; ++i) {
    sim::Painted p = sim::paint_file(
        {"large library picture " + std::to_string(i), static_cast<uint64_t>(i), kinds[i % 4], {1024, 576}});
    pictures.push_back({store.put(p.bytes, p.ext), store.put(p.thumb, "jpg"), p.size.text()});
  }
  std::vector<sim::ClipFiles> reels;
  reels.reserve(2);
  sim::ClipFormat format = sim::clip_format(config.clip_format);
  for (int i = 0; i < 2; ++i)
    reels.push_back(sim::render_clip(
        store,
        {"large library clip " + std::to_string(i), static_cast<uint64_t>(i), "stills", {864, 480}, 2, false, format}));

  db::Transaction tx(*conn, db::Transaction::Kind::Write);
  std::string project = new_id();
  // Set back one second per item, so the last one lands exactly on now_ms. With 300 pictures and
  // 20 clips the start is 320 seconds earlier. The cast comes before the multiplication to keep it
  // in 64 bits.
  int64_t t = now_ms - static_cast<int64_t>(assets + clips) * 1000;
  conn->exec("INSERT INTO projects (id, org_id, name, kind, created, created_by) VALUES (?, ?, ?, 'film', ?, ?)",
             project, org, "Large Library", iso_utc(t), user);
  // Called separately for every item, so a picture gets two media names of its own and a clip
  // three, though few files exist.
  auto serve = [&](const std::string& file, const std::string& created) {
    std::string ext = file.substr(file.rfind('.') + 1);
    return media::add_media(*conn, store, file, org, project, created, media::Store::new_name(ext));
  };
  for (int i = 0; i < assets; ++i) {
    const Shared& pic = pictures[static_cast<size_t>(i) % pictures.size()];
    std::string created = iso_utc(t += 1000);
    db::NewAsset a;
    a.project_id = project;
    a.cat = kinds[i % 4];
    a.name = "Picture " + std::to_string(i + 1);
    a.note = "large library picture";
    a.file = serve(pic.file, created);
    a.url = a.file;
    a.thumb = serve(pic.thumb, created);
    a.meta = {{"kind", "image"}, {"model", "Seedream 5"}, {"quality", "2K"}, {"ar", "16:9"},
              {"px", pic.px},    {"created", created},    {"by", nick}};
    // A fixed amount, as for the clips below, so the totals don't move with the exchange rate or
    // markup.
    a.cost_satang = 163;
    a.created_by = user;
    db::add_asset(*conn, a);
  }
  // The clock runs on from the pictures, so every clip is newer than every picture.
  for (int i = 0; i < clips; ++i) {
    const sim::ClipFiles& reel = reels[static_cast<size_t>(i) % reels.size()];
    db::NewRender r;
    r.project_id = project;
    r.created = iso_utc(t += 1000);
    r.name = "Clip " + std::to_string(i + 1);
    r.prompt = "large library clip";
    r.dur = 2;
    r.res = "480p";
    r.status = "done";
    r.prog = 100;
    r.video = serve(reel.video, r.created);
    r.url = serve(reel.poster, r.created);
    r.thumb = serve(reel.thumb, r.created);
    r.cost_satang = 674;
    // This and the length of 2 seconds repeat what render_clip was asked for above; change them
    // together.
    r.px = "864×480";
    r.by = nick;
    r.created_by = user;
    db::add_render(*conn, r);
  }
  // The project and all its items appear at once, or not at all if something throws earlier.
  tx.commit();
  return project;
}

}  // namespace orv
