// Entities of a project's library over HTTP: creating, filing, renaming,
// locking a picture, reordering and deleting, with every refusal, the
// one-of-each system folders and the notice other clients receive.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "db/library.hpp"
#include "stream_reader.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

// Fixture built afresh by each test. The member initialisers run in declaration order and depend
// on it: the server comes first, then the organisations, then the accounts inside them, and last
// the project, which is created with mali's token. Moving a member above one it uses would read an
// object that is not built yet. Mali and niran share an organisation, while dao sits in the other
// one and plays the outsider. Most helpers go over HTTP; picture() and clip() write to the
// database instead.
struct Library {
  TestServer s;
  Account owner = s.register_owner();
  std::string lumen = s.add_org("Lumen");
  std::string north = s.add_org("Northwind");
  Account mali = s.add_user(lumen, "mali", "manager");
  Account niran = s.add_user(lumen, "niran", "member");
  Account dao = s.add_user(north, "dao", "member");
  std::string pid = project(mali, "Pilot");

  std::string project(const Account& a, const std::string& name) {
    // A refusal with an object body has no id, so this gives an empty string instead of failing.
    // Nothing here checks the status.
    return s.post("/api/projects", {{"name", name}}, a.token).body.value("id", "");
  }
  // Creates through the API; an empty id when refused.
  std::string make(const Json& body, const std::string& project_id = "", const Account* a = nullptr) {
    // An empty project_id stands for pid and a null account for mali, so a test names only what
    // differs from the usual case.
    Reply r =
        s.post("/api/projects/" + (project_id.empty() ? pid : project_id) + "/entities", body, (a ? *a : mali).token);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
    // only compile in void functions. After a refusal the test runs on with an empty id.
    EXPECT_EQ(r.status, 200) << body.dump() << " -> " << r.text;
    return r.body.value("id", "");
  }
  // The parent key is left out altogether when no folder is given, so this sends no explicit null.
  std::string character(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
    Json body = {{"category", "characters"}, {"name", name}};
    if (parent) body["parent"] = *parent;
    return make(body);
  }
  std::string folder(const std::string& category, const std::string& name) {
    return make({{"category", category}, {"name", name}, {"group", true}});
  }

  // Reads with mali's token whatever project is asked for. A project of the other organisation
  // therefore comes back without lists, and indexing "entities" in that answer gives null.
  Json answer(const std::string& project_id = "") {
    return s.get("/api/projects/" + (project_id.empty() ? pid : project_id), mali.token).body;
  }
  // Gives JSON null when no element has the id, so a test can compare the result with nullptr to
  // show that something is gone. A null list has no elements and ends the same way.
  static Json find(const Json& list, const std::string& id) {
    for (const Json& x : list)
      if (x["id"] == id) return x;
    return nullptr;
  }
  Json entity(const std::string& id) { return find(answer()["entities"], id); }
  Json asset(const std::string& id) { return find(answer()["assets"], id); }
  Json render(const std::string& id) { return find(answer()["renders"], id); }
  // Ids of one category's entities in the project's list order.
  std::vector<std::string> order(const std::string& category) {
    std::vector<std::string> out;
    // Kept in a named variable on purpose: answer() returns a temporary, and looping straight over
    // its "entities" would leave the loop with a reference into a destroyed object.
    Json list = answer()["entities"];
    for (const Json& e : list)
      if (e["category"] == category) out.push_back(e["id"]);
    return out;
  }

  // Library items the generation areas will make, written directly.
  std::string picture(const std::optional<std::string>& eid, const std::string& cat = "characters",
                      const std::string& kind = "image", bool removed = false, const std::string& project_id = "") {
    // Goes past the API and its checks, so a test can set up states that a request would not
    // produce in one step, such as an image already in the Trash.
    auto conn = s.service().context().db.acquire();
    db::NewAsset a;
    a.project_id = project_id.empty() ? pid : project_id;
    a.cat = cat;
    // nullopt makes an item that belongs to no entity.
    a.eid = eid;
    a.name = "Picture";
    a.removed = removed;
    a.url = "/media/a.jpg";
    a.file = "/media/a.jpg";
    // The kind is what tells an image from a video here, as both are assets. The time comes from
    // the service's own clock, which tests can move, not from the system's.
    a.meta = {{"kind", kind}, {"created", iso_utc(s.service().clock().now_ms())}};
    return db::add_asset(*conn, a);
  }
  // A finished render filed under an entity. It is a row of another kind than picture() makes and
  // shows up under "renders", even when picture() is given the kind "video".
  std::string clip(const std::string& eid) {
    auto conn = s.service().context().db.acquire();
    db::NewRender r;
    r.project_id = pid;
    r.name = "Clip";
    r.eid = eid;
    r.status = "done";
    r.created = iso_utc(s.service().clock().now_ms());
    return db::add_render(*conn, r);
  }

  // Returns the whole reply without checking it, because the tests use it for refusals as much as
  // for successes.
  Reply patch(const std::string& id, const Json& body, const Account* a = nullptr) {
    return s.patch("/api/entities/" + id, body, (a ? *a : mali).token);
  }
};

// Appends whole pieces, so a letter of several bytes is never cut. With n = 201 and a three-byte
// Thai letter the result has 201 characters in 603 bytes.
std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The list follows the order of creation across categories: a folder, a character in it, a scene,
// a prop. The character is sent with blanks around its name and is stored without them.
TEST(Entities, CreatedEntitiesAndFoldersAppearInListOrder) {
  Library l;
  std::string leads = l.folder("characters", "Leads");
  std::string dara = l.character("  Dara  ", leads);
  std::string scene = l.make({{"category", "scenes"}, {"name", "Scene 1"}});
  // Names are limited in characters, not bytes: 200 Thai letters are 600 bytes.
  std::string thai = repeat("ก", 200);
  std::string long_name = l.make({{"category", "props"}, {"name", thai}});
  ASSERT_FALSE(long_name.empty());

  Json list = l.answer()["entities"];
  // Fatal, because the checks below index positions 0 to 3.
  ASSERT_EQ(list.size(), 4u);
  // Compares the whole object, so a field added to or dropped from the answer fails here as well.
  // An unset cover or parent is present as null, not left out.
  EXPECT_EQ(list[0], (Json{{"id", leads},
                           {"name", "Leads"},
                           {"category", "characters"},
                           {"cover", nullptr},
                           {"parent", nullptr},
                           {"group", true}}));
  EXPECT_EQ(list[1], (Json{{"id", dara},
                           {"name", "Dara"},
                           {"category", "characters"},
                           {"cover", nullptr},
                           {"parent", leads},
                           {"group", false}}));
  EXPECT_EQ(list[2]["id"], scene);
  EXPECT_EQ(list[3]["name"], thai);
  // A member creates as well as a manager.
  EXPECT_FALSE(l.make({{"category", "other"}, {"name", "Moodboard"}}, "", &l.niran).empty());
}

// Each case breaks one rule and must give the listed status with a non-empty error text. The
// general line is 400 for a bad value or an unsuitable folder the caller could otherwise see, and
// 404 for an id that is unknown or belongs to another organisation, so that the two cannot be told
// apart.
TEST(Entities, CreateRefusesBadInput) {
  Library l;
  std::string leads = l.folder("characters", "Leads");
  std::string places = l.folder("locations", "Places");
  std::string dara = l.character("Dara");
  // Two foreign projects with different answers: this one is in mali's own organisation, the next
  // belongs to dao's. A parent from the first is refused with 400, one from the second with 404.
  std::string elsewhere = l.project(l.mali, "Elsewhere");
  std::string their_project = l.project(l.dao, "Theirs");
  std::string their_folder =
      l.make({{"category", "characters"}, {"name", "F"}, {"group", true}}, their_project, &l.dao);
  // Counts three entities: Leads, Places and Dara. The folder made on the next line goes into
  // another project and does not change this count.
  size_t before = l.answer()["entities"].size();
  std::string other_folder = l.make({{"category", "characters"}, {"name", "Cast"}, {"group", true}}, elsewhere);

  struct Case {
    const char* what;
    Json body;
    int status;
    // Empty means the fixture's project. Only the last two cases set it, as there the project
    // itself is the reason for the refusal.
    std::string project = "";
  };
  // The 201-character name is one over the limit; the test above shows that 200 are accepted.
  std::vector<Case> cases = {
      {"no body", Json::object(), 400},
      {"unknown category", {{"category", "vehicles"}, {"name", "Car"}}, 400},
      {"category not text", {{"category", 3}, {"name", "Car"}}, 400},
      {"no name", {{"category", "characters"}}, 400},
      {"blank name", {{"category", "characters"}, {"name", "   "}}, 400},
      {"201 characters", {{"category", "characters"}, {"name", repeat("ก", 201)}}, 400},
      {"group not a flag", {{"category", "characters"}, {"name", "F"}, {"group", "yes"}}, 400},
      {"parent of another category", {{"category", "characters"}, {"name", "Joe"}, {"parent", places}}, 400},
      {"parent not a folder", {{"category", "characters"}, {"name", "Joe"}, {"parent", dara}}, 400},
      {"parent in another project", {{"category", "characters"}, {"name", "Joe"}, {"parent", other_folder}}, 400},
      {"folder inside a folder", {{"category", "characters"}, {"name", "F"}, {"group", true}, {"parent", leads}}, 400},
      {"parent of another organisation", {{"category", "characters"}, {"name", "Joe"}, {"parent", their_folder}}, 404},
      {"unknown parent", {{"category", "characters"}, {"name", "Joe"}, {"parent", "0123456789abcdef"}}, 404},
      {"project of another organisation", {{"category", "characters"}, {"name", "Joe"}}, 404, their_project},
      {"unknown project", {{"category", "characters"}, {"name", "Joe"}}, 404, "0123456789abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Posted directly instead of through make(), which expects status 200.
    Reply r = l.s.post("/api/projects/" + (c.project.empty() ? l.pid : c.project) + "/entities", c.body, l.mali.token);
    EXPECT_EQ(r.status, c.status) << r.text;
    // Checked before the error text is read, since get<std::string>() throws on anything that is
    // not a string.
    ASSERT_TRUE(r.body.is_object() && r.body["error"].is_string()) << r.text;
    EXPECT_FALSE(r.body["error"].get<std::string>().empty());
  }
  // No refused request may leave an entity behind, so the count is still three.
  EXPECT_EQ(l.answer()["entities"].size(), before);
  EXPECT_EQ(l.answer(their_project)["entities"], nullptr);  // not readable across organisations
}

// Asking again for a reserved name at the root of "other" answers 200 with the id of the existing
// entity instead of making a second one. This holds across accounts, under concurrent requests,
// and only in that category and at that level.
TEST(Entities, ASystemFolderIsMadeOnlyOnce) {
  Library l;
  std::string board = l.make({{"category", "other"}, {"name", "Storyboard"}});
  // The blanks show that the name is trimmed before it is compared, and niran's token shows that
  // the entity belongs to the project, not to whoever asked first.
  EXPECT_EQ(l.make({{"category", "other"}, {"name", " Storyboard "}}, "", &l.niran), board);
  // The reserved names mean nothing in other categories or inside a folder.
  EXPECT_NE(l.make({{"category", "characters"}, {"name", "Storyboard"}}), board);
  std::string assets_folder = l.folder("other", "Boards");
  // Same category and same name, but filed in a folder, so a new entity is made.
  EXPECT_NE(l.make({{"category", "other"}, {"name", "Storyboard"}, {"parent", assets_folder}}), board);

  // Several clients asking at once for folders that do not exist yet get one
  // folder each, and every client the same id.
  std::vector<std::string> got(12);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes only its own element of got, and the vector is never resized, so no lock is needed.
    threads.emplace_back([&, i] {
      // With 12 requests, i = 0, 3, 6 and 9 ask for Style and the other eight for Stage Blocking.
      // Both accounts take part in each group: for Style, niran sends 0 and 6 and mali sends 3 and
      // 9.
      const Account& who = i % 2 ? l.mali : l.niran;
      const char* name = i % 3 == 0 ? "Style" : "Stage Blocking";
      Reply r = l.s.post("/api/projects/" + l.pid + "/entities", {{"category", "other"}, {"name", name}}, who.token);
      got[i] = r.body.value("id", "");
    });
  }
  // All threads must be done before got is read.
  for (auto& t : threads) t.join();
  std::map<std::string, std::set<std::string>> ids_by_name;
  // Collects the distinct ids for each name; a second folder made in a race would show as a set of
  // two. A refusal among successes shows as well, because its empty id counts as one more.
  for (size_t i = 0; i < got.size(); ++i) ids_by_name[i % 3 == 0 ? "Style" : "Stage Blocking"].insert(got[i]);
  EXPECT_EQ(ids_by_name["Style"].size(), 1u);
  EXPECT_EQ(ids_by_name["Stage Blocking"].size(), 1u);
  // Counts in the stored list too, since equal replies alone would not reveal a surplus row. Only
  // root entities of "other" count, which leaves out the Storyboard in Boards and the one among
  // the characters. One of each name makes three.
  int count = 0;
  Json list = l.answer()["entities"];
  for (const Json& e : list)
    if (e["category"] == "other" && e["parent"].is_null() &&
        (e["name"] == "Style" || e["name"] == "Stage Blocking" || e["name"] == "Storyboard"))
      ++count;
  EXPECT_EQ(count, 3);
}

// A patch carries one change: no field, two fields or an unknown one are refused with 400, as are
// bad values. Names follow the same trimming and length rules as on creation.
TEST(Entities, UpdateTakesExactlyOneKnownField) {
  Library l;
  std::string dara = l.character("Dara");
  std::string their_project = l.project(l.dao, "Theirs");
  std::string theirs = l.make({{"category", "characters"}, {"name", "X"}}, their_project, &l.dao);

  struct Case {
    const char* what;
    Json body;
    int status;
  };
  std::vector<Case> cases = {
      {"no field", Json::object(), 400},
      {"two fields", {{"name", "Joe"}, {"move", "up"}}, 400},
      {"unknown field", {{"colour", "red"}}, 400},
      {"empty name", {{"name", " "}}, 400},
      {"null name", {{"name", nullptr}}, 400},
      {"name not text", {{"name", 7}}, 400},
      {"long name", {{"name", repeat("é", 201)}}, 400},
      {"bad direction", {{"move", "left"}}, 400},
      {"cover not text", {{"cover", 12}}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = l.patch(dara, c.body);
    EXPECT_EQ(r.status, c.status) << r.text;
    EXPECT_TRUE(r.body["error"].is_string()) << r.text;
  }
  // Read back after all the refusals. The case with two fields has a valid name in it, so this
  // also shows that such a request is not applied in part.
  EXPECT_EQ(l.entity(dara)["name"], "Dara");

  // Sent by a plain member. The outer blanks go, while quotes, angle brackets and the ampersand
  // come back exactly as sent, without escaping.
  Reply renamed = l.patch(dara, {{"name", "  Dara <the \"lead\"> & co  "}}, &l.niran);
  ASSERT_EQ(renamed.status, 200) << renamed.text;
  EXPECT_EQ(renamed.body["name"], "Dara <the \"lead\"> & co");
  EXPECT_EQ(l.entity(dara)["name"], "Dara <the \"lead\"> & co");

  // Another organisation's entity is unknown here, whatever the body.
  EXPECT_EQ(l.patch(theirs, {{"name", "Mine"}}).status, 404);
  // An empty body gets 400 on an entity of the caller's own organisation, so 404 here shows that
  // ownership is settled before the body is judged.
  EXPECT_EQ(l.patch(theirs, Json::object()).status, 404);
  EXPECT_EQ(l.s.del("/api/entities/" + theirs, l.mali.token).status, 404);
  // The same boundary from the other side: dao may not rename mali's entity.
  EXPECT_EQ(l.patch(dara, {{"name", "Theirs now"}}, &l.dao).status, 404);
}

// A cover must be an image that is filed under this entity and not in the Trash. Each asset below
// misses one of these conditions, so a refusal can be traced to it.
TEST(Entities, CoverIsOneOfTheEntitysOwnImages) {
  Library l;
  std::string dara = l.character("Dara");
  std::string wong = l.character("Wong");
  std::string mine = l.picture(dara);
  std::string wongs = l.picture(wong);
  // Filed under dara like the valid one, so only the Trash flag can cause the refusal. The next
  // asset differs from the valid one only in its kind.
  std::string trashed = l.picture(dara, "characters", "image", true);
  std::string clip = l.picture(dara, "characters", "video");
  std::string loose = l.picture(std::nullopt);
  std::string their_project = l.project(l.dao, "Theirs");
  std::string theirs = l.picture(std::nullopt, "characters", "image", false, their_project);

  struct Case {
    const char* what;
    std::string asset;
    int status;
  };
  std::vector<Case> cases = {
      {"another entity's image", wongs, 400},
      {"an image in the Trash", trashed, 400},
      {"a clip", clip, 400},
      {"an unfiled image", loose, 400},
      {"unknown", "0123456789abcdef", 404},
      {"another organisation's", theirs, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = l.patch(dara, {{"cover", c.asset}});
    EXPECT_EQ(r.status, c.status) << r.text;
    EXPECT_TRUE(r.body["error"].is_string());
  }
  // Still unset after six refusals; the valid image is tried only now, so a cover set by mistake
  // could not hide behind it.
  EXPECT_EQ(l.entity(dara)["cover"], nullptr);

  ASSERT_EQ(l.patch(dara, {{"cover", mine}}).status, 200);
  EXPECT_EQ(l.entity(dara)["cover"], mine);
  // An explicit null takes the cover off, where a null name is refused.
  ASSERT_EQ(l.patch(dara, {{"cover", nullptr}}).status, 200);
  EXPECT_EQ(l.entity(dara)["cover"], nullptr);
}

// The parent field files an entity, moves it straight from one folder to another, or with null
// takes it back to the root. The target must be a folder of the same category, and a folder itself
// cannot be filed.
TEST(Entities, FilingIntoAFolderOfTheSameCategory) {
  Library l;
  std::string leads = l.folder("characters", "Leads");
  std::string extras = l.folder("characters", "Extras");
  std::string places = l.folder("locations", "Places");
  std::string dara = l.character("Dara");
  std::string noi = l.character("Noi");

  ASSERT_EQ(l.patch(dara, {{"parent", leads}}).status, 200);
  EXPECT_EQ(l.entity(dara)["parent"], leads);
  ASSERT_EQ(l.patch(dara, {{"parent", extras}}).status, 200);
  EXPECT_EQ(l.entity(dara)["parent"], extras);

  EXPECT_EQ(l.patch(dara, {{"parent", places}}).status, 400);   // another category
  EXPECT_EQ(l.patch(dara, {{"parent", noi}}).status, 400);      // not a folder
  EXPECT_EQ(l.patch(leads, {{"parent", extras}}).status, 400);  // folders are not nested
  EXPECT_EQ(l.patch(dara, {{"parent", "0123456789abcdef"}}).status, 404);
  // None of the four refusals may disturb the filing made before them.
  EXPECT_EQ(l.entity(dara)["parent"], extras);

  ASSERT_EQ(l.patch(dara, {{"parent", nullptr}}).status, 200);
  EXPECT_EQ(l.entity(dara)["parent"], nullptr);
}

// A move swaps an entity with its nearest neighbour of the same category. The characters start as
// A, B, F, with a location created between A and B.
TEST(Entities, MoveSwapsWithinTheCategory) {
  Library l;
  std::string a = l.character("A");
  std::string place = l.make({{"category", "locations"}, {"name", "Market"}});
  std::string b = l.character("B");
  std::string folder = l.folder("characters", "F");

  // Up skips the location in between and swaps with the previous character.
  ASSERT_EQ(l.patch(b, {{"move", "up"}}).status, 200);
  // B has moved past A although the location stood directly in front of it in the list.
  EXPECT_EQ(l.order("characters"), (std::vector<std::string>{b, a, folder}));
  EXPECT_EQ(l.order("locations"), (std::vector<std::string>{place}));
  // A folder counts as a neighbour like any other entity, so A changes places with F.
  ASSERT_EQ(l.patch(a, {{"move", "down"}}).status, 200);
  EXPECT_EQ(l.order("characters"), (std::vector<std::string>{b, folder, a}));

  // A move with no neighbour on that side is an error, not a silent success.
  EXPECT_EQ(l.patch(b, {{"move", "up"}}).status, 400);      // already first
  EXPECT_EQ(l.patch(a, {{"move", "down"}}).status, 400);    // already last
  EXPECT_EQ(l.patch(place, {{"move", "up"}}).status, 400);  // alone in its category
  EXPECT_EQ(l.order("characters"), (std::vector<std::string>{b, folder, a}));
}

// Each step works on the order left by the one before, starting from Leads, Dara, Wong, Noi,
// Extras and then the location Market, with Dara filed in Leads. Changing one step means working
// out the later expected orders again.
TEST(Entities, BeforePlacesInFrontAndFilesIntoTheTargetsFolder) {
  Library l;
  std::string leads = l.folder("characters", "Leads");
  std::string dara = l.character("Dara", leads);
  std::string wong = l.character("Wong");
  std::string noi = l.character("Noi");
  std::string extras = l.folder("characters", "Extras");
  std::string place = l.make({{"category", "locations"}, {"name", "Market"}});

  // Onto an entity filed in a folder: in front of it, and into its folder.
  ASSERT_EQ(l.patch(noi, {{"before", dara}}).status, 200);
  EXPECT_EQ(l.order("characters"), (std::vector<std::string>{leads, noi, dara, wong, extras}));
  EXPECT_EQ(l.entity(noi)["parent"], leads);

  // Onto a loose entity or a folder: only the place changes.
  ASSERT_EQ(l.patch(wong, {{"before", leads}}).status, 200);
  EXPECT_EQ(l.order("characters"), (std::vector<std::string>{wong, leads, noi, dara, extras}));
  EXPECT_EQ(l.entity(wong)["parent"], nullptr);

  // A folder dropped among a folder's members changes place but is not filed.
  ASSERT_EQ(l.patch(extras, {{"before", noi}}).status, 200);
  EXPECT_EQ(l.order("characters"), (std::vector<std::string>{wong, leads, extras, noi, dara}));
  // Noi, the target, is filed in Leads. Taking over its folder would nest Extras in Leads, which
  // the filing rules refuse.
  EXPECT_EQ(l.entity(extras)["parent"], nullptr);

  // Null: to the end of the whole list.
  ASSERT_EQ(l.patch(wong, {{"before", nullptr}}).status, 200);
  Json all = l.answer()["entities"];
  // Checked on the full list, because order("characters") could not show whether Wong also went
  // past the location, which was last until now.
  EXPECT_EQ(all.back()["id"], wong);
  EXPECT_EQ(l.order("characters"), (std::vector<std::string>{leads, extras, noi, dara, wong}));

  // An entity cannot be placed before itself, nor before one of another category.
  EXPECT_EQ(l.patch(noi, {{"before", noi}}).status, 400);
  EXPECT_EQ(l.patch(noi, {{"before", place}}).status, 400);
  EXPECT_EQ(l.patch(noi, {{"before", "0123456789abcdef"}}).status, 404);
  std::string elsewhere = l.project(l.mali, "Elsewhere");
  std::string far = l.make({{"category", "characters"}, {"name", "Far"}}, elsewhere);
  // The target is in another project of the same organisation, so it gets 400 as unsuitable and
  // not 404 as unknown.
  EXPECT_EQ(l.patch(noi, {{"before", far}}).status, 400);
  EXPECT_EQ(l.order("characters"), (std::vector<std::string>{leads, extras, noi, dara, wong}));
}

// A folder only groups. Deleting it sets its members' parent to null and leaves their covers and
// images alone, unlike deleting a character, which sends its images to the Trash.
TEST(Entities, DeletingAFolderKeepsItsMembersAtTheRoot) {
  Library l;
  std::string leads = l.folder("characters", "Leads");
  // The elements of a braced list are evaluated from left to right, so the three are created in
  // the order written.
  std::vector<std::string> three = {l.character("Dara", leads), l.character("Wong", leads), l.character("Noi", leads)};
  std::string picture = l.picture(three[0]);
  ASSERT_EQ(l.patch(three[0], {{"cover", picture}}).status, 200);

  ASSERT_EQ(l.s.del("/api/entities/" + leads, l.niran.token).status, 200);
  EXPECT_EQ(l.entity(leads), nullptr);
  for (const auto& id : three) {
    Json e = l.entity(id);
    // Must come first: indexing a null JSON value gives null again, so the parent check would also
    // pass for an entity that had vanished.
    ASSERT_TRUE(e.is_object()) << id;
    EXPECT_EQ(e["parent"], nullptr);
  }
  EXPECT_EQ(l.entity(three[0])["cover"], picture);
  EXPECT_EQ(l.asset(picture)["removed"], false);
  EXPECT_EQ(l.asset(picture)["eid"], three[0]);
  // The folder is really gone, so deleting it a second time finds nothing.
  EXPECT_EQ(l.s.del("/api/entities/" + leads, l.niran.token).status, 404);
}

// Clips and stills outlive their scene: they lose the link to it but stay out of the Trash.
TEST(Entities, DeletingASceneKeepsItsClips) {
  Library l;
  std::string scene = l.make({{"category", "scenes"}, {"name", "Scene 1"}});
  std::string c1 = l.clip(scene), c2 = l.clip(scene);
  // An image this time, not a render. It stays in the library after the delete, where a
  // character's images would be trashed.
  std::string still = l.picture(scene, "stills");

  ASSERT_EQ(l.s.del("/api/entities/" + scene, l.mali.token).status, 200);
  for (const auto& id : {c1, c2}) {
    Json r = l.render(id);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["eid"], nullptr);
    EXPECT_EQ(r["removed"], false);
  }
  EXPECT_EQ(l.asset(still)["removed"], false);
  EXPECT_EQ(l.asset(still)["eid"], nullptr);
}

// Deleting a character moves its images to the Trash and clears every link to the character or to
// those images. The setup covers an own cover, a cover on another entity, a draft and a job.
TEST(Entities, DeletingAnEntityTrashesItsImagesAndClearsCoversOnThem) {
  Library l;
  std::string dara = l.character("Dara");
  std::string wong = l.character("Wong");
  std::string d1 = l.picture(dara), d2 = l.picture(dara);
  std::string w1 = l.picture(wong);
  ASSERT_EQ(l.patch(dara, {{"cover", d1}}).status, 200);
  ASSERT_EQ(l.patch(wong, {{"cover", w1}}).status, 200);
  {
    // Another entity locked on one of the images (left from before that image
    // was filed elsewhere): its cover must not point into the Trash.
    auto conn = l.s.service().context().db.acquire();
    // Written directly, since the API refuses an image of another entity as cover. It replaces w1
    // as Wong's cover.
    db::set_entity_cover(*conn, wong, d2);
  }
  std::string draft, job;
  {
    auto conn = l.s.service().context().db.acquire();
    // A draft and a job both pointing at Dara, so the delete has links of each kind to clear.
    draft = db::add_draft(
        *conn, {l.pid, "characters", dara, "Draft", "prompt", Json::array(), "mali", "", "", "", iso_utc(0)});
    db::NewJob j;
    j.project_id = l.pid;
    j.category = "characters";
    j.eid = dara;
    j.created = iso_utc(0);
    job = db::add_job(*conn, j);
  }

  ASSERT_EQ(l.s.del("/api/entities/" + dara, l.mali.token).status, 200);
  // Read once, so all checks below look at the same state.
  Json answer = l.answer();
  EXPECT_EQ(Library::find(answer["entities"], dara), nullptr);
  for (const auto& id : {d1, d2}) {
    Json a = Library::find(answer["assets"], id);
    ASSERT_TRUE(a.is_object()) << "nothing is destroyed";
    EXPECT_EQ(a["removed"], true);
    EXPECT_EQ(a["eid"], nullptr);
  }
  // The cover becomes empty; it does not fall back to w1, which Wong had before and which stays
  // untouched.
  EXPECT_EQ(Library::find(answer["entities"], wong)["cover"], nullptr);
  EXPECT_EQ(Library::find(answer["assets"], w1)["removed"], false);
  EXPECT_EQ(Library::find(answer["drafts"], draft)["eid"], nullptr);
  EXPECT_EQ(Library::find(answer["jobs"], job)["eid"], nullptr);
}

// Creating, renaming and deleting an entity each send one notice to the organisation. It names the
// project and says "entities" but not which entity, so a client has to read the list again.
TEST(Entities, EveryChangeReachesTheOrganisationsOtherClients) {
  Library l;
  std::string dara = l.character("Dara");
  // Opened after Dara was created, so that change is not among the notices counted below.
  Reader colleague(l.s, l.niran.token), outsider(l.s, l.dao.token);
  // Changes must wait until both streams are connected, or the first notices could be sent before
  // anyone listens.
  ASSERT_TRUE(colleague.wait_for(": connected"));
  ASSERT_TRUE(outsider.wait_for(": connected"));

  std::string wong = l.character("Wong");
  ASSERT_EQ(l.patch(dara, {{"name", "Dara Lee"}}).status, 200);
  ASSERT_EQ(l.s.del("/api/entities/" + wong, l.mali.token).status, 200);
  ASSERT_TRUE(eventually([&] { return colleague.notices().size() >= 3; }));
  for (const Json& n : colleague.notices())
    EXPECT_EQ(n, (Json{{"type", "project"}, {"projectId", l.pid}, {"what", "entities"}}));
  // A refused change sends nothing.
  EXPECT_EQ(l.patch(dara, Json::object()).status, 400);
  // A marker to prove an absence without sleeping. Creating a project sends a notice of its own;
  // once it arrives as the fourth, a notice from the refused patch before it would have made the
  // count five.
  l.s.post("/api/projects", {{"name", "Marker"}}, l.mali.token);
  ASSERT_TRUE(eventually([&] { return colleague.notices().size() >= 4; }));
  EXPECT_EQ(colleague.notices().size(), 4u);
  EXPECT_TRUE(outsider.notices().empty());
}

}  // namespace
}  // namespace orv::test
