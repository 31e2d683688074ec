// The demo projects' libraries, made by the rehearsal media engine: entities
// with locked pictures and an entity folder, the system folders, uploads
// (one clip with a converted preview), renders filed in scenes, a failed
// render and image job, drafts, marks by two members and items in the Trash.
// A few dozen media files are encoded once and shared by every project under
// names of its own.
#include <map>
#include <set>

#include "app/demo.hpp"
#include "db/library.hpp"
#include "db/sqlite.hpp"
#include "media/store.hpp"
#include "money/prices.hpp"
#include "sim/clip.hpp"
#include "sim/probe.hpp"
#include "util/clock.hpp"

namespace orv {

namespace {

// Milliseconds, like every clock value here. Library::next() and the start offset in
// seed_demo_library are both multiples of it.
constexpr int64_t kMinute = 60LL * 1000;

// One picture of the kit: how it is painted and what it claims to be.
struct PictureSpec {
  // The key links a row to Library::picture and prompt_of. An empty model marks an upload, which
  // gets no prompt, model or cost in the library; an empty quality makes make_kit use a fixed
  // size.
  std::string key, kind, prompt, model, quality, aspect;
};

// Built on the first call and kept, so the returned reference stays valid. The order of the rows
// matters: make_kit raises its seed once per row, so a row added in the middle shifts the seeds of
// all later pictures and clips. Keys must be unique, because a repeated key would replace the
// earlier picture in the kit.
const std::vector<PictureSpec>& picture_specs() {
  static const std::vector<PictureSpec> specs = {
      {"dara1", "characters", "young street cook, red apron, warm light", "Seedream 5", "2K", "4:5"},
      {"dara2", "characters", "young street cook laughing, red apron", "Nano Banana 2", "1K", "4:5"},
      {"wong1", "characters", "tired police inspector, navy coat, night", "Seedream 5", "2K", "4:5"},
      {"wong2", "characters", "police inspector in the rain, blue light", "Nano Banana 2", "1K", "1:1"},
      {"noi1", "characters", "grandmother in a purple shawl", "GPT Image", "Med", "1:1"},
      {"extra1", "characters", "market crowd extra, green shirt", "Seedream 5", "2K", "9:16"},
      {"market1", "locations", "night market, orange lanterns, steam", "Seedream 5", "2K", "16:9"},
      {"market2", "locations", "night market after rain, teal neon", "Nano Banana 2", "1K", "16:9"},
      {"roof1", "locations", "hospital roof at dawn, pink sky", "Seedream 5", "2.8K", "2.39:1"},
      {"roof2", "locations", "hospital roof at night, dark blue", "Nano Banana 2", "1K", "16:9"},
      {"river", "locations", "river pier, golden hour", "Seedream 5", "2K", "16:9"},
      {"lantern1", "props", "brass lantern, gold", "Seedream 5", "2K", "1:1"},
      {"lantern2", "props", "brass lantern, amber glow", "Nano Banana 2", "1K", "1:1"},
      {"umbrella1", "props", "red umbrella", "GPT Image", "Med", "4:3"},
      {"umbrella2", "props", "red umbrella, wet", "Seedream 5", "2K", "4:3"},
      {"crate", "props", "wooden crate, green paint", "Nano Banana 2", "1K", "4:3"},
      {"still1", "stills", "Dara at the stall, steam and orange light", "Seedream 5", "2K", "16:9"},
      {"still2", "stills", "Wong on the roof, blue dawn", "Seedream 5", "2K", "2.39:1"},
      {"still3", "stills", "the market from above, night", "Nano Banana 2", "1K", "16:9"},
      {"style", "other", "teal and orange grade, soft haze", "Seedream 5", "2K", "16:9"},
      {"board", "other", "storyboard sheet, white paper", "Nano Banana 2", "1K", "16:9"},
      {"court1", "envs", "temple courtyard, gold tiles", "Seedream 5", "2K", "16:9"},
      {"court2", "envs", "temple courtyard at night, violet", "Nano Banana 2", "1K", "16:9"},
      {"workshop", "envs", "tile workshop, cyan glaze", "Seedream 5", "2K", "16:9"},
      {"monk", "characters", "monk apprentice, orange robe", "Seedream 5", "2K", "4:5"},
      {"photo", "characters", "reference photo of an actor, bright", "", "", "4:5"},
  };
  return specs;
}

// The names are those in the store, shared by every project. Rows don't use them directly:
// Library::serve turns each into a media name that belongs to one project.
struct StoredPicture {
  std::string file, thumb, model, quality, aspect;
  sim::Size size;
};

struct StoredClip {
  std::string video, poster, thumb;
  // Filled when the clip has a separate preview file. It is empty for the MP4 upload, and Library
  // then leaves the row's preview unset.
  std::optional<std::string> preview;
  sim::Size size;
  int seconds = 0;
  // Both stay empty for the two uploads. Those go through uploaded_clip, which reads neither,
  // while render() needs the resolution to work out the price.
  std::string res, ratio;
};

struct Kit {
  std::map<std::string, StoredPicture> pictures;
  std::map<std::string, StoredClip> clips;
};

// Does the slow painting and encoding and touches only the media store, not the database, so it
// can run with no transaction open. The names it collects are all that Library needs later.
Kit make_kit(const media::Store& store, const Config& config) {
  Kit kit;
  // Raised before each use: the 26 pictures take 1001 to 1026, the four generated clips 1027 to
  // 1030 and the two uploads 1031 and 1032.
  uint64_t seed = 1000;
  for (const PictureSpec& p : picture_specs()) {
    // The upload has no quality to derive a size from, so it gets 1024 by 1280, which is its
    // stated 4:5. Other rows are looked up and dereferenced at once, so each quality and aspect in
    // the table has to be a pair that picture_size answers.
    sim::Size size = p.quality.empty() ? sim::Size{1024, 1280} : *sim::picture_size(p.quality, p.aspect);
    sim::Painted painted = sim::paint_file({p.prompt, ++seed, p.kind, size}, p.model);
    kit.pictures[p.key] = {
        store.put(painted.bytes, painted.ext), store.put(painted.thumb, "jpg"), p.model, p.quality, p.aspect, size};
  }
  // Applies to the four generated clips only. The uploads name their own formats, because the
  // point of them is one MP4 and one QuickTime file whatever the configuration says.
  sim::ClipFormat format = sim::clip_format(config.clip_format);
  struct ClipSpec {
    std::string key, prompt, res, ratio;
    int seconds;
    bool audio;
  };
  // The prompts are written out a second time in Library::clip_prompt, since the kit doesn't keep
  // them. Change both together, and give a new clip a line there, or its render is stored with the
  // pier's prompt.
  const ClipSpec clips[] = {{"arrival", "Dara arrives at the market, orange lanterns", "480p", "16:9", 4, true},
                            {"stall", "close on the stall, steam rising, warm", "720p", "16:9", 4, false},
                            {"rooftop", "Wong on the roof at dawn, blue", "480p", "9:16", 4, true},
                            {"pier", "river pier at golden hour", "480p", "21:9", 4, false}};
  for (const ClipSpec& c : clips) {
    sim::Size size = *sim::clip_size(c.res, c.ratio);
    sim::ClipFiles f = sim::render_clip(store, {c.prompt, ++seed, "stills", size, double(c.seconds), c.audio, format});
    kit.clips[c.key] = {f.video, f.poster, f.thumb, f.preview, size, c.seconds, c.res, c.ratio};
  }
  // Uploads: an MP4 that plays as it is and a QuickTime file that gets a
  // converted preview.
  sim::Size up{864, 480};
  sim::ClipFiles mp4 =
      sim::render_clip(store, {"blocking take in the car park", ++seed, "stills", up, 3, true, sim::ClipFormat::Mp4});
  kit.clips["take"] = {mp4.video, mp4.poster, mp4.thumb, std::nullopt, up, 3, "", ""};
  sim::ClipFiles mov =
      sim::render_clip(store, {"location scout, handheld, green", ++seed, "stills", up, 3, true, sim::ClipFormat::Mov});
  // The order matters: begin() supplies a temporary path, convert_clip reads the stored QuickTime
  // file and writes there, and only then does commit() give the name that goes into the kit.
  media::PendingFile preview = store.begin("mp4");
  sim::convert_clip(store.dir() / mov.video, preview.temp_path());
  kit.clips["scout"] = {mov.video, mov.poster, mov.thumb, preview.commit(), up, 3, "", ""};
  return kit;
}

// The id goes into created_by and identifies the owner of a mark; the nick is the text stored as
// "by".
struct Person {
  std::string id, nick;
};

// Writes one project's library (inside the caller's write transaction).
class Library {
 public:
  // The connection, store, kit and config are kept as references and must outlive this object. The
  // methods' "who" arguments are indexes into people and are not range-checked, so the caller has
  // to pass at least one person and use only valid indexes.
  Library(db::Connection& db, const media::Store& store, const Kit& kit, const Config& config, std::string org,
          std::string project, double markup, std::vector<Person> people, int64_t start_ms)
      : db_(db),
        store_(store),
        kit_(kit),
        config_(config),
        org_(std::move(org)),
        project_(std::move(project)),
        markup_(markup),
        people_(std::move(people)),
        clock_(start_ms) {}

  // Answers the new entity's id, which later calls need as parent, eid or scene. With group set
  // the entity is a folder; it has to be added before its children, as they name it by id.
  std::string entity(const std::string& category, const std::string& name,
                     const std::optional<std::string>& parent = std::nullopt, bool group = false) {
    return db::add_entity(db_, {project_, category, name, parent, group, next()});
  }

  // A generated picture (or an upload when the kit's picture has no model).
  std::string picture(const std::string& key, const std::string& cat, const std::optional<std::string>& eid,
                      const std::string& name, int who, bool removed = false, Json refs = Json::array()) {
    // An unknown key throws here, before anything is written for this picture.
    const StoredPicture& p = kit_.pictures.at(key);
    // Taken once and reused, so the picture, its thumbnail and the metadata carry the same time.
    // Calling next() for each would spread one item over several steps of the clock.
    std::string created = next();
    db::NewAsset a;
    a.project_id = project_;
    a.cat = cat;
    a.eid = eid;
    a.name = name;
    a.refs = std::move(refs);
    a.removed = removed;
    a.file = serve(p.file, created);
    // For a picture the displayed image is the file itself, so both fields share one media name.
    // For clips they differ: there the file is the video and the url is the poster.
    a.url = a.file;
    a.thumb = serve(p.thumb, created);
    a.meta = {{"kind", "image"}, {"px", p.size.text()}, {"created", created}, {"by", by(who)}};
    if (!p.model.empty()) {
      a.note = prompt_of(key);
      a.meta["model"] = p.model;
      a.meta["quality"] = p.quality;
      a.meta["ar"] = p.aspect;
      // The price of the model and quality at the configured exchange rate, then the
      // organisation's markup. An upload never gets here, so its cost keeps the default.
      a.cost_satang = money::with_markup(money::image_satang(p.model, p.quality, config_.fx_rate), markup_);
    }
    a.created_by = people_[static_cast<size_t>(who)].id;
    return db::add_asset(db_, a);
  }

  // An uploaded clip is an asset row, not a render: it has no prompt, model, status or cost, and
  // its length goes into the metadata.
  std::string uploaded_clip(const std::string& key, const std::string& cat, const std::optional<std::string>& eid,
                            const std::string& name, int who) {
    const StoredClip& c = kit_.clips.at(key);
    std::string created = next();
    db::NewAsset a;
    a.project_id = project_;
    a.cat = cat;
    a.eid = eid;
    a.name = name;
    a.file = serve(c.video, created);
    a.url = serve(c.poster, created);
    a.thumb = serve(c.thumb, created);
    if (c.preview) a.preview = serve(*c.preview, created);
    a.meta = {{"kind", "video"}, {"px", c.size.text()}, {"created", created}, {"by", by(who)}, {"dur", c.seconds}};
    a.created_by = people_[static_cast<size_t>(who)].id;
    return db::add_asset(db_, a);
  }

  // Writes a render that is already finished, with its files in place. Without a scene it stays
  // unfiled. The key must be one of the four generated clips, as the uploads have no resolution to
  // price.
  std::string render(const std::string& key, const std::string& name, const std::optional<std::string>& scene, int who,
                     Json refs = Json::array(), bool removed = false) {
    const StoredClip& c = kit_.clips.at(key);
    db::NewRender r;
    r.project_id = project_;
    // Set before the files are served, because their media names are registered with this same
    // time.
    r.created = next();
    r.name = name;
    r.prompt = clip_prompt(key);
    r.dur = c.seconds;
    r.res = c.res;
    r.ratio = c.ratio;
    r.eid = scene;
    r.removed = removed;
    r.status = "done";
    r.prog = 100;
    r.video = serve(c.video, r.created);
    r.url = serve(c.poster, r.created);
    r.thumb = serve(c.thumb, r.created);
    if (c.preview) r.preview = serve(*c.preview, r.created);
    r.refs = std::move(refs);
    r.cost_satang = money::with_markup(money::video_satang("Seedance 2.5", c.res, c.seconds), markup_);
    // Written with the multiplication sign, not the letter x; the large-project seeder stores the
    // same form.
    r.px = std::to_string(c.size.w) + "×" + std::to_string(c.size.h);
    r.by = by(who);
    r.created_by = people_[static_cast<size_t>(who)].id;
    return db::add_render(db_, r);
  }

  // A failed render has an error text but no media, progress or cost, so those fields keep their
  // defaults. Nothing refers to it later, so no id is returned.
  void failed_render(const std::string& name, const std::optional<std::string>& scene, int who) {
    db::NewRender r;
    r.project_id = project_;
    r.created = next();
    r.name = name;
    r.prompt = "a long crane shot over the market, lanterns swinging";
    r.dur = 8;
    r.res = "1080p";
    r.eid = scene;
    r.status = "failed";
    r.error = "The provider timed out";
    r.by = by(who);
    r.created_by = people_[static_cast<size_t>(who)].id;
    db::add_render(db_, r);
  }

  void jobs(int who) {
    // Both jobs are filled by position, so the values must stay in the order in which db::NewJob
    // declares its fields.
    db::NewJob failed{project_, "failed",
                      "props",  std::nullopt,
                      2,        "The provider refused the prompt",
                      by(who),  {{"prompt", "a prop nobody can draw"}, {"model", "Seedream 5"}},
                      next(),   people_[static_cast<size_t>(who)].id};
    db::add_job(db_, failed);
    db::NewJob done{project_, "done",  "stills",       std::nullopt, 1,
                    "",       by(who), Json::object(), next(),       people_[static_cast<size_t>(who)].id};
    db::add_job(db_, done);
  }

  // Serves picture and video drafts alike: a video draft passes its resolution, such as 720p, as
  // the quality. The refs are plain asset ids, unlike the full records that renders carry.
  void draft(const std::string& category, const std::optional<std::string>& eid, const std::string& name,
             const std::string& prompt, int who, const std::string& model, const std::string& quality,
             const std::string& aspect, Json refs = Json::array()) {
    db::add_draft(db_,
                  {project_, category, eid, name, prompt, std::move(refs), by(who), model, quality, aspect, next()});
  }

  // The item may be an asset or a render; film_library marks both kinds through this one method.
  void mark(const std::string& item, int who, const std::string& color) {
    const Person& p = people_[static_cast<size_t>(who)];
    db::set_mark(db_, project_, item, p.id, p.nick, color, next());
  }

  // Renders store a copy of the reference's name and image instead of just its id. The url is read
  // back from the asset's row, so asset_id must come from an earlier picture() call; the shared
  // connection makes that row visible before the commit.
  Json ref_record(const std::string& asset_id, const std::string& name, const std::string& cat) {
    auto q = db_.query("SELECT url FROM assets WHERE id = ?", asset_id);
    q.step();
    return {{"id", asset_id}, {"name", name}, {"img", q.text(0)}, {"cat", cat}};
  }

  void cover(const std::string& entity_id, const std::string& asset_id) {
    db::set_entity_cover(db_, entity_id, asset_id);
  }

  // The project's cover on the dashboard.
  void project_thumb(const std::string& asset_id) {
    // Holds the id of an asset, not a media name, so the picture has to be added first.
    db_.exec("UPDATE projects SET thumb_id = ? WHERE id = ?", asset_id, project_);
  }

  // One or two for the libraries built here: targets() reads at most two and drops projects with
  // none.
  size_t people() const { return people_.size(); }

 private:
  // Moves the clock on by seven minutes before each stamp, so every item is later than the one
  // before it and call order becomes time order. The film library takes 51 stamps, or 357 minutes,
  // so a start 20 days back leaves all of them well in the past.
  std::string next() { return iso_utc(clock_ += 7 * kMinute); }
  std::string by(int who) const { return people_[static_cast<size_t>(who)].nick; }
  // Registers the stored file under a fresh name for this project and organisation. Each call
  // makes another name for the same file on disk, which is how projects share the kit. The new
  // name keeps the extension: "x.mp4" gives "mp4".
  std::string serve(const std::string& file, const std::string& created) {
    std::string ext = file.substr(file.rfind('.') + 1);
    return media::add_media(db_, store_, file, org_, project_, created, media::Store::new_name(ext));
  }
  static std::string prompt_of(const std::string& key) {
    for (const PictureSpec& p : picture_specs())
      if (p.key == key) return p.prompt;
    return "";
  }
  // Covers only the generated clips. The last line answers for "pier" and also for any key not
  // listed above it.
  static std::string clip_prompt(const std::string& key) {
    if (key == "arrival") return "Dara arrives at the market, orange lanterns";
    if (key == "stall") return "close on the stall, steam rising, warm";
    if (key == "rooftop") return "Wong on the roof at dawn, blue";
    return "river pier at golden hour";
  }

  db::Connection& db_;
  const media::Store& store_;
  const Kit& kit_;
  const Config& config_;
  std::string org_, project_;
  double markup_;
  std::vector<Person> people_;
  int64_t clock_;
};

// The steps depend on each other through ids: entities first, then the pictures filed in them,
// then covers and renders that point at those pictures, and marks last.
void film_library(Library& l) {
  // Indexes into the project's people. With a single person b falls back to 0, because index 1
  // would be past the end; everything is then made by that one person.
  int a = 0, b = l.people() > 1 ? 1 : 0;
  std::string leads = l.entity("characters", "Leads", std::nullopt, true);
  std::string dara = l.entity("characters", "Dara", leads);
  std::string wong = l.entity("characters", "Inspector Wong", leads);
  std::string noi = l.entity("characters", "Grandmother Noi");
  std::string market = l.entity("locations", "Night Market");
  std::string roof = l.entity("locations", "Hospital Roof");
  std::string lantern = l.entity("props", "Brass Lantern");
  std::string umbrella = l.entity("props", "Red Umbrella");
  std::string scene1 = l.entity("scenes", "Scene 1 · Arrival");
  std::string scene2 = l.entity("scenes", "Scene 2 · Rooftop");
  std::string blocking = l.entity("other", "Stage Blocking");
  std::string style = l.entity("other", "Style");
  std::string board = l.entity("other", "Storyboard");

  std::string d1 = l.picture("dara1", "characters", dara, "Dara", a);
  l.picture("dara2", "characters", dara, "Dara", b);
  std::string w1 = l.picture("wong1", "characters", wong, "Inspector Wong", a);
  l.picture("wong2", "characters", wong, "Inspector Wong", b);
  std::string n1 = l.picture("noi1", "characters", noi, "Grandmother Noi", b);
  // No entity id, so the picture sits in its category without belonging to a character. The crate,
  // river and third still do the same in theirs.
  l.picture("extra1", "characters", std::nullopt, "Character", a);
  l.picture("photo", "characters", std::nullopt, "Actor reference", b);
  std::string m1 = l.picture("market1", "locations", market, "Night Market", a);
  l.picture("market2", "locations", market, "Night Market", b);
  std::string r1 = l.picture("roof1", "locations", roof, "Hospital Roof", a);
  l.picture("roof2", "locations", roof, "Hospital Roof", a);
  l.picture("river", "locations", std::nullopt, "Location", b);
  std::string lan1 = l.picture("lantern1", "props", lantern, "Brass Lantern", a);
  l.picture("lantern2", "props", lantern, "Brass Lantern", b);
  std::string u1 = l.picture("umbrella1", "props", umbrella, "Red Umbrella", b);
  l.picture("umbrella2", "props", umbrella, "Red Umbrella", a, true);  // in the Trash
  l.picture("crate", "props", std::nullopt, "Prop", a);
  std::string s1 = l.picture("still1", "stills", scene1, "Still", a, false, Json::array({d1, m1}));
  l.picture("still2", "stills", scene2, "Still", b, false, Json::array({w1, r1}));
  l.picture("still3", "stills", std::nullopt, "Still", b, true);  // in the Trash
  l.picture("style", "other", style, "Style frame", a);
  l.picture("board", "other", board, "Storyboard sheet", a);
  l.uploaded_clip("take", "other", blocking, "Blocking take", b);
  l.uploaded_clip("scout", "other", std::nullopt, "Location scout", a);

  // Each cover is a picture filed under the same entity and not in the Trash. The umbrella
  // therefore uses its first picture, as its second is removed.
  l.cover(dara, d1);
  l.cover(wong, w1);
  l.cover(noi, n1);
  l.cover(market, m1);
  l.cover(roof, r1);
  l.cover(lantern, lan1);
  l.cover(umbrella, u1);
  l.project_thumb(m1);

  // Built only now, as ref_record looks up the url of pictures already written.
  Json refs = Json::array({l.ref_record(d1, "Dara", "characters"), l.ref_record(m1, "Night Market", "locations")});
  std::string c1 = l.render("arrival", "Scene 1 · Arrival", scene1, a, refs);
  l.render("stall", "Scene 1 · Arrival", scene1, b);
  std::string c3 = l.render("rooftop", "Scene 2 · Rooftop", scene2, a,
                            Json::array({l.ref_record(w1, "Inspector Wong", "characters")}));
  l.render("pier", "Clip", std::nullopt, b, Json::array(), true);  // in the Trash
  l.failed_render("Scene 1 · Arrival", scene1, b);
  l.jobs(b);
  l.draft("stills", scene1, "Scene 1 · Arrival", "Dara hands Wong a lantern, close two-shot", a, "Seedream 5", "2K",
          "16:9", Json::array({d1, w1}));
  l.draft("video", scene2, "Scene 2 · Rooftop", "slow push in on Wong as the sun rises", b, "Seedance 2.5", "720p",
          "16:9");
  l.mark(d1, a, "green");
  // A second person's colour on the same picture, to show that marks are personal. When b equals
  // a, this call names the same person as the line above.
  l.mark(d1, b, "amber");
  l.mark(s1, b, "red");
  l.mark(c1, a, "blue");
  l.mark(c3, b, "purple");
}

// Uses the "envs" category where the film library uses "locations". The lantern, crate, style
// frame and pier clip come from the same kit entries as the film projects, so they add media names
// but no files.
void game_library(Library& l) {
  int a = 0, b = l.people() > 1 ? 1 : 0;
  std::string court = l.entity("envs", "Temple Courtyard");
  std::string shop = l.entity("envs", "Tile Workshop");
  std::string monk = l.entity("characters", "Monk Apprentice");
  std::string style = l.entity("other", "Style");
  std::string c1 = l.picture("court1", "envs", court, "Temple Courtyard", a);
  l.picture("court2", "envs", court, "Temple Courtyard", b);
  std::string w1 = l.picture("workshop", "envs", shop, "Tile Workshop", b);
  std::string m1 = l.picture("monk", "characters", monk, "Monk Apprentice", a);
  l.picture("lantern1", "props", std::nullopt, "Prop", b);
  l.picture("style", "other", style, "Style frame", a);
  l.picture("crate", "props", std::nullopt, "Prop", a, true);  // in the Trash
  l.cover(court, c1);
  l.cover(shop, w1);
  l.cover(monk, m1);
  l.project_thumb(c1);
  l.render("pier", "Clip", std::nullopt, a);
  l.draft("envs", court, "Temple Courtyard", "the courtyard in rain, violet dusk", b, "Seedream 5", "2K", "16:9");
  l.mark(c1, a, "green");
  l.mark(c1, b, "blue");
}

// The demo projects by organisation and name.
const std::set<std::pair<std::string, std::string>>& demo_projects() {
  // Both names must match the database exactly. A project that is renamed or not listed here is
  // passed over by targets(), which also keeps people's own projects out of the seeding.
  static const std::set<std::pair<std::string, std::string>> names = {
      {"Lumen Pictures", "Night Shift Pilot"}, {"Lumen Pictures", "Monsoon Trailer"},
      {"Lumen Pictures", "Temple Tiles"},      {"Harbour Games", "Harbour Tales"},
      {"Northwind Ads", "Rice Spot 30s"},      {"Ostrand Films", "Platform Showreel"}};
  return names;
}

struct Target {
  std::string project, kind, org;
  double markup = 1.10;
  std::vector<Person> people;
  int64_t created_ms = 0;
};

// Finds the demo projects that are still empty, with the people to credit. It is called twice by
// seed_demo_library, so it must only read.
std::vector<Target> targets(db::Connection& db) {
  std::vector<Target> out;
  // One asset, entity or render is enough to exclude a project, which makes a repeated run
  // harmless to libraries already filled. The platform owner's own organisation gets a markup of
  // 1.0. The rowid settles the order of projects created at the same time.
  auto q = db.query(
      "SELECT p.id, p.kind, p.org_id, o.name, p.name, CASE WHEN o.self THEN 1.0 ELSE o.markup END FROM projects p "
      "JOIN orgs o ON o.id = p.org_id WHERE NOT EXISTS (SELECT 1 FROM assets a WHERE a.project_id = p.id) AND NOT "
      "EXISTS (SELECT 1 FROM entities e WHERE e.project_id = p.id) AND NOT EXISTS (SELECT 1 FROM renders r WHERE "
      "r.project_id = p.id) ORDER BY p.created, p.rowid");
  while (q.step()) {
    if (!demo_projects().count({q.text(3), q.text(4)})) continue;
    out.push_back({q.text(0), q.text(1), q.text(2), q.f64(5), {}, 0});
  }
  for (Target& t : out) {
    // The comparison yields 1 for managers and 0 for others, so descending order puts a manager
    // first, as person 0. Two people are enough, since the libraries use only a and b.
    auto u = db.query(
        "SELECT id, nick FROM users WHERE org_id = ? AND status = 'active' ORDER BY role = 'manager' DESC, created, "
        "rowid LIMIT 2",
        t.org);
    while (u.step()) t.people.push_back({u.text(0), u.text(1)});
  }
  // Both libraries credit person 0 without checking, so a project whose organisation has no active
  // user must not reach them.
  std::erase_if(out, [](const Target& t) { return t.people.empty(); });
  return out;
}

}  // namespace

void seed_demo_library(db::Pool& pool, const Config& config, int64_t now_ms) {
  auto conn = pool.acquire();
  std::vector<Target> todo;
  {
    // The block ends the read transaction before the encoding starts.
    db::Transaction read(*conn, db::Transaction::Kind::Read);
    todo = targets(*conn);
  }
  // The usual case once everything is seeded: no media is encoded and no write transaction is
  // opened.
  if (todo.empty()) return;

  // Encode first, outside any transaction; then write every row at once.
  media::Store store(media::media_dir(config.data_dir));
  Kit kit = make_kit(store, config);
  // Opened only after the kit is ready, so other writers don't wait for the encoding, and no row
  // is written before the file it names exists.
  db::Transaction tx(*conn, db::Transaction::Kind::Write);
  for (const Target& t : targets(*conn)) {
    Library lib(*conn, store, kit, config, t.org, t.project, t.markup, t.people, now_ms - 20LL * 24 * 60 * kMinute);
    // Every kind other than "game" gets the film library.
    if (t.kind == "game") game_library(lib);
    else film_library(lib);
  }
  // One commit for all projects: if any of them throws, none gets a half-written library and the
  // next run finds them still empty.
  tx.commit();
}

}  // namespace orv
