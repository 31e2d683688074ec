// Folder and file commands: their results, the platform's error texts and
// the rule that every path lies inside a folder the user chose.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/beneath.h"
#include "commands/host_context.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::cmd;

namespace {

// Runs the folder and file commands by name and JSON arguments through a Registry, against a
// temporary tree with two sibling folders: "root", which is added to the chosen folders, and
// "outside", which is not. The tests set up files and links directly on disk, issue commands, and
// then look at the Outcome and, where a command could have changed something, at the disk as well.
// Two tests leave that path: one hands ready-made RootedPath values to the functions from
// beneath.h, the other builds a second registry whose set of chosen folders is empty.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path() / "root";
    outside = tmp.path() / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    roots.add(root);
    ctx.roots = &roots;
    registerCommands(reg, ctx);
  }
  Outcome call(const std::string& name, Json args) { return reg.call(name, args); }
  // Joins without tidying, so ".", ".." and trailing slashes reach the command as written:
  // in("../outside/secret") ends in "root/../outside/secret". The argument must be relative,
  // because an absolute one would replace root in the join.
  std::string in(const std::string& rel) const { return (root / rel).string(); }

  test::TempDir tmp;
  fs::path root, outside;
  // Declared before ctx and reg so that it is destroyed after them; ctx holds only a pointer to
  // it.
  RootSet roots;
  HostContext ctx;
  Registry reg;
};

TEST_F(FileCommands, EnsureDirCreatesParentsAndAcceptsAnExistingFolder) {
  // The umask belongs to the whole process, so it is fixed for this one call and put back before
  // the first assertion that could leave the test early. The mode then comes out the same whatever
  // mask the test run started with: 0777 & ~022 = 0755.
  mode_t old = ::umask(022);
  Outcome made = call("ensure_dir", {{"path", in("a/b/c")}});
  ::umask(old);
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_TRUE(made.value.is_null());
  struct stat st {};
  // Looks at the intermediate folder, not the last one, so the mode is checked for a parent that
  // was created along the way.
  ASSERT_EQ(::stat(in("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // 0777 before the umask
  EXPECT_TRUE(call("ensure_dir", {{"path", in("a/b/c")}}).ok);
  // A trailing slash names the same folder, and on the next line the root itself leaves nothing to
  // create; both count as success.
  EXPECT_TRUE(call("ensure_dir", {{"path", in("a/b/c/")}}).ok);
  EXPECT_TRUE(call("ensure_dir", {{"path", root.string()}}).ok);
}

TEST_F(FileCommands, EnsureDirBelowAFileFailsWithThePlatformsText) {
  test::writeAll(root / "file", "x");
  Outcome below = call("ensure_dir", {{"path", in("file/sub")}});
  ASSERT_FALSE(below.ok);
  EXPECT_EQ(below.error, "Not a directory");
  // Here the file is the last part of the path. A plain mkdir would report "File exists", but the
  // command gives the same text as for a file in the middle of the path.
  Outcome onFile = call("ensure_dir", {{"path", in("file")}});
  ASSERT_FALSE(onFile.ok);
  EXPECT_EQ(onFile.error, "Not a directory");
}

TEST_F(FileCommands, PathExistsFollowsLinks) {
  test::writeAll(root / "f", "x");
  fs::create_symlink(root / "f", root / "good-link");
  // The target "gone" is never created, so following this link finds nothing and the answer is
  // false, not an error.
  fs::create_symlink(root / "gone", root / "broken-link");
  EXPECT_EQ(call("path_exists", {{"path", in("f")}}).value, true);
  EXPECT_EQ(call("path_exists", {{"path", in("good-link")}}).value, true);
  EXPECT_EQ(call("path_exists", {{"path", in("broken-link")}}).value, false);
  EXPECT_EQ(call("path_exists", {{"path", in("nothing")}}).value, false);
  // Looking below a plain file fails with ENOTDIR instead of ENOENT; the command treats both as
  // "does not exist".
  EXPECT_EQ(call("path_exists", {{"path", in("f/below-a-file")}}).value, false);

  Outcome empty = call("paths_exist", {{"paths", Json::array()}});
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value, Json::array());
  // Answers come back by position, one for each path asked: "f" is listed twice and gets two
  // answers.
  Outcome list = call("paths_exist", {{"paths", {in("nothing"), in("f"), in("broken-link"), in("f")}}});
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.value, Json({false, true, false, true}));
}

TEST_F(FileCommands, RenameReplacesWithinARoot) {
  fs::create_directories(root / "sub");
  test::writeAll(root / "a", "new");
  test::writeAll(root / "sub" / "b", "old");
  // The target is in another folder of the same root and already has content, so this covers both
  // the move and the replacement.
  Outcome o = call("rename_path", {{"from", in("a")}, {"to", in("sub/b")}});
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_FALSE(fs::exists(root / "a"));
  EXPECT_EQ(test::readAll(root / "sub" / "b"), "new");

  Outcome missing = call("rename_path", {{"from", in("nope")}, {"to", in("x")}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "No such file or directory");
}

TEST_F(FileCommands, RefusesPathsOutsideTheChosenFolders) {
  fs::path second = tmp.path() / "second";
  fs::create_directories(second);
  // This folder is chosen as well, so the rename from "root" to "second" has two permitted ends
  // and is refused only because they lie in different roots.
  roots.add(second);
  test::writeAll(root / "f", "x");
  test::writeAll(outside / "secret", "s");
  fs::create_symlink(outside, root / "link-out");

  const std::string escape = in("../outside/secret");
  const std::string viaLink = in("link-out/secret");
  // In the paths_exist row, in("f") alone would be answered; the one path outside makes the whole
  // call fail instead of giving a partial list.
  struct Case {
    const char* name;
    Json args;
  } cases[] = {
      {"path_exists", {{"path", escape}}},
      {"path_exists", {{"path", viaLink}}},
      {"path_exists", {{"path", "root/f"}}},
      {"path_exists", {{"path", ""}}},
      {"paths_exist", {{"paths", {in("f"), escape}}}},
      {"ensure_dir", {{"path", in("../outside/made")}}},
      {"ensure_dir", {{"path", in("link-out/made")}}},
      {"ensure_dir", {{"path", "/"}}},
      {"rename_path", {{"from", in("f")}, {"to", (outside / "f").string()}}},
      {"rename_path", {{"from", (outside / "secret").string()}, {"to", in("stolen")}}},
      {"rename_path", {{"from", in("f")}, {"to", viaLink}}},
      {"rename_path", {{"from", in("f")}, {"to", (second / "f").string()}}},  // chosen, but another root
      {"rename_path", {{"from", in("f")}, {"to", in("..")}}},
  };
  for (const auto& c : cases) {
    Outcome o = call(c.name, c.args);
    EXPECT_FALSE(o.ok) << c.name << " " << c.args;
    EXPECT_FALSE(o.error.empty());
  }
  EXPECT_FALSE(fs::exists(outside / "made"));
  EXPECT_TRUE(fs::exists(root / "f"));
  // A refusal that came after the work was done would still pass the loop above, so the disk is
  // checked too. Had the rename of "f" onto viaLink gone through, this file would now read "x".
  EXPECT_EQ(test::readAll(outside / "secret"), "s");
  EXPECT_FALSE(fs::exists(outside / "f"));
  EXPECT_FALSE(fs::exists(second / "f"));
}

// Links inside the root that stay inside work; every way out through a
// link, a "." or a ".." (also after a part that does not exist) is refused.
TEST_F(FileCommands, LinksAndDotPartsTable) {
  fs::create_directories(root / "inner");
  test::writeAll(root / "inner" / "f", "x");
  test::writeAll(outside / "secret", "s");
  fs::create_symlink(root / "inner", root / "link-in");
  // A relative link is resolved from the folder that holds it: "inner" leads to root/inner, while
  // "../outside" below leads to the sibling of root.
  fs::create_symlink("inner", root / "rel-in");
  fs::create_symlink(outside, root / "link-out");
  fs::create_symlink("../outside", root / "rel-out");
  struct Case {
    std::string path;
    Json exists;  // path_exists's answer; null: refused
  } cases[] = {
      {in("inner/f"), true},
      {in("link-in/f"), true},
      {in("rel-in/f"), true},
      {in("rel-in/none"), false},
      {in("link-out/secret"), nullptr},
      {in("rel-out/secret"), nullptr},
      {in("x/../link-out/secret"), nullptr},  // "x" does not exist
      {in("inner/../link-out/secret"), nullptr},
      {in("inner/../inner/f"), nullptr},  // stays inside, still refused
      {in("./inner/f"), nullptr},
      {in("inner/."), nullptr},
  };
  for (const auto& c : cases) {
    Outcome o = call("path_exists", {{"path", c.path}});
    // A refusal is a failed Outcome, whereas a permitted path with nothing there is a successful
    // one holding false; the two must not be mixed up.
    if (c.exists.is_null()) {
      EXPECT_FALSE(o.ok) << c.path;
    } else {
      ASSERT_TRUE(o.ok) << c.path << ": " << o.error;
      EXPECT_EQ(o.value, c.exists) << c.path;
    }
  }
  // Shortening the text first would turn "x/../link-out/made" into "link-out/made", which leaves
  // through the link. The missing "x" must therefore not hide the way out.
  for (const char* made : {"x/../link-out/made", "x/../rel-out/made", "link-in/../link-out/made"}) {
    EXPECT_FALSE(call("ensure_dir", {{"path", in(made)}}).ok) << made;
  }
  test::writeAll(root / "f", "x");
  EXPECT_FALSE(call("rename_path", {{"from", in("f")}, {"to", in("x/../link-out/stolen")}}).ok);
  EXPECT_FALSE(call("rename_path", {{"from", in("x/../link-out/secret")}, {"to", in("got")}}).ok);
  // The counterpart to the refusals: a link that stays inside may be used for creating, and the
  // folder appears at the link's target.
  EXPECT_TRUE(call("ensure_dir", {{"path", in("link-in/made")}}).ok);
  EXPECT_TRUE(fs::is_directory(root / "inner" / "made"));
  // Comparing the full listing catches anything created or moved here by the calls above, under
  // whatever name.
  EXPECT_EQ(test::entries(outside), std::set<std::string>{"secret"});
  EXPECT_TRUE(fs::exists(root / "f"));
}

// A link put in place after the check (here: handed over as already
// checked) still cannot take the work outside the root.
TEST_F(FileCommands, WorkStaysBelowTheRootWhenALinkAppearsAfterTheCheck) {
  fs::create_symlink(outside, root / "swapped");
  // Built by hand from the resolved root and a relative rest, so no earlier check has seen that
  // "swapped" is a link. The functions below have to notice it themselves while walking the path.
  RootedPath checked{fs::canonical(root), "swapped/made"};
  EXPECT_FALSE(makeDirsBeneath(checked).ok);
  EXPECT_FALSE(fs::exists(outside / "made"));
  test::writeAll(outside / "secret", "s");
  RootedPath file{fs::canonical(root), "swapped/secret"};
  // The query reports the path as absent, although the secret file is really there behind the
  // link; opening the parent for work fails outright.
  auto there = existsBeneath(file);
  ASSERT_TRUE(there.ok);
  EXPECT_FALSE(there.value);
  EXPECT_FALSE(openParentBeneath(file).ok);
}

TEST_F(FileCommands, NothingIsAllowedBeforeAFolderIsChosen) {
  RootSet none;
  HostContext bare;
  bare.roots = &none;
  Registry r;
  registerCommands(r, bare);
  // "f" does not exist either, but the answer is the refusal and not false: without a chosen
  // folder the command says nothing about the disk.
  Outcome o = r.call("path_exists", {{"path", in("f")}});
  ASSERT_FALSE(o.ok);
  EXPECT_NE(o.error.find("not inside a folder chosen in the app"), std::string::npos) << o.error;
}

}  // namespace
