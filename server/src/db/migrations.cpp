/*
 * Holds the database schema as an ordered list of SQL scripts and brings a file up to date by
 * running the ones it still lacks. The file's user_version counts the scripts already applied, so
 * the same number is also the index of the next one to run. migrate reads that count, turns away a
 * file that is ahead of the list, then runs each remaining script and raises the count in one
 * transaction. A failure therefore leaves the file at the last finished step, and a later call
 * carries on from there. A file that is already current is only read.
 */
#include "db/migrations.hpp"

#include <string>
#include <vector>

namespace orv::db {

namespace {

// Append new steps at the end; never edit a step that has shipped. Money is
// held in integer satang; timestamps are ISO 8601 UTC text unless the column
// name says milliseconds.
const std::vector<const char*>& steps() {
  // Position in this list decides a step's version, not the number in its note: index 0 takes a
  // file from 0 to 1, and the entry that adds ledger_id to renders is the fifth, taking it from 4
  // to 5. Inserting or reordering entries would make existing files skip or repeat steps. Later
  // entries alter tables made by earlier ones, so they rely on this order. In that fifth entry the
  // partial unique index refuses a second ledger row with a negative cost and the same ref, while
  // charges and rows without a ref may repeat freely.
  static const std::vector<const char*> kSteps = {
      // 1: accounts, organisations, sessions, projects and folders, ledger, log.
      R"sql(
CREATE TABLE settings (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

-- A sign-in: one e-mail and password, shared by the person's user records.
CREATE TABLE persons (
  id        TEXT PRIMARY KEY,
  email     TEXT UNIQUE COLLATE NOCASE,
  pw_hash   TEXT NOT NULL,
  is_master INTEGER NOT NULL DEFAULT 0,
  created   TEXT NOT NULL
);

CREATE TABLE orgs (
  id            TEXT PRIMARY KEY,
  name          TEXT NOT NULL,
  plan          TEXT NOT NULL,
  credit_satang INTEGER NOT NULL DEFAULT 0,  -- every purchase and grant; balance = credit - ledger total
  self          INTEGER NOT NULL DEFAULT 0,  -- the platform owner's own organisation, charged at cost
  markup        REAL NOT NULL DEFAULT 1.10,
  created       TEXT NOT NULL
);

-- One person in one organisation. Invited records have no person yet.
CREATE TABLE users (
  id             TEXT PRIMARY KEY,
  person_id      TEXT REFERENCES persons(id),
  org_id         TEXT NOT NULL REFERENCES orgs(id),
  nick           TEXT NOT NULL COLLATE NOCASE,
  role           TEXT NOT NULL CHECK (role IN ('manager', 'member')),
  status         TEXT NOT NULL CHECK (status IN ('active', 'invited', 'removed')),
  cap_satang     INTEGER NOT NULL DEFAULT 0,
  cap_mode       TEXT NOT NULL DEFAULT 'manual' CHECK (cap_mode IN ('manual', 'monthly')),
  cap_since      TEXT,
  invite_token   TEXT UNIQUE,
  invite_expires_ms INTEGER,
  joined         TEXT,
  created        TEXT NOT NULL
);
CREATE INDEX users_person ON users(person_id);
CREATE INDEX users_org ON users(org_id);
CREATE INDEX users_nick ON users(nick);

-- Sessions are found by the digest of their token; the token itself is never stored.
CREATE TABLE sessions (
  digest     TEXT PRIMARY KEY,
  user_id    TEXT NOT NULL REFERENCES users(id),
  created_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  ended_ms   INTEGER
);
CREATE INDEX sessions_user ON sessions(user_id);

CREATE TABLE platform_keys (
  provider TEXT PRIMARY KEY CHECK (provider IN ('gemini', 'openai', 'seedance')),
  secret   TEXT NOT NULL,
  updated  TEXT NOT NULL
);

CREATE TABLE project_folders (
  id      TEXT PRIMARY KEY,
  org_id  TEXT NOT NULL REFERENCES orgs(id),
  name    TEXT NOT NULL,
  created TEXT NOT NULL
);
CREATE INDEX project_folders_org ON project_folders(org_id);

CREATE TABLE projects (
  id         TEXT PRIMARY KEY,
  org_id     TEXT NOT NULL REFERENCES orgs(id),
  name       TEXT NOT NULL,
  kind       TEXT NOT NULL CHECK (kind IN ('film', 'game')),
  folder_id  TEXT REFERENCES project_folders(id) ON DELETE SET NULL,
  thumb_id   TEXT,
  created    TEXT NOT NULL,
  created_by TEXT REFERENCES users(id)
);
CREATE INDEX projects_org ON projects(org_id, created);
CREATE INDEX projects_folder ON projects(folder_id);

-- Every metered call and every reversal (negative cost).
CREATE TABLE ledger (
  id           TEXT PRIMARY KEY,
  org_id       TEXT NOT NULL REFERENCES orgs(id),
  ts           TEXT NOT NULL,
  user_id      TEXT REFERENCES users(id),
  user_nick    TEXT NOT NULL DEFAULT '',
  project_id   TEXT REFERENCES projects(id),
  project_name TEXT NOT NULL DEFAULT '',
  provider     TEXT NOT NULL CHECK (provider IN ('gemini', 'openai', 'seedance')),
  category     TEXT NOT NULL,
  action       TEXT NOT NULL,
  qty          INTEGER NOT NULL DEFAULT 1,
  cost_satang  INTEGER NOT NULL,
  ref          TEXT
);
CREATE INDEX ledger_org ON ledger(org_id, ts);
CREATE INDEX ledger_user ON ledger(user_id, ts);
CREATE INDEX ledger_project ON ledger(project_id);

CREATE TABLE log_lines (
  id      INTEGER PRIMARY KEY,
  ts      TEXT NOT NULL,
  user_id TEXT,
  remote  TEXT NOT NULL DEFAULT '',
  msg     TEXT NOT NULL
);
)sql",
      // 2: the project library (entities, assets, renders, image jobs, drafts,
      // marks) and the media files it points at.
      R"sql(
-- Every stored media file: served under /media/<name> to members of its
-- organisation. `path` is the file under the media folder; several names may
-- share one file (the large-library seeder), but each name is its own URL.
CREATE TABLE media (
  name       TEXT PRIMARY KEY,
  org_id     TEXT NOT NULL REFERENCES orgs(id),
  project_id TEXT REFERENCES projects(id),
  path       TEXT NOT NULL,
  type       TEXT NOT NULL,
  size       INTEGER NOT NULL,
  created    TEXT NOT NULL
);
CREATE INDEX media_org ON media(org_id);

-- Named sub-items and entity folders (grp = 1), in list order (pos).
CREATE TABLE entities (
  id         TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  category   TEXT NOT NULL CHECK (category IN ('characters', 'locations', 'props', 'envs', 'stills', 'scenes', 'other')),
  name       TEXT NOT NULL,
  cover      TEXT,
  parent     TEXT,
  grp        INTEGER NOT NULL DEFAULT 0,
  pos        INTEGER NOT NULL,
  created    TEXT NOT NULL
);
CREATE INDEX entities_project ON entities(project_id, pos);

-- Library items. Media columns hold "/media/<name>" paths; meta is a JSON
-- object (kind, model, quality, ar, px, created, by, dur, ...); refs a JSON
-- list; cost in satang, null when the item cost nothing.
CREATE TABLE assets (
  id          TEXT PRIMARY KEY,
  project_id  TEXT NOT NULL REFERENCES projects(id),
  cat         TEXT NOT NULL,
  eid         TEXT,
  name        TEXT NOT NULL,
  note        TEXT NOT NULL DEFAULT '',
  refs        TEXT NOT NULL DEFAULT '[]',
  removed     INTEGER NOT NULL DEFAULT 0,
  url         TEXT NOT NULL,
  thumb       TEXT,
  file        TEXT NOT NULL,
  preview     TEXT,
  kind        TEXT NOT NULL CHECK (kind IN ('image', 'video')),
  meta        TEXT NOT NULL DEFAULT '{}',
  cost_satang INTEGER,
  bp          TEXT,
  created     TEXT NOT NULL,
  created_by  TEXT REFERENCES users(id)
);
CREATE INDEX assets_project ON assets(project_id, created);

CREATE TABLE renders (
  id          TEXT PRIMARY KEY,
  project_id  TEXT NOT NULL REFERENCES projects(id),
  name        TEXT NOT NULL,
  prompt      TEXT NOT NULL DEFAULT '',
  dur         INTEGER NOT NULL,
  res         TEXT NOT NULL,
  ratio       TEXT NOT NULL DEFAULT '16:9',
  model       TEXT NOT NULL,
  audio       INTEGER NOT NULL DEFAULT 0,
  eid         TEXT,
  removed     INTEGER NOT NULL DEFAULT 0,
  status      TEXT NOT NULL CHECK (status IN ('queued', 'rendering', 'done', 'failed')),
  prog        INTEGER NOT NULL DEFAULT 0,
  url         TEXT,
  thumb       TEXT,
  preview     TEXT,
  video       TEXT,
  error       TEXT NOT NULL DEFAULT '',
  refs        TEXT NOT NULL DEFAULT '[]',
  cost_satang INTEGER NOT NULL DEFAULT 0,
  px          TEXT NOT NULL DEFAULT '',
  by_nick     TEXT NOT NULL DEFAULT '',
  share_token TEXT UNIQUE,
  created     TEXT NOT NULL,
  created_by  TEXT REFERENCES users(id)
);
CREATE INDEX renders_project ON renders(project_id, created);

-- Image jobs; a job that succeeded is marked done and leaves the project's list.
CREATE TABLE image_jobs (
  id         TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  status     TEXT NOT NULL CHECK (status IN ('queued', 'running', 'failed', 'done')),
  category   TEXT NOT NULL,
  eid        TEXT,
  count      INTEGER NOT NULL,
  error      TEXT NOT NULL DEFAULT '',
  by_nick    TEXT NOT NULL DEFAULT '',
  request    TEXT NOT NULL DEFAULT '{}',
  ledger_id  TEXT,
  created    TEXT NOT NULL,
  created_by TEXT REFERENCES users(id)
);
CREATE INDEX image_jobs_project ON image_jobs(project_id, created);

CREATE TABLE drafts (
  id         TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  category   TEXT NOT NULL,
  eid        TEXT,
  name       TEXT NOT NULL,
  prompt     TEXT NOT NULL DEFAULT '',
  refs       TEXT NOT NULL DEFAULT '[]',
  by_nick    TEXT NOT NULL DEFAULT '',
  model      TEXT NOT NULL DEFAULT '',
  quality    TEXT NOT NULL DEFAULT '',
  aspect     TEXT NOT NULL DEFAULT '',
  created    TEXT NOT NULL
);
CREATE INDEX drafts_project ON drafts(project_id, created);

-- One mark per user per item (asset or render).
CREATE TABLE marks (
  item_id    TEXT NOT NULL,
  user_id    TEXT NOT NULL REFERENCES users(id),
  project_id TEXT NOT NULL REFERENCES projects(id),
  by_nick    TEXT NOT NULL,
  color      TEXT NOT NULL,
  created    TEXT NOT NULL,
  PRIMARY KEY (item_id, user_id)
);
CREATE INDEX marks_project ON marks(project_id);
)sql",
      // ---- organisation and credits: reset links, organisation invites, purchases ----
      R"sql(
-- Password-reset links, found by the digest of their token; single use.
CREATE TABLE reset_links (
  digest     TEXT PRIMARY KEY,
  person_id  TEXT NOT NULL REFERENCES persons(id),
  created_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  used_ms    INTEGER
);
CREATE INDEX reset_links_person ON reset_links(person_id);

-- Single-use links that found a new organisation.
CREATE TABLE org_invites (
  token      TEXT PRIMARY KEY,
  note       TEXT NOT NULL DEFAULT '',
  created    TEXT NOT NULL,
  expires_ms INTEGER,
  used       INTEGER NOT NULL DEFAULT 0,
  revoked    INTEGER NOT NULL DEFAULT 0,
  org_name   TEXT,
  org_id     TEXT REFERENCES orgs(id)
);

-- Credit purchases (and grants): pending until paid; a paid purchase holds
-- its receipt number and has been added to the organisation's credit.
CREATE TABLE purchases (
  id         TEXT PRIMARY KEY,
  org_id     TEXT NOT NULL REFERENCES orgs(id),
  kind       TEXT NOT NULL DEFAULT 'purchase',
  status     TEXT NOT NULL CHECK (status IN ('pending', 'paid', 'cancelled')),
  thb_satang INTEGER NOT NULL,
  user_id    TEXT REFERENCES users(id),
  by_nick    TEXT NOT NULL DEFAULT '',
  method     TEXT NOT NULL,
  settle     TEXT NOT NULL CHECK (settle IN ('checkout', 'instant')),
  receipt_no INTEGER UNIQUE,
  created    TEXT NOT NULL,
  paid       TEXT
);
CREATE INDEX purchases_org ON purchases(org_id, created);

-- One-time tokens of the service's own pages: a form post must carry one
-- that its page handed out (by digest, for one link, for an hour).
CREATE TABLE page_tokens (
  digest     TEXT PRIMARY KEY,
  scope      TEXT NOT NULL,
  expires_ms INTEGER NOT NULL
);
)sql",
      // ---- end of organisation and credits ----
      // Published builds of the desktop app, offered by the update endpoint.
      R"sql(
CREATE TABLE published_builds (
  id        TEXT PRIMARY KEY,
  target    TEXT NOT NULL,
  arch      TEXT NOT NULL,
  version   TEXT NOT NULL,
  file      TEXT NOT NULL UNIQUE,   -- its name under <data>/updates/
  size      INTEGER NOT NULL,
  signature TEXT NOT NULL,
  key_id    TEXT NOT NULL,
  notes     TEXT NOT NULL DEFAULT '',
  published TEXT NOT NULL,
  UNIQUE (target, arch, version)
);
)sql",
      // --- generation runs ---
      // 3: what a render run needs to finish or be reversed after a restart:
      // the charge it belongs to and the scene it was asked for (deleting the
      // scene unfiles the render, and the run must notice). A refund row
      // carries the run's id as its ref, at most once per run.
      R"sql(
ALTER TABLE renders ADD COLUMN ledger_id TEXT;
ALTER TABLE renders ADD COLUMN run_eid TEXT;
CREATE UNIQUE INDEX ledger_refund_once ON ledger(ref) WHERE cost_satang < 0 AND ref IS NOT NULL;
CREATE INDEX image_jobs_active ON image_jobs(status);
CREATE INDEX renders_active ON renders(status);
)sql",
      // --- end of generation runs ---
      // --- reference clearance ---
      // 4: the person's answer whether an uploaded picture shows an
      // AI-generated face (NULL never asked, 0 no, 1 yes) and when a running
      // registration with the video provider ends.
      R"sql(
ALTER TABLE assets ADD COLUMN synthetic INTEGER;
ALTER TABLE assets ADD COLUMN bp_due_ms INTEGER;
CREATE INDEX assets_registering ON assets(bp) WHERE bp = 'processing';
)sql",
      // --- end of reference clearance ---
      // --- master console: sealed platform keys with their masked text, the tester wait-list ---
      R"sql(
ALTER TABLE platform_keys ADD COLUMN masked TEXT NOT NULL DEFAULT '';
UPDATE platform_keys SET masked = CASE WHEN length(secret) < 9 THEN '••••'
  ELSE substr(secret, 1, 4) || '••••' || substr(secret, -4) END;
CREATE TABLE applicants (
  id         TEXT PRIMARY KEY,
  created_at TEXT NOT NULL,
  name       TEXT NOT NULL,
  email      TEXT NOT NULL,
  phone      TEXT,
  company    TEXT NOT NULL DEFAULT '',
  ctype      TEXT NOT NULL DEFAULT '',
  intention  TEXT NOT NULL DEFAULT '',
  status     TEXT NOT NULL DEFAULT 'waiting' CHECK (status IN ('waiting', 'invited'))
);
CREATE INDEX applicants_created ON applicants(created_at);
)sql",
      // --- end of master console ---
  };
  // The list is built once, on the first call, and lives until the program ends, so callers may
  // keep this reference. The entries point at string literals, which need no freeing.
  return kSteps;
}

// Answers how many steps the file has had. The number lives in the database file itself and not in
// a table, so it can be read before the first step has created anything.
int current_version(Connection& conn) {
  // SQLite starts a new file's user_version at 0, which makes migrate run the list from its first
  // entry on an empty database.
  auto q = conn.query("PRAGMA user_version");
  // The value is copied out before q is destroyed. Its destructor resets the statement, so no read
  // is left open on the connection when migrate begins its write transaction.
  return q.step() ? static_cast<int>(q.i64(0)) : 0;
}

}  // namespace

// The length of the list is the newest version, so adding an entry raises it with no separate
// constant to update. With seven entries a current file holds 7, and the last entry applied was
// index 6.
int schema_version() { return static_cast<int>(steps().size()); }

// Must be called outside a transaction, because each step issues its own BEGIN and SQLite refuses
// to nest them. Code that uses the tables has to wait until this returns. Calling it again on a
// current file opens no transaction and changes nothing. A failing step throws DbError to the
// caller, with the steps before it already committed.
int migrate(Connection& conn) {
  const auto& all = steps();
  int version = current_version(conn);
  // Without this check a file at version 8 under a list of seven would skip the loop, and 8 would
  // be returned as if all were well, leaving this build to work on tables it does not know. The
  // check comes before any write, so the refused file stays unchanged. The code is 0 because no
  // SQLite error lies behind the refusal.
  if (version > schema_version())
    throw DbError("the database was written by a newer build (schema " + std::to_string(version) + ")", 0);
  // version is both the count of steps done and the index of the next. A file at 5 runs index 5
  // and then index 6, leaves the loop at 7 and skips the five it already has. Each pass commits by
  // itself, so an error at index 6 still keeps the work of index 5.
  for (; version < schema_version(); ++version) {
    // Taking the write lock at the start makes a busy database show up here, after the
    // connection's wait of up to ten seconds, and not halfway through a step. If anything below
    // throws, tx is destroyed uncommitted and rolls the step back. A step's SQL must therefore
    // hold no BEGIN or COMMIT of its own.
    Transaction tx(conn, Transaction::Kind::Write);
    conn.script(all[static_cast<size_t>(version)]);
    conn.script(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
    tx.commit();
  }
  // Equals schema_version() here, whether the loop ran several steps or none, because larger
  // versions have already thrown.
  return version;
}

}  // namespace orv::db
