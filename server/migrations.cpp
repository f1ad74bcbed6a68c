/*
 * Brings a database's schema up to date by running numbered SQL steps in order. The number of
 * finished steps is kept in the database itself, in SQLite's user_version, so Migrate knows where
 * to resume and does nothing when all are done. Each step commits together with its new version
 * number. Step 1 creates the tables, while steps 2 and 3 only correct rows already there, so on a
 * new database they find nothing to change. The lottery_draws table is not part of this sequence;
 * the lottery code creates it when needed.
 */
#include "server/migrations.h"

#include <string>
#include <vector>

namespace server {

namespace {

// Step 1: everything the accounts, the catalogue and the rooms need.
const char* kStep1 = R"SQL(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  phone TEXT NOT NULL UNIQUE,
  name TEXT,
  gender TEXT,
  birthdate INTEGER,
  avatar_preset INTEGER,
  avatar_file TEXT,
  pending_avatar TEXT,
  pending_avatar_at TEXT,
  email TEXT,
  promo TEXT NOT NULL UNIQUE,
  coins INTEGER NOT NULL DEFAULT 0,
  gems INTEGER NOT NULL DEFAULT 0,
  score INTEGER NOT NULL DEFAULT 0,
  plays INTEGER NOT NULL DEFAULT 0,
  wins INTEGER NOT NULL DEFAULT 0,
  loses INTEGER NOT NULL DEFAULT 0,
  white_wins INTEGER NOT NULL DEFAULT 0,
  dark_wins INTEGER NOT NULL DEFAULT 0,
  independent_wins INTEGER NOT NULL DEFAULT 0,
  was_white INTEGER NOT NULL DEFAULT 0,
  was_dark INTEGER NOT NULL DEFAULT 0,
  was_independent INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
-- Account ids start high so that an id can never be mistaken for a seat number in a path.
INSERT INTO sqlite_sequence (name, seq) VALUES ('accounts', 100000);

CREATE TABLE tokens (
  token_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  created_at TEXT NOT NULL
);
CREATE INDEX tokens_account ON tokens(account_id);

CREATE TABLE sign_in_codes (
  phone TEXT PRIMARY KEY,
  code_hash TEXT NOT NULL,
  expires_at REAL NOT NULL,
  attempts_left INTEGER NOT NULL,
  os TEXT, os_version TEXT, device TEXT, market TEXT, app_version TEXT,
  created_at TEXT NOT NULL
);

CREATE TABLE roles (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  in_game TEXT NOT NULL,
  description TEXT NOT NULL,
  icon TEXT NOT NULL,
  side INTEGER NOT NULL CHECK (side IN (1, 2, 3)),
  status INTEGER NOT NULL DEFAULT 1,
  repeatable INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE abilities (
  id INTEGER PRIMARY KEY,
  role_id INTEGER NOT NULL REFERENCES roles(id),
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  in_game TEXT NOT NULL,
  description TEXT NOT NULL,
  icon TEXT NOT NULL,
  max_use INTEGER, usage_per_day INTEGER, usage_per_night INTEGER, on_self INTEGER,
  on_night INTEGER, on_day INTEGER, always_usable INTEGER,
  usable_after_night INTEGER, unable_after_night INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE scenarios (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  owner_id INTEGER REFERENCES accounts(id),
  by_admin INTEGER NOT NULL DEFAULT 0,
  players INTEGER NOT NULL,
  card0 TEXT, card1 TEXT, card2 TEXT, card3 TEXT, card4 TEXT,
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX scenarios_owner ON scenarios(owner_id);

CREATE TABLE scenario_roles (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scenario_id INTEGER NOT NULL REFERENCES scenarios(id),
  role_id INTEGER NOT NULL REFERENCES roles(id)
);
CREATE INDEX scenario_roles_scenario ON scenario_roles(scenario_id);

CREATE TABLE game_kinds (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  scenario_id INTEGER NOT NULL REFERENCES scenarios(id),
  minimum_players INTEGER NOT NULL,
  maximum_players INTEGER NOT NULL,
  icon TEXT NOT NULL,
  position INTEGER NOT NULL
);

CREATE TABLE lobbies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  friendly INTEGER NOT NULL,
  game_kind_id INTEGER REFERENCES game_kinds(id),
  scenario_id INTEGER NOT NULL REFERENCES scenarios(id),
  name TEXT NOT NULL,
  owner_id INTEGER REFERENCES accounts(id),
  password_hash TEXT,
  state TEXT NOT NULL CHECK (state IN ('created', 'playing', 'closed')),
  channel TEXT NOT NULL UNIQUE,
  seats INTEGER NOT NULL,
  god1 INTEGER, god2 INTEGER, moderator1 INTEGER, moderator2 INTEGER,
  card0 TEXT, card1 TEXT, card2 TEXT, card3 TEXT, card4 TEXT,
  created_at TEXT NOT NULL,
  started_at TEXT,
  closed_at TEXT
);
CREATE INDEX lobbies_state ON lobbies(state, friendly);

CREATE TABLE seats (
  lobby_id INTEGER NOT NULL REFERENCES lobbies(id),
  seat INTEGER NOT NULL,
  account_id INTEGER REFERENCES accounts(id),
  role_id INTEGER REFERENCES roles(id),
  state TEXT NOT NULL DEFAULT 'in_game',
  ready INTEGER NOT NULL DEFAULT 0,
  started INTEGER NOT NULL DEFAULT 0,
  joined_at TEXT,
  PRIMARY KEY (lobby_id, seat)
);
-- One seat per player per room, whatever the request threads do.
CREATE UNIQUE INDEX seats_one_per_player ON seats(lobby_id, account_id) WHERE account_id IS NOT NULL;
CREATE INDEX seats_account ON seats(account_id);

CREATE TABLE history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  lobby_id INTEGER NOT NULL REFERENCES lobbies(id),
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  role_id INTEGER REFERENCES roles(id),
  role_name TEXT,
  side TEXT,
  selected_side TEXT,
  seat INTEGER,
  state TEXT NOT NULL,
  finished_at TEXT NOT NULL
);
CREATE INDEX history_account ON history(account_id);
CREATE INDEX history_finished ON history(finished_at);

CREATE TABLE lottery_spins (
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  day TEXT NOT NULL,
  kind TEXT NOT NULL,
  amount INTEGER NOT NULL,
  at TEXT NOT NULL,
  PRIMARY KEY (account_id, day)
);

CREATE TABLE promotion_codes (
  code TEXT PRIMARY KEY,
  coins INTEGER NOT NULL,
  created_at TEXT NOT NULL
);

CREATE TABLE promo_redemptions (
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  code TEXT NOT NULL,
  invitation INTEGER NOT NULL,
  at TEXT NOT NULL,
  PRIMARY KEY (account_id, code)
);
-- An account accepts one invitation (another player's code) in its life.
CREATE UNIQUE INDEX promo_one_invitation ON promo_redemptions(account_id) WHERE invitation = 1;
)SQL";

// Step 2: ability names that collided with the client's acts, and the identity card's spelling
// that its narration clip uses. Databases seeded before keep their catalogue rows, so rename them.
const char* kStep2 = R"SQL(
UPDATE abilities SET name = 'reborn', icon = 'static/abilities/reborn.png'
  WHERE name = 'revive' AND role_id IN (SELECT id FROM roles WHERE name = 'Constantine');
UPDATE abilities SET name = 'reportercheck', icon = 'static/abilities/reportercheck.png'
  WHERE name = 'report' AND role_id IN (SELECT id FROM roles WHERE name = 'Reporter');
UPDATE abilities SET name = 'kanereveal', icon = 'static/abilities/kanereveal.png'
  WHERE name = 'inquiry' AND role_id IN (SELECT id FROM roles WHERE name = 'Kane');
UPDATE abilities SET name = 'keeperguess', icon = 'static/abilities/keeperguess.png'
  WHERE name = 'defuse' AND role_id IN (SELECT id FROM roles WHERE name = 'Keeper');
UPDATE scenarios SET card0 = 'افشای هویت' WHERE card0 = 'افشا هویت';
UPDATE scenarios SET card1 = 'افشای هویت' WHERE card1 = 'افشا هویت';
UPDATE scenarios SET card2 = 'افشای هویت' WHERE card2 = 'افشا هویت';
UPDATE scenarios SET card3 = 'افشای هویت' WHERE card3 = 'افشا هویت';
UPDATE scenarios SET card4 = 'افشای هویت' WHERE card4 = 'افشا هویت';
UPDATE lobbies SET card0 = 'افشای هویت' WHERE card0 = 'افشا هویت';
UPDATE lobbies SET card1 = 'افشای هویت' WHERE card1 = 'افشا هویت';
UPDATE lobbies SET card2 = 'افشای هویت' WHERE card2 = 'افشا هویت';
UPDATE lobbies SET card3 = 'افشای هویت' WHERE card3 = 'افشا هویت';
UPDATE lobbies SET card4 = 'افشای هویت' WHERE card4 = 'افشا هویت';
)SQL";

// Step 3: rounds and self use in the catalogue as the rules apply them, so that the client's own
// checks agree with the server: only the Nostra acts on night 1, everyone else from night 2, and
// no ability targets its owner unless the row allows it.
const char* kStep3 = R"SQL(
UPDATE abilities SET unable_after_night = 1 WHERE name = 'nostrainquiry';
UPDATE abilities SET usable_after_night = 2
  WHERE name <> 'nostrainquiry' AND (usable_after_night IS NULL OR usable_after_night < 2);
UPDATE abilities SET on_self = 0 WHERE on_self IS NULL;
)SQL";

// Position in the list is the version: the entry at index 0 takes a database from version 0 to 1,
// index 2 from 2 to 3. New steps therefore go at the end. Inserting, removing or reordering
// entries would make existing databases skip a step or run one twice, and step 1 cannot run twice
// because its CREATE TABLE statements fail on tables that exist. An edit to a step does not reach
// databases that have already passed it; such a change needs a step of its own.
const std::vector<const char*>& Steps() {
  static const std::vector<const char*> steps = {kStep1, kStep2, kStep3};
  return steps;
}

// SQLite keeps user_version in the database file and starts it at 0, so a new, empty file reads as
// version 0 and gets every step. No table is needed to hold the number, which matters because none
// exists before step 1.
int CurrentVersion(Database& db) {
  Statement st(db, "PRAGMA user_version");
  return st.Step() ? static_cast<int>(st.Int(0)) : 0;
}

}  // namespace

// Derived from the list, so adding a step raises it without a second constant to keep in line.
// With three steps it is 3.
int LatestSchemaVersion() { return static_cast<int>(Steps().size()); }

// Returns the version the database ends at. A database already at the latest version passes
// through unchanged. One with a higher number, say 5 when only three steps are known, is not
// touched either: the loop never starts and 5 comes back, so a caller can compare the result with
// LatestSchemaVersion.
int Migrate(Database& db) {
  // Kept in a variable so that it covers the version read, all the steps and the final read; the
  // version must not move between reading it and acting on it.
  auto lock = db.Lock();
  int version = CurrentVersion(db);
  const auto& steps = Steps();
  // The version doubles as the index of the first step still to run. From version 1, next takes
  // the values 1 and 2, which run kStep2 and kStep3 and leave the version at 3.
  for (int next = version; next < static_cast<int>(steps.size()); ++next) {
    // One transaction per step rather than one for the whole run: when a later step fails, the
    // earlier ones are already committed and the next run resumes after them.
    Transaction tx(db);
    db.Exec(steps[next]);
    db.Exec("PRAGMA user_version = " + std::to_string(next + 1));
    tx.Commit();
  }
  // Read back from the database instead of computed, so the caller gets what is really stored.
  return CurrentVersion(db);
}

}  // namespace server
