// The command registry: named native commands with typed arguments.
//
// Every call is checked before a command runs: the name must be registered,
// every declared argument present with its type, and no undeclared argument
// given. A command answers an Outcome (a value or an error text); an
// exception thrown inside a command becomes its error text.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orv::cmd {

using Json = nlohmann::json;

enum class ArgType { Text, TextList, Bool, Number };
enum class Kind {
  Immediate,   // answers on the channel's own (main) thread
  Background,  // runs on a worker thread; file and network work
  MainThread,  // runs on a worker that hands jobs to the main thread with a time limit
};

struct Arg {
  std::string name;
  ArgType type;
};

struct Outcome {
  bool ok = true;
  Json value;           // the answer when ok (null for "nothing")
  std::string error;    // the text when not ok
  static Outcome of(Json v) { return {true, std::move(v), {}}; }
  static Outcome fail(std::string text) { return {false, nullptr, std::move(text)}; }
};

using Handler = std::function<Outcome(const Json& args)>;

struct Command {
  std::string name;
  std::vector<Arg> args;
  Kind kind = Kind::Immediate;
  Handler run;
};

// Where commands run. The platform supplies one; tests use an inline one.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void background(std::function<void()> work) = 0;
  virtual void toMain(std::function<void()> work) = 0;
  // Runs `job` on the main thread and waits at most `limit` for its answer.
  // Nothing when the main thread could not take the job or did not answer in
  // time (the job may still run later and its answer is then dropped).
  virtual std::optional<Json> runOnMain(std::function<Json()> job, std::chrono::milliseconds limit) = 0;
};

class Registry {
 public:
  void add(Command c);
  bool has(std::string_view name) const;
  const Command* find(std::string_view name) const;

  // Nothing when the call is acceptable, else the refusal text.
  std::optional<std::string> check(std::string_view name, const Json& args) const;

  // Checks, then runs the command by its kind. `reply` is called exactly
  // once, on the main thread (through the executor) for background kinds.
  void dispatch(std::string_view name, const Json& args, Executor& ex,
                std::function<void(Outcome)> reply) const;

  // Checks and runs on the calling thread (tests, benchmarks).
  Outcome call(std::string_view name, const Json& args) const;

  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Runs a handler and turns any exception into an error text.
Outcome runGuarded(const Command& c, const Json& args);

}  // namespace orv::cmd
