// The demo platform for trying the app and for browser tests: an owner,
// organisations with managers and members, a person who belongs to two
// organisations, projects, folders and ledger rows. Passwords are generated
// here, each time a database is seeded, and shown once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace orv {

struct DemoLogin {
  std::string login;
  std::string password;
  std::string role;  // "owner", "manager" or "member"
  std::string org;
};

// Writes the demo records into an empty database (the caller holds the write
// transaction). One entry per sign-in and organisation.
std::vector<DemoLogin> seed_demo(db::Connection& db, const Config& config, int64_t now_ms);

// Fills in the library of every demo project that has none (also on a data
// folder seeded before libraries existed): pictures and clips made by the
// rehearsal engine, written as files first and then as rows in one write
// transaction.
void seed_demo_library(db::Pool& pool, const Config& config, int64_t now_ms);

// Adds the project "Large Library" with `assets` pictures and `clips` done
// clips to the first organisation with a manager (not the platform owner's);
// answers its id. Throws when there is no such organisation.
std::string seed_large_project(db::Pool& pool, const Config& config, int64_t now_ms, int assets, int clips);

// "demo sign-in: login=<login> password=<password> role=<role> org=<org>"
std::string demo_line(const DemoLogin& login);

}  // namespace orv
