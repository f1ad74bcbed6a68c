// A 12-seat "states" message as the server sends it every step: the step, its timing, one entry per
// seat and the roster (~3.7 kB). Shared by the records and the realtime benches.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace bench {

inline std::string StatesMessage() {
  static const char* kSides[] = {"white", "dark",  "white", "independent", "white", "dark",
                                 "white", "white", "dark",  "white",       "white", "white"};
  nlohmann::json seats = nlohmann::json::array();
  nlohmann::json roster = nlohmann::json::array();
  for (int seat = 0; seat < 12; ++seat) {
    nlohmann::json p = {
        {"side", kSides[seat]},
        {"state", seat == 4 ? "killed" : "alive"},
        {"order", seat},
        {"connection", std::to_string(100200 + seat * 17)},
        {"name", "بازیکن شماره " + std::to_string(seat + 1)},
        {"avatar", "https://127.0.0.1:8443/storage/avatars/" + std::to_string(100200 + seat * 17) + ".png"},
        {"icon", "https://127.0.0.1:8443/storage/roles/" + std::string(kSides[seat]) + ".png"},
        {"id", 100200 + seat * 17},
    };
    seats.push_back(p);
    roster.push_back({{"id", 100200 + seat * 17}, {"order", seat}, {"state", p["state"]}});
  }
  nlohmann::json message = {
      {"status", true},
      {"data",
       {{"state", "talking"},
        {"checksum", "5f2b9c0e41d7a6b3c8e9f0a1b2c3d4e5"},
        {"actionTime", 45},
        {"speakerID", 3},
        {"current_round", "2"},
        {"currentState", {{"now", "day"}, {"step", "صحبت روز دوم"}, {"time", "00:45"}}},
        {"states", seats},
        {"players", roster},
        {"deaths", nlohmann::json::array({seats[4]})}}},
  };
  return message.dump();
}

}  // namespace bench
