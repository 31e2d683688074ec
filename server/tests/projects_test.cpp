// Projects and project folders: shared by the whole organisation, invisible
// to every other.
#include <gtest/gtest.h>

#include "db/ledger.hpp"
#include "harness.hpp"

namespace orv::test {
namespace {

// Members are set up in the order written: the server first, then the organisation, then the
// people who join it. The owner stays in a separate organisation, so the tests can use that
// account as an outsider to Lumen.
struct Org {
  TestServer s;
  Account owner = s.register_owner();
  std::string lumen = s.add_org("Lumen");
  Account mali = s.add_user(lumen, "mali", "manager");
  Account niran = s.add_user(lumen, "niran", "member");
};

TEST(Projects, CreatedByOneSeenByAllNewestFirst) {
  Org o;
  auto& s = o.s;
  // The blanks around the name are sent on purpose; the list below must show it trimmed.
  Reply a = s.post("/api/projects", {{"name", "  Night Shift Pilot  "}, {"kind", "film"}}, o.mali.token);
  ASSERT_EQ(a.status, 200) << a.text;
  // Moves the clock on so that the first project is clearly older. Nothing is advanced between the
  // next two, which may share a time, and the later one must still be listed first.
  s.service().clock().advance(std::chrono::milliseconds(5));
  Reply b = s.post("/api/projects", {{"name", "Temple Tiles"}, {"kind", "game"}}, o.niran.token);
  Reply c = s.post("/api/projects", {{"name", "Defaults"}}, o.niran.token);
  ASSERT_EQ(b.status, 200);
  // A project sent without a kind becomes a film.
  EXPECT_EQ(c.body["kind"], "film");

  Reply list = s.get("/api/projects", o.mali.token);
  ASSERT_EQ(list.status, 200);
  // Asserted before the indexing below, which needs all three entries to be there.
  ASSERT_EQ(list.body.size(), 3u);
  EXPECT_EQ(list.body[0]["id"], c.body["id"]);
  EXPECT_EQ(list.body[1]["id"], b.body["id"]);
  const Json& p = list.body[2];
  EXPECT_EQ(p["id"], a.body["id"]);
  EXPECT_EQ(p["name"], "Night Shift Pilot");
  EXPECT_EQ(p["kind"], "film");
  EXPECT_EQ(p["folderId"], nullptr);
  EXPECT_EQ(p["thumb"], "");
  EXPECT_EQ(p["assets"], 0);
  EXPECT_EQ(p["renders"], 0);
  EXPECT_EQ(p["spendTHB"], 0.0);
  // The length pins the format down to milliseconds: 10 for the date, 1 for T, 12 for the time and
  // 1 for Z make 24.
  EXPECT_EQ(p["created"].get<std::string>().size(), 24u);  // 2026-09-09T11:48:00.000Z
  EXPECT_EQ(p["id"].get<std::string>().find(':'), std::string::npos);

  // The platform owner's own organisation sees none of them.
  EXPECT_EQ(s.get("/api/projects", o.owner.token).body, Json::array());
}

TEST(Projects, SpendComesFromTheLedger) {
  Org o;
  auto& s = o.s;
  std::string pid = s.post("/api/projects", {{"name", "P"}}, o.mali.token).body["id"];
  {
    // The inner block gives the connection back before the request further down is made.
    auto conn = s.service().context().db.acquire();
    // Amounts are in satang, a hundredth of a baht. The charge of 15171 and its refund cancel out,
    // leaving 656 + 28 = 684, which the project list must show as 6.84 baht.
    for (int64_t cost : {656, 15171, -15171, 28}) {
      db::LedgerEntry e;
      e.org_id = o.lumen;
      e.user_id = o.niran.user_id;
      e.project_id = pid;
      e.provider = "seedance";
      e.category = "video";
      e.action = "x";
      e.cost_satang = cost;
      e.ts_ms = s.service().clock().now_ms();
      db::add_ledger_entry(*conn, e);
    }
  }
  EXPECT_DOUBLE_EQ(s.get("/api/projects", o.niran.token).body[0]["spendTHB"].get<double>(), 6.84);
}

TEST(Projects, FullRecordWithEmptyLibrary) {
  Org o;
  auto& s = o.s;
  std::string pid = s.post("/api/projects", {{"name", "P"}, {"kind", "game"}}, o.mali.token).body["id"];
  Reply r = s.get("/api/projects/" + pid, o.niran.token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["id"], pid);
  EXPECT_EQ(r.body["name"], "P");
  EXPECT_EQ(r.body["kind"], "game");
  EXPECT_EQ(r.body["folderId"], nullptr);
  // Each list must be there as an empty array; a null in its place fails the comparison.
  for (const char* list : {"entities", "assets", "jobs", "renders", "drafts"})
    EXPECT_EQ(r.body[list], Json::array()) << list;
}

TEST(Projects, RenameAndMoveBetweenFolders) {
  Org o;
  auto& s = o.s;
  std::string pid = s.post("/api/projects", {{"name", "P"}}, o.mali.token).body["id"];
  std::string fid = s.post("/api/project-folders", {{"name", "Client work"}}, o.niran.token).body["id"];

  // Another person than the creator renames the project, and a plain member at that: projects
  // belong to the organisation and not to whoever made them.
  Reply r = s.patch("/api/projects/" + pid, {{"name", "Renamed"}}, o.niran.token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["name"], "Renamed");
  EXPECT_EQ(s.patch("/api/projects/" + pid, {{"name", ""}}, o.niran.token).status, 400);
  // Null is not a way to clear a name, unlike folderId below, where null is valid and takes the
  // project out of its folder.
  EXPECT_EQ(s.patch("/api/projects/" + pid, {{"name", nullptr}}, o.niran.token).status, 400);

  EXPECT_EQ(s.patch("/api/projects/" + pid, {{"folderId", fid}}, o.niran.token).body["folderId"], fid);
  EXPECT_EQ(s.get("/api/projects", o.mali.token).body[0]["folderId"], fid);
  EXPECT_EQ(s.patch("/api/projects/" + pid, {{"folderId", nullptr}}, o.niran.token).body["folderId"], nullptr);
  // The name has survived two refused renames and two moves, so a patch changes just the fields it
  // carries.
  EXPECT_EQ(s.get("/api/projects", o.mali.token).body[0]["name"], "Renamed");
}

TEST(Folders, CreateRenameDeleteReturnsProjectsToTheTop) {
  Org o;
  auto& s = o.s;
  Reply a = s.post("/api/project-folders", {{"name", "Client work"}}, o.mali.token);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["name"], "Client work");
  std::string fid = a.body["id"];
  std::string second = s.post("/api/project-folders", {{"name", "Archive"}}, o.mali.token).body["id"];
  // A name of blanks alone counts as empty.
  EXPECT_EQ(s.post("/api/project-folders", {{"name", " "}}, o.mali.token).status, 400);

  Reply list = s.get("/api/project-folders", o.niran.token);
  // Folders come oldest first, the reverse of projects, and not by name, which would put Archive
  // on top. Comparing the whole array also means that a folder carries no fields besides id and
  // name.
  EXPECT_EQ(list.body, (Json{{{"id", fid}, {"name", "Client work"}}, {{"id", second}, {"name", "Archive"}}}));

  EXPECT_EQ(s.patch("/api/project-folders/" + fid, {{"name", "Clients"}}, o.niran.token).status, 200);
  EXPECT_EQ(s.patch("/api/project-folders/" + fid, {{"name", ""}}, o.niran.token).status, 400);
  // The renamed folder keeps its place at the top, and the refused empty name has left no trace.
  EXPECT_EQ(s.get("/api/project-folders", o.niran.token).body[0]["name"], "Clients");

  std::string p1 = s.post("/api/projects", {{"name", "One"}}, o.mali.token).body["id"];
  std::string p2 = s.post("/api/projects", {{"name", "Two"}}, o.mali.token).body["id"];
  // One project goes into each folder, so the deletion can be seen to release the first and leave
  // the second alone.
  s.patch("/api/projects/" + p1, {{"folderId", fid}}, o.mali.token);
  s.patch("/api/projects/" + p2, {{"folderId", second}}, o.mali.token);

  EXPECT_EQ(s.del("/api/project-folders/" + fid, o.niran.token).status, 200);
  // Deleting the same folder again is a 404, not a quiet success.
  EXPECT_EQ(s.del("/api/project-folders/" + fid, o.niran.token).status, 404);
  Reply projects = s.get("/api/projects", o.mali.token);
  ASSERT_EQ(projects.body.size(), 2u);  // the projects themselves stay
  // The project from the deleted folder falls back to null, while the other keeps its folder.
  for (const auto& p : projects.body) EXPECT_EQ(p["folderId"], p["id"] == p1 ? Json(nullptr) : Json(second));
  EXPECT_EQ(s.get("/api/project-folders", o.niran.token).body.size(), 1u);
}

// Records of another organisation answer exactly like records that do not
// exist, for reads and writes.
TEST(Projects, AnotherOrganisationsRecordsAnswer404) {
  Org o;
  auto& s = o.s;
  std::string other = s.add_org("Other");
  // The stranger is a manager at home, so the refusals below come from the organisation and not
  // from too low a role.
  Account stranger = s.add_user(other, "stranger", "manager");
  std::string pid = s.post("/api/projects", {{"name", "Secret"}}, o.mali.token).body["id"];
  std::string fid = s.post("/api/project-folders", {{"name", "Mine"}}, o.mali.token).body["id"];
  std::string their_folder = s.post("/api/project-folders", {{"name", "Theirs"}}, stranger.token).body["id"];
  std::string their_project = s.post("/api/projects", {{"name", "Theirs"}}, stranger.token).body["id"];

  EXPECT_EQ(s.get("/api/projects/" + pid, stranger.token).status, 404);
  EXPECT_EQ(s.patch("/api/projects/" + pid, {{"name", "x"}}, stranger.token).status, 404);
  EXPECT_EQ(s.patch("/api/project-folders/" + fid, {{"name", "x"}}, stranger.token).status, 404);
  EXPECT_EQ(s.del("/api/project-folders/" + fid, stranger.token).status, 404);
  // Nor can a project be moved into another organisation's folder.
  EXPECT_EQ(s.patch("/api/projects/" + pid, {{"folderId", their_folder}}, o.mali.token).status, 404);
  // The same move seen from the other side: here the caller owns the project but not the folder.
  // Both ids have to belong to the caller's organisation, or the move is refused.
  EXPECT_EQ(s.patch("/api/projects/" + their_project, {{"folderId", fid}}, stranger.token).status, 404);

  // A 404 alone would not prove that nothing was written, so the records are read back and must
  // still hold their first values.
  Reply mine = s.get("/api/projects/" + pid, o.mali.token);
  EXPECT_EQ(mine.body["name"], "Secret");
  EXPECT_EQ(mine.body["folderId"], nullptr);
  EXPECT_EQ(s.get("/api/project-folders", o.mali.token).body[0]["name"], "Mine");
}

}  // namespace
}  // namespace orv::test
