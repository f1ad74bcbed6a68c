// The schema, as numbered steps. PRAGMA user_version holds the last step applied; each step runs in
// its own transaction, so a crash leaves the database at a whole step.
#pragma once

#include "server/database.h"

namespace server {

// Applies the missing steps; returns the resulting version.
int Migrate(Database& db);
int LatestSchemaVersion();

}  // namespace server
