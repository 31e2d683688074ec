// Typed queries over people, organisations and user records.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace orv::db {

struct Person {
  std::string id;
  std::optional<std::string> email;
  std::string pw_hash;
  bool is_master = false;
};

// An active user record of a person, with its organisation's name.
struct Membership {
  std::string user_id;
  std::string org_id;
  std::string org_name;
  std::string nick;
  std::string role;
};

struct NewUser {
  std::optional<std::string> person_id;
  std::string org_id;
  std::string nick;
  std::string role = "member";
  std::string status = "active";
  int64_t cap_satang = 0;
  std::string cap_mode = "manual";
  std::optional<std::string> invite_token;
  std::optional<int64_t> invite_expires_ms;
};

bool any_person(Connection& db);
std::string create_person(Connection& db, const std::optional<std::string>& email, const std::string& pw_hash,
                          bool is_master, int64_t now_ms);
std::string create_org(Connection& db, const std::string& name, const std::string& plan, int64_t credit_satang,
                       bool self, int64_t now_ms);
std::string create_user(Connection& db, const NewUser& user, int64_t now_ms);

std::optional<Person> person_by_id(Connection& db, const std::string& id);
// By e-mail, or by the username of any of the person's active user records.
std::optional<Person> person_by_login(Connection& db, const std::string& login);

// The person's active user records, oldest first.
std::vector<Membership> memberships(Connection& db, const std::string& person_id);

// Usernames are one per person across the platform: taken when any other
// person's (or any invited) live user record holds it.
bool nick_taken(Connection& db, const std::string& nick, const std::string& except_person);
bool email_taken(Connection& db, const std::string& email, const std::string& except_person);

}  // namespace orv::db
