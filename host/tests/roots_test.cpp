// Chosen folders: containment and persistence.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/roots.h"

namespace fs = std::filesystem;

TEST(RootSet, ContainsOnlyPathsBelowARoot) {
  fs::path dir = fs::temp_directory_path() / ("orv-roots-" + std::to_string(::getpid()));
  fs::create_directories(dir / "mirror" / "a");
  orv::RootSet roots;
  EXPECT_FALSE(roots.add("relative/path"));
  ASSERT_TRUE(roots.add(dir / "mirror"));
  auto canon = fs::canonical(dir / "mirror");
  EXPECT_TRUE(roots.rootOf(canon));
  EXPECT_TRUE(roots.rootOf(canon / "a" / "b.png"));
  EXPECT_FALSE(roots.rootOf(fs::canonical(dir)));
  EXPECT_FALSE(roots.rootOf(fs::path(canon.string() + "-other") / "x"));
  fs::remove_all(dir);
}

TEST(RootSet, RemembersRootsInItsFile) {
  fs::path dir = fs::temp_directory_path() / ("orv-roots-file-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    orv::RootSet roots(dir / "roots");
    roots.add(dir);
  }
  orv::RootSet again(dir / "roots");
  EXPECT_TRUE(again.rootOf(fs::canonical(dir) / "x"));
  fs::remove_all(dir);
}
