// Versioned schema: each step runs once, in order, inside its own transaction;
// PRAGMA user_version records how far a database file has come.
#pragma once
#include "db/sqlite.hpp"

namespace orv::db {

// Brings the database to the newest schema. Answers the version reached.
// Refuses a file written by a newer build (its version is above ours).
int migrate(Connection& conn);

// The newest version this build knows.
int schema_version();

}  // namespace orv::db
