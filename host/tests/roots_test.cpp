// Chosen folders: containment, links, and the remembered list.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/roots.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(RootSet, IsInsideTable) {
  struct Case {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b", true},
      {"/a/b/c", "/a/b", true},
      {"/a/b/c", "/a/b/", true},  // a root with a trailing separator
      {"/a/b/", "/a/b", true},
      {"/a/b", "/a/b/", true},
      {"/a/b", "/a/b/c/", false},  // the root is longer than the path
      {"/a", "/a/b/", false},
      {"/a/bc", "/a/b", false},  // look-alike prefix
      {"/a/bc", "/a/b/", false},
      {"/a/b-other/x", "/a/b", false},
      {"/a/b/../c", "/a/b", false},  // ".." is never inside
      {"/a/b/..", "/a/b", false},
      {"/a/b/./c", "/a/b", false},
      {"/a/b/c", "/a/./b", false},
      {"a/b/c", "a/b", false},  // relative
      {"/x", "/", true},
      {"/", "/", true},
      {"//a/b", "/a/b", true},  // repeated separators name the same path
  };
  for (const auto& c : cases) EXPECT_EQ(orv::isInside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(RootSet, ContainsOnlyPathsBelowARootInCanonicalForm) {
  orv::test::TempDir tmp;
  fs::create_directories(tmp.path() / "mirror" / "a");
  fs::create_symlink(tmp.path() / "mirror", tmp.path() / "alias");
  orv::RootSet roots;
  EXPECT_FALSE(roots.add("relative/path"));
  ASSERT_TRUE(roots.add(tmp.path() / "alias"));  // a link to a folder: the folder is the root
  auto canon = tmp.path() / "mirror";
  EXPECT_TRUE(roots.rootOf(canon));
  EXPECT_TRUE(roots.rootOf(canon / "a" / "b.png"));
  EXPECT_FALSE(roots.rootOf(tmp.path()));
  EXPECT_FALSE(roots.rootOf(fs::path(canon.string() + "-other") / "x"));
  EXPECT_FALSE(roots.rootOf(canon / ".." / "x"));
}

// A folder name with a newline in it stays one folder after a restart.
TEST(RootSet, RemembersRootsAsOneEntryEachWhateverTheirNames) {
  orv::test::TempDir tmp;
  fs::path odd = tmp.path() / "two\n/etc\nlines";
  fs::create_directories(odd);
  {
    orv::RootSet roots(tmp.path() / "roots.json");
    roots.add(odd);
  }
  orv::RootSet again(tmp.path() / "roots.json");
  ASSERT_EQ(again.all().size(), 1u);
  EXPECT_EQ(again.all()[0], odd);
  EXPECT_FALSE(again.rootOf("/etc/passwd"));
}

TEST(RootSet, ReadsTheOldOneLineEachListOnceAndReplacesIt) {
  orv::test::TempDir tmp;
  fs::create_directories(tmp.path() / "a");
  orv::test::writeAll(tmp.path() / "roots", (tmp.path() / "a").string() + "\nnot absolute\n");
  {
    orv::RootSet roots(tmp.path() / "roots.json", tmp.path() / "roots");
    ASSERT_EQ(roots.all(), std::vector<fs::path>{tmp.path() / "a"});
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "roots"));
  orv::RootSet again(tmp.path() / "roots.json", tmp.path() / "roots");
  EXPECT_EQ(again.all(), std::vector<fs::path>{tmp.path() / "a"});
}
