// The operator's command line of mafia-server, run beside (or instead of) the server on the same data
// folder:
//
//   mafia-server operator [--data DIR] [--static DIR] pending
//   mafia-server operator [--data DIR] [--static DIR] approve ACCOUNT
//   mafia-server operator [--data DIR] [--static DIR] refuse ACCOUNT
//   mafia-server operator [--data DIR] add-promo CODE COINS
//
// "approve" moves the account's uploaded picture into the static folder and makes it the avatar;
// "refuse" deletes it and gives back the gems the upload cost. Either way the player may upload again.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace server {

// Runs one operator command; `args` are the words after "operator". Returns the exit code.
int RunOperator(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace server
