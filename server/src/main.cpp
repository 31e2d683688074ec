// orvane-server: the stand-in API service the desktop app talks to.
//   orvane-server [--host 127.0.0.1] [--allow-host NAME] [--port 8787] [--data DIR] [--demo]
//                 [--fx-rate 33.025] [--latest 0.0.169] [--min-build N]
//                 [--time-scale 1] [--clip-format mp4|webm] [--seed-large N:M]
//                 [--public-origin URL] [--payment-mode checkout|instant]
//                 [--rehearse-faults] [--fault-rate X]
//   orvane-server publish-update --data DIR --target T --arch A --version V --file BUNDLE
//                 --signature SIG (--public-key KEY | --key-id ID) [--notes TEXT]
// Prints "orvane-server listening on http://<host>:<port>" once it accepts
// connections; SIGINT or SIGTERM stop it cleanly.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "app/service.hpp"
#include "updates/builds.hpp"
#include "util/clock.hpp"

namespace {

// Apart from ORV_VERSION, which is pasted in at compile time, the defaults quoted here are plain
// text and are not read from the Config, so a changed default must be changed here too.
const char* kUsage =
    "usage: orvane-server [--host ADDR] [--allow-host NAME] [--port N] [--data DIR] [--demo]\n"
    "                     [--fx-rate THB_PER_USD] [--latest VERSION] [--min-build N]\n"
    "                     [--time-scale X] [--clip-format mp4|webm] [--seed-large N:M]\n"
    "                     [--public-origin URL] [--payment-mode checkout|instant]\n"
    "                     [--rehearse-faults] [--fault-rate X]\n"
    "  --host       address to listen on (default 127.0.0.1)\n"
    "  --allow-host a host name requests may be addressed to besides the loopback\n"
    "               names (or the --host address); may be repeated\n"
    "  --port       port to listen on; 0 picks a free one (default 8787)\n"
    "  --data       folder for the database and media files, created when missing\n"
    "               (default ./orvane-data)\n"
    "  --demo       seed a demo platform when the database has no account yet;\n"
    "               the generated passwords are printed once\n"
    "  --fx-rate    the fixed exchange rate answered (default 33.025)\n"
    "  --latest     the interface version /api/appver offers (default " ORV_VERSION
    ")\n"
    "  --min-build  the lowest interface build /api/me admits (stored)\n"
    "  --time-scale rehearsal delays: 1 realistic (default), 0 as fast as the work allows\n"
    "  --clip-format  clips as mp4 (H.264 + AAC, default) or webm (VP9 + Opus)\n"
    "  --seed-large add a project with N pictures and M done clips (benchmarks, tests)\n"
    "  --public-origin  the origin that invite, reset, checkout and update bundle links\n"
    "               start with (default the listening origin, or for update bundles the\n"
    "               one the caller reached)\n"
    "  --payment-mode   checkout: purchases are paid on the stand-in checkout page\n"
    "               (default); instant: the first confirmation settles them\n"
    "  --rehearse-faults  turn on the generation fault words (see docs/SERVER.md)\n"
    "  --fault-rate share of generation runs (0 to 1) that fail after starting;\n"
    "               needs --rehearse-faults\n"
    "\n"
    "usage: orvane-server publish-update --data DIR --target T --arch A --version V --file BUNDLE\n"
    "                     --signature SIG (--public-key KEY | --key-id ID) [--notes TEXT]\n"
    "  publishes a signed build of the desktop app; with --public-key the signature is\n"
    "  verified first and the key's id recorded\n";

// Exits with status 2, so a caller can tell a bad command line from a failure while running, which
// ends with 1. Because it never returns, callers carry on below it as if their check had passed.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "orvane-server: %s (see --help)\n", message.c_str());
  std::exit(2);
}

// Reads all of the text as a decimal number from lo to hi, both ends included. An overflow, a
// value out of range and trailing characters such as the "x" in "80x" all end in the same usage
// error.
long long to_integer(const std::string& flag, const std::string& text, long long lo, long long hi) {
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
  // make a good number look bad.
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) usage_error(flag + " needs a whole number");
  return v;
}

// Walks the arguments once, from left to right. A repeated option overwrites its earlier value,
// except --allow-host, which adds to a list.
orv::Config parse(int argc, char** argv) {
  orv::Config cfg;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Steps the loop's own index onto the value, so the next round starts at the following flag.
    // Whatever comes next is taken as the value, even if it begins with "--".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(flag + " needs a value");
      return argv[++i];
    };
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (flag == "--host") {
      cfg.host = value();
    } else if (flag == "--allow-host") {
      cfg.host_names.push_back(value());
    } else if (flag == "--port") {
      cfg.port = static_cast<int>(to_integer(flag, value(), 0, 65535));
    } else if (flag == "--data") {
      cfg.data_dir = value();
    } else if (flag == "--demo") {
      cfg.demo = true;
    } else if (flag == "--fx-rate") {
      std::string text = value();
      char* end = nullptr;
      double rate = std::strtod(text.c_str(), &end);
      // The range is written as a negated test because NaN, which strtod accepts as text, fails
      // every comparison and so is refused here. Infinity fails the upper bound.
      if (text.empty() || *end != '\0' || !(rate > 0 && rate < 1e6)) usage_error("--fx-rate needs a positive number");
      cfg.fx_rate = rate;
    } else if (flag == "--latest") {
      cfg.latest = value();
    } else if (flag == "--min-build") {
      cfg.min_build = to_integer(flag, value(), 0, 99999999999LL);
    } else if (flag == "--time-scale") {
      std::string text = value();
      char* end = nullptr;
      double scale = std::strtod(text.c_str(), &end);
      // Zero is allowed here, unlike for the exchange rate, since it asks for no rehearsal delay.
      // NaN is refused by the negated test.
      if (text.empty() || *end != '\0' || !(scale >= 0 && scale <= 100))
        usage_error("--time-scale needs a number from 0 to 100");
      cfg.time_scale = scale;
    } else if (flag == "--clip-format") {
      cfg.clip_format = value();
      if (cfg.clip_format != "mp4" && cfg.clip_format != "webm") usage_error("--clip-format is mp4 or webm");
    } else if (flag == "--seed-large") {
      std::string text = value();
      // Splits at the first colon: "500:20" gives 500 pictures and 20 clips. "500:" leaves an
      // empty second half and "1:2:3" leaves "2:3", and to_integer refuses both.
      size_t colon = text.find(':');
      if (colon == std::string::npos) usage_error("--seed-large needs N:M");
      cfg.large_assets = static_cast<int>(to_integer(flag, text.substr(0, colon), 0, 200000));
      cfg.large_clips = static_cast<int>(to_integer(flag, text.substr(colon + 1), 0, 20000));
    } else if (flag == "--public-origin") {
      cfg.public_origin = value();
      while (!cfg.public_origin.empty() && cfg.public_origin.back() == '/') cfg.public_origin.pop_back();
      if (cfg.public_origin.rfind("http://", 0) != 0 && cfg.public_origin.rfind("https://", 0) != 0)
        usage_error("--public-origin needs an http:// or https:// origin");
    } else if (flag == "--payment-mode") {
      cfg.payment_mode = value();
      if (cfg.payment_mode != "checkout" && cfg.payment_mode != "instant")
        usage_error("--payment-mode is checkout or instant");
    } else if (flag == "--rehearse-faults") {
      cfg.rehearse_faults = true;
    } else if (flag == "--fault-rate") {
      std::string text = value();
      char* end = nullptr;
      double rate = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(rate >= 0 && rate <= 1))
        usage_error("--fault-rate needs a number from 0 to 1");
      cfg.fault_rate = rate;
    } else {
      usage_error("unknown option " + flag);
    }
  }
  // Tested after the loop so that the two flags may come in either order. An explicit rate of 0
  // passes without --rehearse-faults.
  if (cfg.fault_rate > 0 && !cfg.rehearse_faults) usage_error("--fault-rate needs --rehearse-faults");
  return cfg;
}

// orvane-server publish-update ...: records a signed build and exits.
int publish_update(int argc, char** argv) {
  orv::Config cfg;
  orv::updates::PublishRequest r;
  // Starts at 2 because argv[1] is the subcommand itself. Every option here takes a value, so the
  // arguments are read in pairs.
  for (int i = 2; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) usage_error(flag + " needs a value");
    std::string v = argv[++i];
    if (flag == "--data") cfg.data_dir = v;
    else if (flag == "--target") r.target = v;
    else if (flag == "--arch") r.arch = v;
    else if (flag == "--version") r.version = v;
    else if (flag == "--file") r.file = v;
    else if (flag == "--signature") r.signature = v;
    else if (flag == "--public-key") r.public_key = v;
    else if (flag == "--key-id") r.key_id = v;
    else if (flag == "--notes") r.notes = v;
    else usage_error("unknown option " + flag);
  }
  try {
    // Only the data folder is set from the command line; every other setting keeps its Config
    // default. The connection is declared after the service, so it is given up before the service
    // is destroyed.
    orv::Service service(cfg);
    auto conn = service.context().db.acquire();
    auto b = orv::updates::publish(*conn, cfg.data_dir, r, orv::iso_utc(service.clock().now_ms()));
    std::printf("published %s %s %s as /updates/%s (%lld bytes)\n", b.target.c_str(), b.arch.c_str(), b.version.c_str(),
                b.file.c_str(), static_cast<long long>(b.size));
    return 0;
  } catch (const std::exception& e) {
    // A failed publish ends with a message and status 1, while usage errors have already left with
    // 2.
    std::fprintf(stderr, "orvane-server publish-update: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The subcommand is recognised only as the first argument; anywhere else parse refuses it as an
  // unknown option.
  if (argc > 1 && std::strcmp(argv[1], "publish-update") == 0) return publish_update(argc, argv);
  orv::Config cfg = parse(argc, argv);

  // Signals are taken by one waiting thread; every other thread blocks them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // A new thread inherits the mask of the thread that creates it, so this must come before the
  // service or the waiter can start one. A thread with these signals unblocked could take one and
  // end the process by the default action.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the client has closed then fails with an error in that call instead of
  // ending the whole process.
  signal(SIGPIPE, SIG_IGN);

  try {
    orv::Service service(cfg);
    if (cfg.demo) {
      for (const auto& login : service.seed_demo_if_empty()) std::printf("%s\n", orv::demo_line(login).c_str());
    }
    // A count of 0 still asks for the project: "0:5" passes the test and hands both numbers on.
    if (cfg.large_assets >= 0) {
      std::string id = orv::seed_large_project(service.context().db, cfg, service.clock().now_ms(), cfg.large_assets,
                                               cfg.large_clips);
      std::printf("large project: id=%s\n", id.c_str());
    }
    // Binding comes before serving so that the line below can name the real port, which with
    // --port 0 is known only now.
    int port = service.bind();
    std::printf("orvane-server listening on http://%s:%d\n", cfg.host.c_str(), port);
    // Output to a pipe or file is held in a buffer, so without the flush a program waiting for
    // this line might not see it while the server runs.
    std::fflush(stdout);

    std::atomic<bool> served{false};
    std::thread waiter([&] {
      int sig = 0;
      // A signal that arrived during start-up or seeding has stayed pending since the mask was
      // set, and is picked up here at once.
      sigwait(&stop_signals, &sig);
      // stop() may land before the server has begun serving; repeat until it ends.
      while (!served) {
        service.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    // Serving happens on the main thread, while the waiter is the one that calls stop.
    bool ok = service.run();
    // Set before the wake-up signal, so a waiter woken by it finds the flag raised and skips the
    // stop loop. A waiter already in the loop leaves it on its next check, after a pause of about
    // 50 ms at most.
    served = true;
    // Wake the waiter if serving ended without a signal.
    // The waiter blocks in sigwait for SIGTERM and SIGINT: this signal is its
    // wake-up call, handled as a request to stop, never a way to kill it.
    pthread_kill(waiter.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    // The waiter uses the service, the flag and the signal set by reference, so it must end before
    // they go out of scope.
    waiter.join();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    // Errors thrown while opening, seeding or binding arrive here and become one line on stderr
    // and status 1.
    std::fprintf(stderr, "orvane-server: %s\n", e.what());
    return 1;
  }
}
