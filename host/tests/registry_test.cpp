// The command registry's checks, its kinds and its error boundary.
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/registry.h"

using namespace orv::cmd;

namespace {

// Runs "background" work inline and main-thread hand-offs inline.
struct InlineExecutor : Executor {
  // Counts hand-offs to a worker, which is how the dispatch test tells a background command from
  // an immediate one.
  int background_runs = 0;
  bool background(std::function<void()> w, Lane) override {
    ++background_runs;
    w();
    return true;
  }
  void toMain(std::function<void()> w) override { w(); }
};

// A small registry that covers the four argument types used here, both kinds and both ways of
// throwing. The handlers read their arguments without checking them, because the registry refuses
// a bad call before a handler runs.
Registry sample() {
  Registry r;
  r.add({"echo", {{"text", ArgType::Text}}, Kind::Immediate, [](const Json& a) { return Outcome::of(a["text"]); }});
  r.add({"count", {{"paths", ArgType::TextList}}, Kind::Background, [](const Json& a) {
           return Outcome::of(a["paths"].size());
         }});
  r.add({"flag", {{"on", ArgType::Bool}, {"n", ArgType::Number}}, Kind::Immediate, [](const Json& a) {
           return Outcome::of(a["on"].get<bool>() ? a["n"] : Json(0));
         }});
  r.add({"none", {}, Kind::Immediate, [](const Json&) { return Outcome::of(nullptr); }});
  r.add({"throws", {}, Kind::Immediate, [](const Json&) -> Outcome { throw std::runtime_error("disk on fire"); }});
  // Throws something that is not a std::exception, so there is no message to pass on.
  r.add({"throws_odd", {}, Kind::Background, [](const Json&) -> Outcome { throw 42; }});
  return r;
}

}  // namespace

// Each bad call goes through `check` and then `call`, and both must give the same text. A null
// counts as missing, and a list is refused as soon as one element is not text.
TEST(Registry, RefusesBadCallsBeforeRunning) {
  Registry r = sample();
  struct Case {
    const char* name;
    Json args;
    const char* text;
  } cases[] = {
      {"nope", Json::object(), "unknown command nope"},
      {"echo", Json::object(), "command echo is missing its argument text"},
      {"echo", Json{{"text", nullptr}}, "command echo is missing its argument text"},
      {"echo", Json{{"text", 5}}, "command echo: argument text must be text"},
      {"echo", Json{{"text", "a"}, {"extra", 1}}, "command echo takes no argument extra"},
      {"echo", Json::array(), "command echo takes an object of named arguments"},
      {"count", Json{{"paths", "a"}}, "command count: argument paths must be a list of text"},
      {"count", Json{{"paths", {"a", 1}}}, "command count: argument paths must be a list of text"},
      {"flag", Json{{"on", "yes"}, {"n", 1}}, "command flag: argument on must be true or false"},
      {"flag", Json{{"on", true}, {"n", "1"}}, "command flag: argument n must be a number"},
  };
  for (const auto& c : cases) {
    auto checked = r.check(c.name, c.args);
    ASSERT_FALSE(checked.ok) << c.name << " " << c.args;
    EXPECT_EQ(checked.error, c.text);
    Outcome o = r.call(c.name, c.args);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, c.text);
  }
}

// Covers the edges of what is allowed: text outside ASCII, an empty list, a fractional number, and
// a null result, which still counts as success.
TEST(Registry, AcceptsWellFormedCalls) {
  Registry r = sample();
  EXPECT_EQ(r.call("echo", {{"text", "สวัสดี"}}).value, "สวัสดี");
  EXPECT_EQ(r.call("count", {{"paths", Json::array()}}).value, 0);
  EXPECT_EQ(r.call("flag", {{"on", true}, {"n", 2.5}}).value, 2.5);
  Outcome none = r.call("none", Json::object());
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());
}

// A std::exception passes on its own message, while anything else gives a general text with the
// command's name. In neither case does the exception reach the caller.
TEST(Registry, ExceptionsBecomeErrorTexts) {
  Registry r = sample();
  Outcome a = r.call("throws", Json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "disk on fire");
  Outcome b = r.call("throws_odd", Json::object());
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.error, "command throws_odd failed");
}

TEST(Registry, DispatchRunsBackgroundKindsOnWorkersAndRepliesOnce) {
  Registry r = sample();
  InlineExecutor ex;
  int replies = 0;
  Outcome got;
  // The callback may capture locals by reference and be checked straight after, because this
  // executor finishes the work before `dispatch` returns.
  r.dispatch("count", {{"paths", {"a", "b"}}}, ex, [&](Outcome o) {
    ++replies;
    got = o;
  });
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(ex.background_runs, 1);
  EXPECT_EQ(got.value, 2);

  r.dispatch("echo", {{"text", "x"}}, ex, [&](Outcome o) { got = o, ++replies; });
  EXPECT_EQ(ex.background_runs, 1);  // immediate: no worker
  EXPECT_EQ(replies, 2);

  // A refused call still gets its one reply, so a caller waiting for an answer is not left
  // hanging.
  r.dispatch("count", {{"paths", 3}}, ex, [&](Outcome o) { got = o, ++replies; });
  EXPECT_EQ(ex.background_runs, 1);  // refused before any work
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(replies, 3);
}
