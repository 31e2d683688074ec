// Edits of library items over HTTP: the Trash and back, renaming, filing by
// category, entity and scene, marks, share links with their public page and
// ranged clip, still frames taken from a real clip, the project thumbnail,
// and every refusal.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/library.hpp"
#include "media/store.hpp"
#include "sim/clip.hpp"
#include "sim/image.hpp"
#include "sim/painter.hpp"
#include "stream_reader.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

// Drives the item editing calls of a running server and reads the outcome back through the project
// answer. Each test builds its own Library: a server with two organisations, mali and niran in one
// and dao in the other, and a project made by mali. Pictures and renders are written straight to
// the database, so no generation runs, and the edits then go over HTTP with a chosen person's
// token. Members initialise in the order they are declared, so the server must stay first and the
// accounts must stay above the project.
struct Library {
  TestServer s;
  Account owner = s.register_owner();
  std::string lumen = s.add_org("Lumen");
  std::string north = s.add_org("Northwind");
  Account mali = s.add_user(lumen, "mali", "manager");
  Account niran = s.add_user(lumen, "niran", "member");
  Account dao = s.add_user(north, "dao", "member");
  // Must stay below mali: project() without an account posts with mali's token, which has to exist
  // by then.
  std::string pid = project("Pilot");
  int pictures = 0;

  // Returns an empty string when the answer holds no id, so a refused creation shows up only in
  // the later checks that use the id.
  std::string project(const std::string& name, const Account* a = nullptr) {
    return s.post("/api/projects", {{"name", name}}, (a ? *a : mali).token).body.value("id", "");
  }
  // The group key is sent only when true, so an ordinary entity is created from a body without it.
  std::string entity(const std::string& category, const std::string& name, bool group = false) {
    Json body = {{"category", category}, {"name", name}};
    if (group) body["group"] = true;
    return s.post("/api/projects/" + pid + "/entities", body, mali.token).body.value("id", "");
  }
  // Adds only the database row and writes no image file, so tests that look at pixels start from
  // clip() instead. An empty project_id means the fixture's own project, and kind lands in the
  // metadata, where "video" makes an asset that is not a picture.
  std::string picture(const std::string& cat = "characters", const std::optional<std::string>& eid = std::nullopt,
                      const std::string& kind = "image", const std::string& project_id = "") {
    auto conn = s.service().context().db.acquire();
    db::NewAsset a;
    a.project_id = project_id.empty() ? pid : project_id;
    a.cat = cat;
    a.eid = eid;
    a.name = "Picture";
    // The counter goes up before use, so the first picture of a test is /media/p1.jpg and the
    // second /media/p2.jpg. The thumbnail test relies on that numbering.
    a.url = "/media/p" + std::to_string(++pictures) + ".jpg";
    a.file = a.url;
    a.meta = {{"kind", kind}, {"created", iso_utc(s.service().clock().now_ms())}};
    return db::add_asset(*conn, a);
  }
  // A finished render with a real two-second clip (frame numbers drawn in).
  std::string clip(const std::optional<std::string>& eid = std::nullopt, const std::string& status = "done") {
    media::Store store(media::media_dir(s.service().config().data_dir));
    auto conn = s.service().context().db.acquire();
    db::NewRender r;
    r.project_id = pid;
    r.name = "Harbour";
    r.dur = 2;
    r.eid = eid;
    r.status = status;
    r.created = iso_utc(s.service().clock().now_ms());
    // Any other status leaves the row without video or poster and skips the encoding, which is why
    // tests that need no frames ask for a "failed" clip.
    if (status == "done") {
      // Two seconds at 24 frames a second give frames 0 to 47, the numbers the still frame test
      // reads back out of the picture.
      sim::ClipFiles f = sim::render_clip(store, {"harbour lights", 7, "stills", {864, 480}, 2});
      // Both files are registered under the organisation and project before the render is added,
      // because the row stores the addresses that add_media returns.
      r.video = media::add_media(*conn, store, f.video, lumen, pid, r.created);
      r.url = media::add_media(*conn, store, f.poster, lumen, pid, r.created);
    }
    return db::add_render(*conn, r);
  }

  // Fetches the project afresh on every call, so asset() and render() show the state after the
  // latest edit. Keep a copy when a test needs to compare with an earlier state.
  Json answer(const std::string& project_id = "") {
    return s.get("/api/projects/" + (project_id.empty() ? pid : project_id), mali.token).body;
  }
  // Gives a JSON null when the id is not listed. Looking up a field in that null yields null
  // again, so a missing item fails the comparison in the test instead of stopping the run.
  static Json find(const Json& list, const std::string& id) {
    for (const Json& x : list)
      if (x["id"] == id) return x;
    return nullptr;
  }
  Json asset(const std::string& id) { return find(answer()["assets"], id); }
  Json render(const std::string& id) { return find(answer()["renders"], id); }
};

TEST(Edits, TrashAndRestoreAssetsAndRendersWithoutDestroyingThem) {
  Library l;
  std::string a = l.picture(), b = l.picture(), r = l.clip(std::nullopt, "failed");
  // Opened before the edits, so that their change events reach a colleague who is already
  // listening.
  Reader colleague(l.s, l.niran.token);

  // An item can go to the Trash by DELETE or by a PATCH that sets removed, and a plain member may
  // do either. Both leave the item in the project answer with removed set to true.
  EXPECT_EQ(l.s.del("/api/assets/" + a, l.niran.token).status, 200);
  EXPECT_EQ(l.s.patch("/api/assets/" + b, {{"removed", true}}, l.niran.token).status, 200);
  EXPECT_EQ(l.s.del("/api/renders/" + r, l.niran.token).status, 200);
  EXPECT_TRUE(colleague.wait_for("\"what\":\"assets\""));
  EXPECT_TRUE(colleague.wait_for("\"what\":\"renders\""));
  EXPECT_EQ(l.asset(a)["removed"], true);
  EXPECT_EQ(l.asset(b)["removed"], true);
  EXPECT_EQ(l.render(r)["removed"], true);
  // The project list no longer counts them.
  Json list = l.s.get("/api/projects", l.mali.token).body;
  // Both pictures still exist as rows, so a count of 0 shows that trashed assets are left out of
  // it.
  EXPECT_EQ(Library::find(list, l.pid)["assets"], 0);

  // The manager restores what the member trashed, so the Trash is not tied to the person who
  // filled it.
  EXPECT_EQ(l.s.patch("/api/assets/" + a, {{"removed", false}}, l.mali.token).status, 200);
  EXPECT_EQ(l.s.patch("/api/renders/" + r, {{"removed", false}}, l.mali.token).status, 200);
  EXPECT_EQ(l.asset(a)["removed"], false);
  EXPECT_EQ(l.render(r)["removed"], false);
}

TEST(Edits, RenameAndFileAssets) {
  Library l;
  std::string joe = l.entity("characters", "Joe");
  std::string dock = l.entity("locations", "Dock");
  std::string scene = l.entity("scenes", "Opening");
  std::string cast = l.entity("characters", "Cast", true);
  std::string a = l.picture("characters", joe);

  // Spaces around the name are trimmed and those inside it are kept.
  EXPECT_EQ(l.s.patch("/api/assets/" + a, {{"name", "  Joe at dawn "}}, l.mali.token).status, 200);
  EXPECT_EQ(l.asset(a)["name"], "Joe at dawn");

  // The expected entity is a Json value rather than a string, so that null can stand for an
  // unfiled picture.
  struct Case {
    Json patch;
    std::string cat;
    Json eid;
  } cases[] = {
      // A category drops the entity.
      {{{"category", "props"}}, "props", nullptr},
      // An entity takes its own category...
      {{{"entityId", dock}}, "locations", dock},
      // ...a scene files the picture in Stills under the scene...
      {{{"entityId", scene}}, "stills", scene},
      // ...and null unfiles it where it is.
      {{{"entityId", nullptr}}, "stills", nullptr},
  };
  // The cases run in order on one picture, each starting from the state the last one left:
  // characters under Joe, then props, locations under Dock, stills under the scene, and stills
  // alone. The final case expects "stills" only because the scene case came before it, so they
  // cannot be reordered freely.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch.dump());
    EXPECT_EQ(l.s.patch("/api/assets/" + a, c.patch, l.niran.token).status, 200);
    Json got = l.asset(a);
    EXPECT_EQ(got["cat"], c.cat);
    EXPECT_EQ(got["eid"], c.eid);
  }
  // A folder of entities holds no pictures itself.
  Reply r = l.s.patch("/api/assets/" + a, {{"entityId", cast}}, l.mali.token);
  EXPECT_EQ(r.status, 400);
  // The exact wording is checked, so changing the message on the server means changing it here
  // too.
  EXPECT_EQ(r.body["error"], "Drop images on an item inside the folder, not the folder itself");
}

// Uses a render without files, since filing touches only its row. The scene is set first, so the
// later null has something to clear.
TEST(Edits, ClipsFileUnderScenesOnly) {
  Library l;
  std::string scene = l.entity("scenes", "Opening");
  std::string joe = l.entity("characters", "Joe");
  std::string r = l.clip(std::nullopt, "failed");
  EXPECT_EQ(l.s.patch("/api/renders/" + r, {{"entityId", scene}}, l.mali.token).status, 200);
  EXPECT_EQ(l.render(r)["eid"], scene);
  // A character is refused for a clip although the same entity kind is accepted for a picture.
  EXPECT_EQ(l.s.patch("/api/renders/" + r, {{"entityId", joe}}, l.mali.token).status, 400);
  EXPECT_EQ(l.s.patch("/api/renders/" + r, {{"entityId", nullptr}}, l.mali.token).status, 200);
  EXPECT_TRUE(l.render(r)["eid"].is_null());
  // A render has no name or category to change.
  EXPECT_EQ(l.s.patch("/api/renders/" + r, {{"name", "x"}}, l.mali.token).status, 400);
}

TEST(Edits, RefusalsChangeNothing) {
  Library l;
  std::string a = l.picture();
  std::string r = l.clip(std::nullopt, "failed");
  // Made with dao's token, so it belongs to the other organisation.
  std::string theirs = l.project("Theirs", &l.dao);
  std::string foreign_entity =
      l.s.post("/api/projects/" + theirs + "/entities", {{"category", "props"}, {"name", "Box"}}, l.dao.token)
          .body["id"];
  std::string other_project = l.project("Second");
  // Belongs to mali's own organisation but to another project. Filing under it gives 400, while
  // the entity of the other organisation gives 404 as if it did not exist.
  std::string other_entity =
      l.s.post("/api/projects/" + other_project + "/entities", {{"category", "props"}, {"name", "Box"}}, l.mali.token)
          .body["id"];
  // Taken after all the setup, because the last check compares the whole answer with it and a
  // later addition would look like a change.
  Json before = l.answer();

  // A null body stands for a request sent without one. Among the cases, a patch with two fields is
  // refused although each field is valid alone, and a render id given as thumbnail counts as not
  // found, since it names no asset.
  struct Case {
    std::string method, path;
    Json body;
    int status;
  } cases[] = {
      {"PATCH", "/api/assets/" + a, Json::object(), 400},
      {"PATCH", "/api/assets/" + a, {{"name", "x"}, {"removed", true}}, 400},
      {"PATCH", "/api/assets/" + a, {{"colour", "red"}}, 400},
      {"PATCH", "/api/assets/" + a, {{"removed", "yes"}}, 400},
      {"PATCH", "/api/assets/" + a, {{"name", "   "}}, 400},
      {"PATCH", "/api/assets/" + a, {{"category", "scenes"}}, 400},
      {"PATCH", "/api/assets/" + a, {{"entityId", other_entity}}, 400},
      {"PATCH", "/api/assets/" + a, {{"entityId", foreign_entity}}, 404},
      {"PATCH", "/api/renders/" + r, Json::object(), 400},
      {"PUT", "/api/marks/" + a, {{"color", "pink"}}, 400},
      {"PUT", "/api/marks/" + a, Json::object(), 400},
      {"PATCH", "/api/assets/unknown", {{"removed", true}}, 404},
      {"DELETE", "/api/renders/unknown", nullptr, 404},
      {"PUT", "/api/marks/unknown", {{"color", "red"}}, 404},
      {"PATCH", "/api/projects/" + l.pid, {{"thumbId", r}}, 404},
  };
  for (const Case& c : cases) {
    Reply got = l.s.send(c.method, c.path, l.mali.token, c.body.is_null() ? "" : c.body.dump());
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    EXPECT_EQ(got.status, c.status) << got.text;
    // Every refusal must also carry a message, whatever its wording.
    EXPECT_TRUE(got.body["error"].is_string() && !got.body["error"].get<std::string>().empty());
  }
  // Another organisation's member finds none of them.
  EXPECT_EQ(l.s.del("/api/assets/" + a, l.dao.token).status, 404);
  EXPECT_EQ(l.s.patch("/api/renders/" + r, {{"removed", true}}, l.dao.token).status, 404);
  EXPECT_EQ(l.s.send("PUT", "/api/marks/" + a, l.dao.token, Json{{"color", "red"}}.dump()).status, 404);
  EXPECT_EQ(l.s.post("/api/renders/" + r + "/share", Json::object(), l.dao.token).status, 404);
  // Compares the complete project answer, so a refused request that still altered a name, mark,
  // category or removed flag would be caught.
  EXPECT_EQ(l.answer(), before);
}

TEST(Edits, MarksAreOnePerPersonAndOthersStay) {
  Library l;
  std::string a = l.picture();
  std::string r = l.clip(std::nullopt, "failed");
  // Assets and renders share one marks address, so the id alone decides which item is marked.
  // Returns just the status.
  auto put = [&](const Account& who, const std::string& id, const std::string& color) {
    return l.s.send("PUT", "/api/marks/" + id, who.token, Json{{"color", color}}.dump()).status;
  };
  EXPECT_EQ(put(l.mali, a, "red"), 200);
  EXPECT_EQ(put(l.niran, a, "blue"), 200);
  EXPECT_EQ(put(l.mali, a, "green"), 200);  // replaces mali's own
  // Sorts a copy by person, so the check does not depend on the order in which the server lists
  // the marks.
  auto by_person = [](Json marks) {
    std::sort(marks.begin(), marks.end(), [](const Json& x, const Json& y) { return x["by"] < y["by"]; });
    return marks;
  };
  EXPECT_EQ(by_person(l.asset(a)["marks"]),
            Json::parse(R"([{"by":"mali","color":"green"},{"by":"niran","color":"blue"}])"));
  // An empty colour is a valid request that clears the caller's mark, unlike a body with no colour
  // at all, which is refused with 400.
  EXPECT_EQ(put(l.niran, a, ""), 200);  // removes niran's only
  EXPECT_EQ(l.asset(a)["marks"], Json::parse(R"([{"by":"mali","color":"green"}])"));
  EXPECT_EQ(put(l.niran, r, "purple"), 200);
  EXPECT_EQ(l.render(r)["marks"], Json::parse(R"([{"by":"niran","color":"purple"}])"));
}

TEST(Edits, ShareLinkPlaysSignedOutWithRanges) {
  Library l;
  // Needs a finished clip with a real file, because the test reads bytes from it further down.
  std::string r = l.clip();
  Reply first = l.s.post("/api/renders/" + r + "/share", Json::object(), l.niran.token);
  ASSERT_EQ(first.status, 200) << first.text;
  std::string url = first.body["url"];
  // Finding the prefix at position 0 means the link starts with the server's own origin. The
  // substr below depends on this, so the test stops here if it fails.
  ASSERT_EQ(url.rfind(l.s.origin() + "/share/", 0), 0u) << url;
  // The same clip keeps its link.
  EXPECT_EQ(l.s.post("/api/renders/" + r + "/share", Json::object(), l.mali.token).body["url"], url);

  std::string path = url.substr(l.s.origin().size());
  // Sent without a token, as someone who only has the link would open it.
  Reply page = l.s.get(path);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.text.find("<video"), std::string::npos);
  EXPECT_NE(page.text.find("src=\"" + path + "/clip\""), std::string::npos);
  EXPECT_NE(page.headers.find("Content-Security-Policy")->second.find("media-src 'self'"), std::string::npos);
  // Signed out, the clip answers byte ranges and no token appears anywhere.
  Reply part = l.s.send("GET", path + "/clip", "", "", {{"Range", "bytes=0-99"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.text.size(), 100u);
  // An MP4 file opens with a four-byte box size followed by the box type, so "ftyp" at offset 4
  // shows that the range starts at the real beginning of the file.
  EXPECT_EQ(part.text.substr(4, 4), "ftyp");
  EXPECT_EQ(part.headers.find("Content-Type")->second, "video/mp4");

  // Unknown links are a plain page; unfinished clips cannot be shared.
  Reply unknown = l.s.get("/share/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.text.find("<html"), std::string::npos);
  EXPECT_EQ(l.s.get("/share/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/clip").status, 404);
  std::string rendering = l.clip(std::nullopt, "rendering");
  Reply refused = l.s.post("/api/renders/" + rendering + "/share", Json::object(), l.mali.token);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["error"], "Only a finished clip can be shared");
}

TEST(Edits, StillFrameIsTheRealFrameFiledUnderTheScene) {
  Library l;
  std::string scene = l.entity("scenes", "Opening");
  // The clip is filed under the scene, and the still is expected to take over that scene without
  // being told.
  std::string r = l.clip(scene);
  Reader colleague(l.s, l.niran.token);

  // The frame is addressed by time: 1.0 s at 24 frames a second is frame 24.
  Reply got = l.s.post("/api/projects/" + l.pid + "/still-frame", {{"renderId", r}, {"t", 1.0}}, l.niran.token);
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_TRUE(colleague.wait_for("\"what\":\"assets\""));
  Json still = l.asset(got.body["id"]);
  // The name is built from the clip's name and the time with one decimal.
  EXPECT_EQ(still["name"], "Harbour · 1.0s");
  EXPECT_EQ(still["cat"], "stills");
  EXPECT_EQ(still["eid"], scene);
  EXPECT_EQ(still["meta"]["px"], "864x480");
  EXPECT_EQ(still["meta"]["kind"], "image");
  EXPECT_EQ(still["meta"]["by"], "niran");
  EXPECT_TRUE(still["cost"].is_null());
  // The media address takes the token as a query parameter here, instead of through the helper's
  // token argument.
  Reply picture = l.s.get(still["url"].get<std::string>() + "?t=" + l.mali.token);
  ASSERT_EQ(picture.status, 200);
  // Reads the frame number drawn into the picture, which proves that the still shows the right
  // moment and not just any frame. One frame either way is allowed.
  EXPECT_NEAR(sim::read_code(sim::decode_jpeg(picture.text)), 24, 1);

  // A time past the end is clamped into the clip (two seconds, 48 frames).
  Reply late = l.s.post("/api/projects/" + l.pid + "/still-frame", {{"renderId", r}, {"t", 60}}, l.mali.token);
  ASSERT_EQ(late.status, 200) << late.text;
  // The name carries the clamped time, 2.0, and not the 60 that was asked for. The picture is the
  // last frame, 47, as counting starts at 0.
  EXPECT_EQ(late.body["name"], "Harbour · 2.0s");
  Json late_still = l.asset(late.body["id"]);
  Reply late_picture = l.s.get(late_still["url"].get<std::string>() + "?t=" + l.mali.token);
  EXPECT_NEAR(sim::read_code(sim::decode_jpeg(late_picture.text)), 47, 1);

  // Refusals: not finished, a time that is not a number, neither or both ids,
  // a picture, another organisation.
  std::string rendering = l.clip(std::nullopt, "rendering");
  // The still made above serves as the asset id of a picture, which has no frames to take.
  std::string still_id = got.body["id"];
  const std::string path = "/api/projects/" + l.pid + "/still-frame";
  struct Case {
    Json body;
    int status;
  } cases[] = {
      {{{"renderId", rendering}, {"t", 1}}, 400},
      {{{"renderId", r}, {"t", "1.0"}}, 400},
      {{{"renderId", r}}, 400},
      {{{"t", 1}}, 400},
      {{{"renderId", r}, {"assetId", still_id}, {"t", 1}}, 400},
      {{{"assetId", still_id}, {"t", 1}}, 400},
      {{{"renderId", "unknown"}, {"t", 1}}, 404},
  };
  // Counted after both good stills were added, so any growth from here on comes from a request
  // that should have been refused.
  size_t assets = l.answer()["assets"].size();
  for (const Case& c : cases) {
    Reply bad = l.s.post(path, c.body, l.mali.token);
    EXPECT_EQ(bad.status, c.status) << c.body.dump() << " " << bad.text;
  }
  EXPECT_EQ(l.s.post(path, {{"renderId", r}, {"t", 1}}, l.dao.token).status, 404);
  EXPECT_EQ(l.answer()["assets"].size(), assets);
}

TEST(Edits, ProjectThumbnailIsOneOfItsPictures) {
  Library l;
  // The first picture of this test, hence /media/p1.jpg in the check below.
  std::string a = l.picture("stills");
  // A later picture that is never chosen. If the list showed the newest one instead of the chosen
  // one, thumb() would give /media/p2.jpg.
  std::string newer = l.picture("stills");
  std::string clip_asset = l.picture("stills", std::nullopt, "video");
  std::string elsewhere = l.picture("stills", std::nullopt, "image", l.project("Second"));
  // Reads the project list, not the project itself, so the test covers both places where the
  // choice shows.
  auto thumb = [&] { return Library::find(l.s.get("/api/projects", l.mali.token).body, l.pid)["thumb"]; };
  (void)newer;
  EXPECT_EQ(l.s.patch("/api/projects/" + l.pid, {{"thumbId", a}}, l.niran.token).status, 200);
  EXPECT_EQ(l.answer()["thumbId"], a);
  EXPECT_EQ(thumb(), "/media/p1.jpg");
  // An asset of kind video and a picture from another project are each refused with 400, while
  // someone from another organisation gets 404 for the project.
  EXPECT_EQ(l.s.patch("/api/projects/" + l.pid, {{"thumbId", clip_asset}}, l.mali.token).status, 400);
  EXPECT_EQ(l.s.patch("/api/projects/" + l.pid, {{"thumbId", elsewhere}}, l.mali.token).status, 400);
  EXPECT_EQ(l.s.patch("/api/projects/" + l.pid, {{"thumbId", a}}, l.dao.token).status, 404);
  // The refused requests left the earlier choice in place.
  EXPECT_EQ(l.answer()["thumbId"], a);
}

}  // namespace
}  // namespace orv::test
