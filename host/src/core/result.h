// The host's one result type: a value, or the text of what went wrong.
//
// Everything in the host that can fail answers a Result; nothing throws
// across a command, a platform service or a network call. `Result<void>`
// carries no value. A failure of one kind converts to any other through
// `failure()`, so a step can pass on what stopped it:
//
//   Result<Path> p = allowPath(...);
//   if (!p.ok) return p.failure();
#pragma once
#include <string>
#include <utility>

namespace orv {

// A failure on its way from one Result to another.
struct Failure {
  std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
struct [[nodiscard]] Result {
  bool ok = true;
  T value{};          // the answer when ok
  std::string error;  // the text when not ok

  Result() = default;
  Result(T v) : ok(true), value(std::move(v)) {}              // NOLINT: a value is a success
  Result(Failure f) : ok(false), error(std::move(f.text)) {}  // NOLINT: and a Failure a failure

  static Result of(T v) { return Result(std::move(v)); }
  static Result fail(std::string text) { return Result(Failure{std::move(text)}); }

  explicit operator bool() const { return ok; }
  Failure failure() const { return Failure{error}; }
};

template <>
struct [[nodiscard]] Result<void> {
  bool ok = true;
  std::string error;

  Result() = default;
  Result(Failure f) : ok(false), error(std::move(f.text)) {}  // NOLINT: a Failure is a failure

  static Result success() { return {}; }
  static Result fail(std::string text) { return Result(Failure{std::move(text)}); }

  explicit operator bool() const { return ok; }
  Failure failure() const { return Failure{error}; }
};

using Status = Result<void>;

}  // namespace orv
