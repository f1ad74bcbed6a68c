// What each recipient sees of a room: the roster ("connected" pushes and the join and list answers),
// built per recipient. A role reaches its own player and the gods only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/context.h"
#include "server/lobby_store.h"
#include "server/models.h"
#include "server/outbox.h"

namespace server {

// What a running game adds to its roster: each seat's state in the game, the step title and game
// time shown in the header, and the current speaker (who gets the microphone back on a rejoin).
struct RunningView {
  std::vector<std::string> seat_states;  // by seat; empty: the stored seat states
  std::string step, time;
  std::optional<int> current_speaker;
  // The win step was sent: only the closing talk runs before the room closes.
  bool ended = false;
};

class RoomViews {
 public:
  explicit RoomViews(Context& ctx) : ctx_(ctx) {}

  // One read of the accounts and roles serves every member's copy of one change.
  struct Cache {
    std::map<int64_t, std::optional<AccountRow>> accounts;
    std::map<int64_t, std::optional<RoleRow>> roles;
  };

  rec::Data RosterFor(const LobbyRow& lobby, const std::vector<SeatRow>& seats, int64_t recipient,
                      const RunningView* running = nullptr, Cache* cache = nullptr);
  // A "connected" push of the roster to every member.
  void AddRoster(const LobbyRow& lobby, const std::vector<SeatRow>& seats, const RunningView* running, Batch* batch);

 private:
  const std::optional<AccountRow>& Account(Cache& cache, int64_t id);
  const std::optional<RoleRow>& Role(Cache& cache, int64_t id);

  Context& ctx_;
};

}  // namespace server
