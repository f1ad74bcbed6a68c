// mafia-bot's command line: the service flags it shares with the client, its own flags, and clear
// errors for what it cannot use.
#include <gtest/gtest.h>

#include "bots/bot_options.h"

namespace {

// Each test hands an argument list straight to ParseBotOptions and checks the two things it
// returns, an error text and the parsed options; no bot process is started. An empty error means
// the arguments were accepted, so the accepting tests assert that before they look at any option.
// Refusals are matched by a fragment of the message, mostly the name of the flag at fault, which
// leaves the rest of the wording free to change.
TEST(BotOptions, TakesTheServiceFlagsAndItsOwn) {
  auto parsed = bots::ParseBotOptions({"--server", "https://127.0.0.1:5000", "--outbox", "/tmp/o.jsonl", "--broker",
                                       "127.0.0.1:1883", "--seed", "42", "--time-scale", "20", "--until", "seated",
                                       "--no-speech", "--game", "2", "--frame-rate", "15"});
  ASSERT_EQ(parsed.error, "");
  const auto& o = parsed.options;
  // The address went in without a trailing slash and has to come out with one.
  EXPECT_EQ(o.services.server, "https://127.0.0.1:5000/");
  EXPECT_EQ(o.services.outbox, "/tmp/o.jsonl");
  // A fatal check, because the next line dereferences the optional.
  ASSERT_TRUE(o.services.broker.has_value());
  EXPECT_EQ(o.services.broker->port, 1883);
  EXPECT_EQ(o.services.game, 2);
  EXPECT_EQ(o.seed, 42u);
  EXPECT_DOUBLE_EQ(o.time_scale, 20);
  EXPECT_DOUBLE_EQ(o.frame_rate, 15);
  EXPECT_FALSE(o.until_game_over);
  EXPECT_FALSE(o.speak);
  EXPECT_FALSE(o.services.log_to_stderr) << "a bot prints its own progress";
  EXPECT_FALSE(o.scene_folder.empty());
}

TEST(BotOptions, TheGatedVoiceAndTheProbes) {
  const std::vector<std::string> base = {"--server", "http://127.0.0.1:1/", "--outbox", "o", "--voice", "127.0.0.1:6000"};
  // Copies the base list on each call, so flags from one case cannot leak into the next.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return bots::ParseBotOptions(args);
  };
  auto plain = with({});
  ASSERT_EQ(plain.error, "");
  EXPECT_FALSE(plain.options.services.voice_gated);
  EXPECT_FALSE(plain.options.force_mic_open || plain.options.force_speaker_open);
  auto gated = with({"--voice-gated", "--voice-record", "/tmp/v.jsonl", "--force-mic-open"});
  ASSERT_EQ(gated.error, "");
  EXPECT_TRUE(gated.options.services.voice_gated);
  EXPECT_FALSE(gated.options.services.night_voice.has_value());
  EXPECT_EQ(gated.options.voice_record, "/tmp/v.jsonl");
  EXPECT_TRUE(gated.options.force_mic_open);
  EXPECT_FALSE(gated.options.force_speaker_open);
  auto night = with({"--night-voice", "127.0.0.1:6009", "--force-speaker-open"});
  ASSERT_EQ(night.error, "");
  // Only --night-voice was passed here, not --voice-gated: naming a night server must switch the
  // gate on by itself.
  EXPECT_TRUE(night.options.services.voice_gated) << "a night server is the gate's";
  ASSERT_TRUE(night.options.services.night_voice.has_value());
  EXPECT_EQ(night.options.services.night_voice->port, 6009);
  EXPECT_TRUE(night.options.force_speaker_open);
  EXPECT_NE(with({"--night-voice", "nowhere"}).error.find("--night-voice"), std::string::npos);
}

TEST(BotOptions, RefusesWhatItCannotUse) {
  const std::vector<std::string> base = {"--server", "http://127.0.0.1:1/", "--outbox", "o"};
  struct Case {
    std::vector<std::string> extra;
    const char* says;
  };
  // The required flags come first in every case, so only the added ones can be at fault. Zero and
  // 5000 lie outside the accepted time scales, and the last case ends the list with a flag that
  // has no value.
  for (const Case& c : {Case{{"--seed", "x"}, "--seed"}, Case{{"--time-scale", "0"}, "--time-scale"},
                        Case{{"--time-scale", "5000"}, "at most 1000"}, Case{{"--until", "later"}, "--until"},
                        Case{{"--bogus"}, "--bogus"}, Case{{"--seed"}, "--seed"}}) {
    auto args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto parsed = bots::ParseBotOptions(args);
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
  EXPECT_NE(bots::ParseBotOptions({"--outbox", "o"}).error.find("--server"), std::string::npos);
  EXPECT_NE(bots::ParseBotOptions({"--server", "http://127.0.0.1:1/"}).error.find("--outbox"), std::string::npos);
}

}  // namespace
