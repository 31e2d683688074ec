// The project answer and the project list's figures over the demo library
// the rehearsal engine seeds: every field with its type, newest first,
// finished jobs left out, rights, and media that really serves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>

#include "harness.hpp"
#include "sim/image.hpp"

namespace orv::test {
namespace {

// Starts real services in-process and checks, over HTTP, what they answer about projects, assets,
// renders and media files. The first three tests run on the demo platform: they sign in by login
// and organisation name, find a project by its name in the list, then fetch its full answer by id.
// The last two start from an empty service and fill it with the large-project seeder. Field checks
// go through one table-driven helper, while the tests cross-check ids, counts and media links
// between the list, the full answer and the files served. A project name that is not in the list
// comes back as JSON null, so a test that needs a clear failure asserts on it first.
struct DemoLibrary : DemoPlatform {
  Json project(const std::string& token, const std::string& name) {
    for (const Json& p : s.get("/api/projects", token).body)
      if (p["name"] == name) return p;
    return nullptr;
  }
};

// The first character may not be a dot, so "/media/.." does not match. A slash or a query string
// after the name does not match either, because regex_match has to cover the whole text.
const std::regex kMediaPath("/media/[A-Za-z0-9_-][A-Za-z0-9_.-]*");
// Every part has a fixed width and runs from year to millisecond, so comparing two such strings as
// text also orders them in time. expect_newest_first relies on that.
const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

// The JSON type a field must have. The OrNull kinds allow a null value, but the key itself must
// still be there.
enum class T { Text, TextOrNull, Bool, Int, Number, NumberOrNull, List, Object, Media, MediaOrNull, Time };

// Checks one JSON object against a table of names and types. Fields outside the table are not
// reported, so a new field in the answer breaks nothing here. `where` labels the failure message.
void expect_fields(const Json& item, const std::vector<std::pair<const char*, T>>& fields, const std::string& where) {
  for (const auto& [name, type] : fields) {
    // A missing key has to stop here, since reading an absent key from a const Json is undefined.
    // The ASSERT leaves only this helper: the remaining fields of this item go unchecked, and the
    // calling test carries on.
    ASSERT_TRUE(item.contains(name)) << where << " lacks " << name << ": " << item.dump();
    const Json& v = item[name];
    std::string at = where + "." + name + " = " + v.dump();
    switch (type) {
      case T::Text:
        EXPECT_TRUE(v.is_string()) << at;
        break;
      case T::TextOrNull:
        EXPECT_TRUE(v.is_string() || v.is_null()) << at;
        break;
      case T::Bool:
        EXPECT_TRUE(v.is_boolean()) << at;
        break;
      case T::Int:
        // A value such as 5 passes and 5.0 does not. T::Number accepts both.
        EXPECT_TRUE(v.is_number_integer()) << at;
        break;
      case T::Number:
        EXPECT_TRUE(v.is_number()) << at;
        break;
      case T::NumberOrNull:
        EXPECT_TRUE(v.is_number() || v.is_null()) << at;
        break;
      case T::List:
        EXPECT_TRUE(v.is_array()) << at;
        break;
      case T::Object:
        EXPECT_TRUE(v.is_object()) << at;
        break;
      case T::Media:
        // The string test comes first because get<std::string>() throws on any other type. With &&
        // a wrong type becomes a failed expectation instead of an exception.
        EXPECT_TRUE(v.is_string() && std::regex_match(v.get<std::string>(), kMediaPath)) << at;
        break;
      case T::MediaOrNull:
        EXPECT_TRUE(v.is_null() || (v.is_string() && std::regex_match(v.get<std::string>(), kMediaPath))) << at;
        break;
      case T::Time:
        EXPECT_TRUE(v.is_string() && std::regex_match(v.get<std::string>(), kTimestamp)) << at;
        break;
    }
  }
  // Objects without an id, such as meta and marks, skip this. Where there is one, it must not
  // contain a colon.
  if (item.contains("id")) {
    EXPECT_EQ(item["id"].get<std::string>().find(':'), std::string::npos) << where;
  }
}

// Compares each neighbouring pair, so an empty list or a single item passes. Equal times are
// accepted too.
void expect_newest_first(const Json& list, const std::string& where) {
  for (size_t i = 1; i < list.size(); ++i) {
    // Assets keep their creation time inside "meta" and renders keep it at the top level, so the
    // place is chosen per item.
    std::string before = list[i - 1].contains("meta") ? list[i - 1]["meta"]["created"] : list[i - 1]["created"];
    std::string after = list[i].contains("meta") ? list[i]["meta"]["created"] : list[i]["created"];
    EXPECT_GE(before, after) << where << " at " << i;
  }
}

TEST(Library, DemoProjectAnswerHasEveryField) {
  DemoLibrary d;
  std::string mali = d.token("mali", "Lumen Pictures");
  Json entry = d.project(mali, "Night Shift Pilot");
  // project() answers null when the name is not found. Stopping here gives a clear failure before
  // entry["id"] is read as a string.
  ASSERT_TRUE(entry.is_object());
  Reply r = d.s.get("/api/projects/" + entry["id"].get<std::string>(), mali);
  ASSERT_EQ(r.status, 200) << r.text;
  const Json& p = r.body;
  expect_fields(p,
                {{"id", T::Text},
                 {"name", T::Text},
                 {"created", T::Time},
                 {"kind", T::Text},
                 {"folderId", T::TextOrNull},
                 {"entities", T::List},
                 {"assets", T::List},
                 {"jobs", T::List},
                 {"renders", T::List},
                 {"drafts", T::List}},
                "project");

  // These ids are collected first and used further down to check that parents, assets and renders
  // point at things in the same answer.
  std::set<std::string> categories, entity_ids, group_ids;
  for (const Json& e : p["entities"]) {
    expect_fields(e,
                  {{"id", T::Text},
                   {"name", T::Text},
                   {"category", T::Text},
                   {"cover", T::TextOrNull},
                   {"parent", T::TextOrNull},
                   {"group", T::Bool}},
                  "entity");
    categories.insert(e["category"].get<std::string>());
    entity_ids.insert(e["id"].get<std::string>());
    if (e["group"] == true) group_ids.insert(e["id"].get<std::string>());
  }
  for (const char* c : {"characters", "locations", "props", "scenes", "other"}) EXPECT_TRUE(categories.count(c)) << c;
  std::set<std::string> names;
  for (const Json& e : p["entities"]) names.insert(e["name"].get<std::string>());
  for (const char* n : {"Stage Blocking", "Style", "Storyboard"}) EXPECT_TRUE(names.count(n)) << n;
  // Without a group the membership check below could not succeed, so the test stops here with the
  // plainer reason.
  ASSERT_FALSE(group_ids.empty());
  bool member = false;
  // A second pass is needed because a member may be listed before its group, and group_ids is
  // complete only after the first loop. The is_string test guards the lookup, as a null parent
  // does not convert to a string.
  for (const Json& e : p["entities"]) member |= e["parent"].is_string() && group_ids.count(e["parent"]);
  EXPECT_TRUE(member) << "an entity folder with members";

  std::set<std::string> asset_ids;
  // Counted over the whole asset list and compared after the loop, to show that the demo library
  // holds the unusual kinds as well as plain pictures.
  int removed = 0, clips = 0, previews = 0, uploads = 0, png = 0;
  for (const Json& a : p["assets"]) {
    expect_fields(a,
                  {{"id", T::Text},
                   {"cat", T::Text},
                   {"eid", T::TextOrNull},
                   {"name", T::Text},
                   {"note", T::Text},
                   {"refs", T::List},
                   {"marks", T::List},
                   {"removed", T::Bool},
                   {"url", T::Media},
                   {"thumb", T::MediaOrNull},
                   {"file", T::Media},
                   {"preview", T::MediaOrNull},
                   {"meta", T::Object},
                   {"cost", T::NumberOrNull},
                   {"bp", T::TextOrNull},
                   {"fav", T::Bool}},
                  "asset");
    expect_fields(a["meta"], {{"kind", T::Text}, {"px", T::Text}, {"created", T::Time}, {"by", T::Text}}, "meta");
    EXPECT_EQ(a["file"].get<std::string>().find('?'), std::string::npos);
    EXPECT_EQ(a["fav"], false);
    // A null eid means the asset is filed under no entity. Any other value must name an entity of
    // this same answer.
    if (a["eid"].is_string()) {
      EXPECT_TRUE(entity_ids.count(a["eid"])) << a.dump();
    }
    asset_ids.insert(a["id"].get<std::string>());
    removed += a["removed"] == true;
    if (a["meta"]["kind"] == "video") {
      ++clips;
      EXPECT_TRUE(a["meta"]["dur"].is_number()) << a.dump();
      // A clip may lack a preview. The totals below expect two clips and one preview, so the demo
      // covers both cases.
      previews += a["preview"].is_string();
    }
    // An asset without a model in its meta counts as an upload and must have a null cost. One with
    // a model must also carry quality and aspect ratio, and cost more than zero.
    if (!a["meta"].contains("model")) {
      ++uploads;
      EXPECT_TRUE(a["cost"].is_null());
    } else {
      expect_fields(a["meta"], {{"model", T::Text}, {"quality", T::Text}, {"ar", T::Text}}, "meta");
      EXPECT_GT(a["cost"].get<double>(), 0);
    }
    png += a["file"].get<std::string>().ends_with(".png");
    for (const Json& m : a["marks"]) expect_fields(m, {{"by", T::Text}, {"color", T::Text}}, "mark");
  }
  expect_newest_first(p["assets"], "assets");
  EXPECT_GE(removed, 1);
  EXPECT_EQ(clips, 2);
  EXPECT_EQ(previews, 1);
  EXPECT_GE(uploads, 3);
  EXPECT_GE(png, 1);
  // Covers are checked only now because asset_ids had to be filled by the loop above.
  for (const Json& e : p["entities"])
    if (e["cover"].is_string()) {
      EXPECT_TRUE(asset_ids.count(e["cover"])) << e.dump();
    }

  std::set<std::string> statuses, render_scenes;
  for (const Json& c : p["renders"]) {
    expect_fields(c,
                  {{"id", T::Text},
                   {"name", T::Text},
                   {"prompt", T::Text},
                   {"dur", T::Int},
                   {"res", T::Text},
                   {"model", T::Text},
                   {"eid", T::TextOrNull},
                   {"removed", T::Bool},
                   {"status", T::Text},
                   {"prog", T::Int},
                   {"url", T::MediaOrNull},
                   {"thumb", T::MediaOrNull},
                   {"preview", T::MediaOrNull},
                   {"video", T::MediaOrNull},
                   {"error", T::Text},
                   {"marks", T::List},
                   {"refs", T::List},
                   {"costTHB", T::Number},
                   {"created", T::Time},
                   {"px", T::Text},
                   {"by", T::Text}},
                  "render");
    statuses.insert(c["status"].get<std::string>());
    // The table lets "video" be null, since a failed render has none to show. For a finished
    // render that is tightened to a real path without a query string.
    if (c["status"] == "done") {
      EXPECT_TRUE(c["video"].is_string()) << c.dump();
      EXPECT_EQ(c["video"].get<std::string>().find('?'), std::string::npos);
      // A set of scene ids, so two finished renders in one scene count once. Removed renders and
      // those without a scene are left out, and the check below wants exactly two scenes.
      if (c["eid"].is_string() && c["removed"] == false) render_scenes.insert(c["eid"].get<std::string>());
    }
    for (const Json& ref : c["refs"])
      expect_fields(ref, {{"id", T::Text}, {"name", T::Text}, {"img", T::Media}, {"cat", T::Text}}, "render ref");
  }
  expect_newest_first(p["renders"], "renders");
  EXPECT_TRUE(statuses.count("done") && statuses.count("failed"));
  EXPECT_EQ(render_scenes.size(), 2u) << "done renders filed in two scenes";

  // With an empty list the loop below would pass without checking a single job.
  ASSERT_FALSE(p["jobs"].empty());
  for (const Json& j : p["jobs"]) {
    expect_fields(j,
                  {{"id", T::Text},
                   {"status", T::Text},
                   {"category", T::Text},
                   {"eid", T::TextOrNull},
                   {"count", T::Int},
                   {"error", T::Text},
                   {"by", T::Text},
                   {"created", T::Time}},
                  "job");
    EXPECT_NE(j["status"], "done") << "a finished job stays out of the list";
  }
  std::set<std::string> draft_categories;
  for (const Json& dr : p["drafts"]) {
    expect_fields(dr,
                  {{"id", T::Text},
                   {"category", T::Text},
                   {"eid", T::TextOrNull},
                   {"name", T::Text},
                   {"prompt", T::Text},
                   {"refs", T::List},
                   {"by", T::Text},
                   {"model", T::Text},
                   {"quality", T::Text},
                   {"aspect", T::Text}},
                  "draft");
    draft_categories.insert(dr["category"].get<std::string>());
  }
  EXPECT_TRUE(draft_categories.count("stills") && draft_categories.count("video"));

  // Marks by two members; the list's counts leave removed items out.
  std::set<std::string> markers;
  for (const Json& a : p["assets"])
    for (const Json& m : a["marks"]) markers.insert(m["by"].get<std::string>());
  // Markers are held in a set, so several marks by one person still count as one.
  EXPECT_EQ(markers.size(), 2u);
  int live_assets = 0, live_renders = 0;
  // The full answer includes removed items with their flag set, at least one among the assets,
  // while the list's figure does not count them. Comparing with the plain array size would
  // therefore be wrong.
  for (const Json& a : p["assets"]) live_assets += a["removed"] == false;
  for (const Json& c : p["renders"]) live_renders += c["removed"] == false;
  EXPECT_EQ(entry["assets"], live_assets);
  EXPECT_EQ(entry["renders"], live_renders);
  EXPECT_TRUE(std::regex_match(entry["thumb"].get<std::string>(), kMediaPath));

  // The media the answer points at is real: a picture decodes, a clip serves ranges.
  Reply pic = d.s.get(p["assets"][0]["thumb"].get<std::string>() + "?t=" + mali);
  ASSERT_EQ(pic.status, 200);
  // Decoding the bytes proves more than the status: an answer of 200 with something other than a
  // JPEG fails here.
  EXPECT_NO_THROW(sim::decode_jpeg(pic.text));
  // The loop overwrites the value on each match, so the last finished render in the list is the
  // one fetched.
  std::string video;
  for (const Json& c : p["renders"])
    if (c["status"] == "done") video = c["video"];
  // The plain client is used because TestServer::get has no parameter for a Range header.
  auto client = d.s.client();
  auto part = client.Get(video + "?t=" + mali, {{"Range", "bytes=0-99"}});
  // The result is empty when the request fails in transport, so it is checked before it is
  // dereferenced.
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  // Both ends of a byte range are inclusive, so 0-99 is 100 bytes.
  EXPECT_EQ(part->body.size(), 100u);
}

TEST(Library, RightsAndEveryDemoProjectFilled) {
  DemoLibrary d;
  std::string mali = d.token("mali", "Lumen Pictures");
  std::string anan = d.token("anan", "Northwind Ads");
  std::string tao = d.token("tao", "Harbour Games");
  Json pilot = d.project(mali, "Night Shift Pilot");
  std::string path = "/api/projects/" + pilot["id"].get<std::string>();
  // No token gives 401. A valid token from another organisation gives 404, the same as the made-up
  // id two lines down, so the answer does not tell an outsider that the project exists.
  EXPECT_EQ(d.s.get(path).status, 401);
  EXPECT_EQ(d.s.get(path, anan).status, 404);
  EXPECT_EQ(d.s.get("/api/projects/0123456789abcdef", mali).status, 404);
  // Another organisation's media answers 404 even with a valid token.
  Reply full = d.s.get(path, mali);
  std::string url = full.body["assets"][0]["url"];
  EXPECT_EQ(d.s.get(url + "?t=" + anan).status, 404);
  // The same address with the right token works, which shows that the 404 above came from the
  // token and not from a missing file.
  EXPECT_EQ(d.s.get(url + "?t=" + mali).status, 200);

  // The first element spells out std::pair so that the list's type can be deduced, and the other
  // two are built to match it. The organisation name serves only as a label in failures.
  for (const auto& [token, org] : {std::pair{mali, "Lumen"}, {anan, "Northwind"}, {tao, "Harbour"}}) {
    // Looping over `.body` of a temporary reply is fine because the member access keeps the whole
    // reply alive. Going one step further, as in `.body["assets"]`, would not, so such replies are
    // kept in a variable first.
    for (const Json& entry : d.s.get("/api/projects", token).body) {
      EXPECT_GT(entry["assets"].get<int>(), 0) << org << " " << entry["name"];
      EXPECT_FALSE(entry["thumb"].get<std::string>().empty()) << entry["name"];
    }
  }
  // The game project has environments.
  Reply tales = d.s.get("/api/projects/" + d.project(tao, "Harbour Tales")["id"].get<std::string>(), tao);
  bool envs = false;
  for (const Json& a : tales.body["assets"]) envs |= a["cat"] == "envs";
  EXPECT_TRUE(envs);
}

TEST(Library, ThumbFollowsThumbIdAndSeedingIsNotRepeated) {
  DemoLibrary d;
  std::string mali = d.token("mali", "Lumen Pictures");
  Json pilot = d.project(mali, "Night Shift Pilot");
  std::string id = pilot["id"];
  Json full = d.s.get("/api/projects/" + id, mali).body;
  // The oldest picture becomes the cover once chosen.
  Json oldest;
  // Assets come newest first, so the last match is the oldest. Clips and removed pictures are
  // passed over.
  for (const Json& a : full["assets"])
    if (a["meta"]["kind"] == "image" && a["removed"] == false) oldest = a;
  // The new cover must differ from the present one, or the comparison after the update would pass
  // without any change having happened.
  ASSERT_NE(oldest["thumb"], pilot["thumb"]);
  EXPECT_TRUE(full["thumbId"].is_string()) << "the demo chooses a cover";
  {
    // The inner block gives the connection up before the next requests are sent.
    auto conn = d.s.service().context().db.acquire();
    conn->exec("UPDATE projects SET thumb_id = ? WHERE id = ?", oldest["id"].get<std::string>(), id);
  }
  // The change was written straight to the database, so both the list's picture and the full
  // answer's thumbId must follow the stored value at the next request.
  EXPECT_EQ(d.project(mali, "Night Shift Pilot")["thumb"], oldest["thumb"]);
  EXPECT_EQ(d.s.get("/api/projects/" + id, mali).body["thumbId"], oldest["id"]);

  // A second start with --demo adds nothing to projects that have a library.
  size_t before = full["assets"].size();
  // The first seeding ran when DemoPlatform initialised its `logins` member, so this is the second
  // call on the same data.
  d.s.service().seed_demo_if_empty();
  EXPECT_EQ(d.s.get("/api/projects/" + id, mali).body["assets"].size(), before);
}

TEST(Library, LargeProjectSeederSharesFilesUnderDistinctNames) {
  TestServer s;
  Account owner = s.register_owner();
  auto& svc = s.service();
  // Only the owner's own organisation: nothing to seed into.
  EXPECT_THROW(seed_large_project(svc.context().db, svc.config(), svc.clock().now_ms(), 3, 1), std::runtime_error);

  // Added only after the throwing call above, which depends on there being no second organisation
  // yet.
  std::string lumen = s.add_org("Lumen");
  Account mali = s.add_user(lumen, "mali", "manager");
  // Asks for 40 assets and 5 renders. The list must show the same two figures, and together they
  // give the 45 distinct media names expected below.
  std::string id = seed_large_project(svc.context().db, svc.config(), svc.clock().now_ms(), 40, 5);
  Json entry = s.get("/api/projects", mali.token).body[0];
  EXPECT_EQ(entry["id"], id);
  EXPECT_EQ(entry["assets"], 40);
  EXPECT_EQ(entry["renders"], 5);
  Json p = s.get("/api/projects/" + id, mali.token).body;
  std::set<std::string> names;
  for (const Json& a : p["assets"]) names.insert(a["file"].get<std::string>());
  for (const Json& r : p["renders"]) names.insert(r["video"].get<std::string>());
  EXPECT_EQ(names.size(), 45u) << "every item has its own media name";
  size_t files = 0;
  // Only the number of directory entries matters, so the loop variable is marked as unused.
  for ([[maybe_unused]] const auto& f :
       std::filesystem::directory_iterator(std::filesystem::path(svc.config().data_dir) / "media"))
    ++files;
  EXPECT_LT(files, 40u) << "names share a few files on disk";
  EXPECT_EQ(s.get(p["renders"][0]["video"].get<std::string>() + "?t=" + mali.token).status, 200);
}

TEST(Library, ClipFormatSettingMakesWebmClips) {
  Config cfg;
  // Set before the server is built, because TestServer takes its configuration in the constructor
  // and the seeder reads it back from the service.
  cfg.clip_format = "webm";
  TestServer s(cfg);
  s.register_owner();
  std::string lumen = s.add_org("Lumen");
  Account mali = s.add_user(lumen, "mali", "manager");
  auto& svc = s.service();
  std::string id = seed_large_project(svc.context().db, svc.config(), svc.clock().now_ms(), 1, 1);
  std::string video = s.get("/api/projects/" + id, mali.token).body["renders"][0]["video"];
  // The format is checked three ways: by the name's ending, by the content type served and by the
  // first four bytes. A clip that was merely renamed would fail the last one.
  EXPECT_TRUE(video.ends_with(".webm")) << video;
  Reply r = s.get(video + "?t=" + mali.token);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.find("Content-Type")->second, "video/webm");
  EXPECT_EQ(r.text.substr(0, 4), "\x1a\x45\xdf\xa3");  // the EBML header of a WebM file
}

}  // namespace
}  // namespace orv::test
