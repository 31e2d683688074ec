// The local-file listener: only files below a chosen folder, only under the
// launch's secret, and a port no other process can share.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/local_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Starts a LocalFiles listener with one chosen folder, "lib", and requests paths from it over
// HTTP, comparing status codes. A request path is a slash, the launch's secret and then the file's
// absolute path, which brings its own leading slash. The second test takes only the port from the
// listener's origin and tries to bind another socket to it.
class LocalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp.path() / "lib");
    orv::test::writeAll(tmp.path() / "lib" / "clip.txt", "0123456789");
    orv::test::writeAll(tmp.path() / "private.txt", "no");
    roots.add(tmp.path() / "lib");
    ASSERT_TRUE(files.start());
  }
  int status(const std::string& path) {
    httplib::Client c(files.origin());
    auto res = c.Get(path);
    return res ? res->status : -1;
  }
  // The prefix is the origin, a slash and the secret; the + 1 skips that slash.
  std::string secret() const { return files.prefix().substr(files.origin().size() + 1); }

  orv::test::TempDir tmp;
  orv::RootSet roots;
  // Built while roots is still empty; SetUp adds the folder later, and the listener must see it
  // for the 200 case. Being last, it is destroyed before the roots and files it serves.
  orv::LocalFiles files{roots, "orvane://app"};
};

TEST_F(LocalFilesTest, ServesChosenFilesUnderTheSecretOnly) {
  std::string inLib = (tmp.path() / "lib" / "clip.txt").string();
  std::string wrong = secret();
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';  // same length, one character off
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {"/" + secret() + inLib, 200},
      {"/" + wrong + inLib, 404},
      {"/" + secret().substr(1) + inLib, 404},
      {"/" + secret() + (tmp.path() / "private.txt").string(), 404},
      {"/" + secret() + (tmp.path() / "lib" / ".." / "private.txt").string(), 404},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.path), c.status) << c.path;
}

TEST_F(LocalFilesTest, NoOtherSocketCanShareItsPort) {
  int port = std::stoi(files.origin().substr(files.origin().rfind(':') + 1));
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  // Linux lets sockets share a port through SO_REUSEPORT only if each of them set it. With both
  // options on here, the bind can fail only because the listener does not take part.
  int yes = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int bound = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(s);
  EXPECT_NE(bound, 0);
}

}  // namespace
