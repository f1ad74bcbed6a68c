// mafia-bot: one headless client of the real client code (the screens, the room, the services) with a
// script at the controls. It signs in, enters a ranked room and plays the game to its end; one bot per
// process, because the room controller keeps room-wide state for its process.
#include <signal.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "assets/clip_index.h"
#include "bots/bot_options.h"
#include "bots/listening_sink.h"
#include "bots/player_script.h"
#include "bots/scaled_clock.h"
#include "bots/voice_probe.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "services/composition.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  bots::ParsedBotOptions parsed = bots::ParseBotOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help || !parsed.error.empty()) {
    if (!parsed.error.empty()) std::cerr << "mafia-bot: " << parsed.error << "\n";
    std::cerr << bots::BotUsage();
    return parsed.help ? 0 : 2;
  }
  const bots::BotOptions& o = parsed.options;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    bots::ScaledClock clock(o.time_scale);
    engine::Engine engine(clock);
    engine.set_frame_rate(o.frame_rate);
    auto& scenes = engine.scenes();
    scenes.SetSceneFolder(o.scene_folder);
    // Headless devices, with ears that count the table talk that reaches the bot.
    services::ServiceOptions service_options = o.services;
    service_options.clock_scale = o.time_scale;
    services::Composition composition(engine, service_options, [](platform::permissions::Permissions&) {
      services::Devices d;
      d.speaker = std::make_unique<bots::ListeningSink>();
      return d;
    });
    // Narration waits the length of what the build generated, as in the app.
    assets::InstallClipIndex(scenes,
                             std::make_shared<assets::ClipIndex>(assets::LoadClipIndex(assets::DefaultClipIndexPath())));

    std::unique_ptr<bots::VoiceRecorder> recorder;
    if (!o.voice_record.empty())
      recorder = std::make_unique<bots::VoiceRecorder>(composition.services(), o.voice_record);
    std::unique_ptr<bots::ForcedOpenVoice> hostile;
    if (o.force_mic_open || o.force_speaker_open)
      hostile = std::make_unique<bots::ForcedOpenVoice>(composition.services(), o.force_mic_open,
                                                        o.force_speaker_open);
    bots::ScriptOptions script;
    script.outbox = o.services.outbox;
    script.phone = o.services.phone;
    script.player_name = o.services.player_name;
    script.game = o.services.game;
    // Time limits are given in real seconds; the script counts on the bot's clock.
    script.timeout = o.timeout * o.time_scale;
    script.game_timeout = o.game_timeout * o.time_scale;
    script.until = o.until_game_over ? bots::ScriptOptions::Until::kGameOver : bots::ScriptOptions::Until::kSeated;
    script.seed = o.seed;
    script.speak = o.speak;
    script.speech_dir = o.speech_dir;
    script.prefix = "bot";
    using Entry = bots::ScriptOptions::Entry;
    script.entry = o.friendly == "owner"    ? Entry::kFriendlyOwner
                   : o.friendly == "player" ? Entry::kFriendlyPlayer
                   : o.friendly == "god"    ? Entry::kFriendlyGod
                                            : Entry::kRanked;
    script.friendly_scenario = o.scenario;
    script.lobby_name = o.lobby_name;
    script.lobby_password = o.lobby_password;
    script.clock_scale = o.time_scale;
    int code = 1;
    bool done = false;
    auto player = std::make_unique<bots::PlayerScript>(composition.services(), script, std::cout);
    player->on_finish = [&](int c) {
      code = c;
      done = true;
    };
    scenes.Load("Authentication");
    engine.Tick();
    player->Start();
    while (!done && !g_stop) engine.Tick();
    if (g_stop && !done) {
      player->Say("stopped by a signal");
      code = 130;
    }
    player.reset();
    hostile.reset();
    recorder.reset();
    composition.Quit();
    return code;
  } catch (const std::exception& e) {
    std::cerr << "mafia-bot: " << e.what() << "\n";
    return 1;
  }
}
