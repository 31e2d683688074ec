/*
 * Holds commands by name and puts each call through one gate: check compares the arguments with
 * the declaration, and only then does the handler run. call runs it on the calling thread, while
 * dispatch picks the thread by kind and delivers the outcome through the reply. Both use
 * runGuarded, except that dispatch hands a Deferred command the reply itself. The map has no lock,
 * so commands are to be added before workers use it.
 */
#include "commands/registry.h"

#include <exception>
#include <memory>

namespace orv::cmd {
namespace {

const char* typeName(ArgType t) {
  switch (t) {
    case ArgType::Text:
      return "text";
    case ArgType::TextList:
      return "a list of text";
    case ArgType::Bool:
      return "true or false";
    case ArgType::Number:
      return "a number";
  }
  return "?";
}

bool matches(ArgType t, const Json& v) {
  switch (t) {
    case ArgType::Text:
      return v.is_string();
    case ArgType::Bool:
      return v.is_boolean();
    case ArgType::Number:
      return v.is_number();
    case ArgType::TextList:
      if (!v.is_array()) return false;
      for (const auto& e : v) {
        if (!e.is_string()) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

// The key is copied first because c is moved into the map, and the stored command still needs its
// name for error texts. Adding a name again replaces the earlier command.
void Registry::add(Command c) {
  std::string name = c.name;
  commands_.insert_or_assign(std::move(name), std::move(c));
}

bool Registry::has(std::string_view name) const { return commands_.find(name) != commands_.end(); }

const Command* Registry::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const auto& [n, c] : commands_) out.push_back(n);
  return out;
}

Status Registry::check(std::string_view name, const Json& args) const {
  const Command* c = find(name);
  if (!c) return fail("unknown command " + std::string(name));
  if (!args.is_object()) return fail("command " + c->name + " takes an object of named arguments");
  for (const Arg& a : c->args) {
    auto it = args.find(a.name);
    // A null counts as missing, so handlers can index each declared argument without testing for
    // it.
    if (it == args.end() || it->is_null()) {
      return fail("command " + c->name + " is missing its argument " + a.name);
    }
    if (!matches(a.type, *it)) {
      return fail("command " + c->name + ": argument " + a.name + " must be " + typeName(a.type));
    }
  }
  // With only path declared, {"path": "/a", "x": 1} passes the loop above and is refused here for
  // x.
  for (auto it = args.begin(); it != args.end(); ++it) {
    bool declared = false;
    for (const Arg& a : c->args) declared = declared || a.name == it.key();
    if (!declared) return fail("command " + c->name + " takes no argument " + it.key());
  }
  return Status::success();
}

Outcome runGuarded(const Command& c, const Json& args) {
  if (!c.run) return Outcome::fail("command " + c.name + " answers only through the channel");
  try {
    return c.run(args);
  } catch (const std::exception& e) {
    return Outcome::fail(e.what());
  } catch (...) {
    return Outcome::fail("command " + c.name + " failed");
  }
}

Outcome Registry::call(std::string_view name, const Json& args) const {
  if (auto checked = check(name, args); !checked.ok) return checked.failure();
  return runGuarded(*find(name), args);
}

void Registry::dispatch(std::string_view name, const Json& args, Executor& ex, Reply reply) const {
  if (auto checked = check(name, args); !checked.ok) {
    reply(checked.failure());
    return;
  }
  const Command* c = find(name);
  if (c->kind == Kind::Immediate) {
    reply(runGuarded(*c, args));
    return;
  }
  if (c->kind == Kind::Deferred) {
    // The handler answers once, later, on the main thread.
    c->start(args, std::move(reply));
    return;
  }
  // Background and main-thread kinds: run on a worker, answer on the main thread.
  auto shared = std::make_shared<Reply>(std::move(reply));
  // The work holds a copy of args but a bare pointer into commands_ and a reference to ex, so both
  // must outlive it. The reply is shared because the refusal below needs it too.
  bool taken = ex.background(
      [c, args, &ex, shared] {
        auto out = std::make_shared<Outcome>(runGuarded(*c, args));
        ex.toMain([shared, out] { (*shared)(std::move(*out)); });
      },
      c->lane);
  // Work that was not taken never runs, so the reply is made here, on the calling thread.
  if (!taken) {
    (*shared)(Outcome::fail(c->lane == Lane::Transfer ? "too many transfers are waiting; try again when one has ended"
                                                      : "the app is closing"));
  }
}

}  // namespace orv::cmd
