// The command registry: named native commands with typed arguments.
//
// Every call is checked before a command runs: the name must be registered,
// every declared argument present with its type, and no undeclared argument
// given. A command answers an Outcome (the host's Result with a JSON value);
// commands never throw, and the registry still turns a stray exception into
// the command's error text so nothing crosses the channel as a crash.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace orv::cmd {

using Json = nlohmann::json;

enum class ArgType { Text, TextList, Bool, Number };
enum class Kind {
  Immediate,   // answers on the channel's own (main) thread
  Background,  // runs on a worker thread; file and network work
  MainThread,  // runs on a worker that hands jobs to the main thread with a time limit
  Deferred,    // starts on the main thread and answers later (a dialog the user answers)
};

// Which worker lane background work takes. Transfers (long downloads and
// fetches) have their own bounded lane so they never hold up the token,
// clipboard and file commands.
enum class Lane { General, Transfer };

struct Arg {
  std::string name;
  ArgType type;
};

// A command's answer: a value (null for "nothing") or the error text.
using Outcome = Result<Json>;

using Handler = std::function<Outcome(const Json& args)>;
using Reply = std::function<void(Outcome)>;
using DeferredHandler = std::function<void(const Json& args, Reply reply)>;

struct Command {
  Command(std::string n, std::vector<Arg> a, Kind k, Handler h, Lane l = Lane::General)
      : name(std::move(n)), args(std::move(a)), kind(k), run(std::move(h)), lane(l) {}
  // A Deferred command: `s` is called on the main thread and answers through its reply once.
  Command(std::string n, std::vector<Arg> a, DeferredHandler s)
      : name(std::move(n)), args(std::move(a)), kind(Kind::Deferred), start(std::move(s)) {}

  std::string name;
  std::vector<Arg> args;
  Kind kind = Kind::Immediate;
  Handler run;  // every kind but Deferred
  Lane lane = Lane::General;
  DeferredHandler start;
};

// Where commands run. The platform supplies one; tests use an inline one.
class Executor {
 public:
  virtual ~Executor() = default;
  // False when the lane did not take the work (full, or shutting down).
  virtual bool background(std::function<void()> work, Lane lane) = 0;
  virtual void toMain(std::function<void()> work) = 0;
};

class Registry {
 public:
  void add(Command c);
  bool has(std::string_view name) const;
  const Command* find(std::string_view name) const;

  // Success when the call is acceptable, else the refusal text.
  Status check(std::string_view name, const Json& args) const;

  // Checks, then runs the command by its kind. `reply` is called exactly
  // once, on the main thread (through the executor) for background kinds.
  void dispatch(std::string_view name, const Json& args, Executor& ex, Reply reply) const;

  // Checks and runs on the calling thread (tests, benchmarks).
  Outcome call(std::string_view name, const Json& args) const;

  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Runs a handler and turns any exception into an error text.
Outcome runGuarded(const Command& c, const Json& args);

}  // namespace orv::cmd
