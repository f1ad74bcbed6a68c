// mafia-client's service flags: taken out of the command line before the view's own, checked here.
#include "services/service_options.h"

#include <gtest/gtest.h>

namespace {

// Feeds word lists to ParseServiceOptions and checks the three parts of its result: the error
// text, the service settings and the words left over for the view. One long list mixes both kinds
// of flags, so it proves that values reach their fields and that foreign words survive in order. A
// table of unusable pairs looks only at whether an error is reported, and the last case covers a
// bare word that is a link. The cases share no state and can run in any order.
TEST(ServiceOptions, TakesItsFlagsAndLeavesTheViewsOwn) {
  auto split = services::ParseServiceOptions({"--headless",
                                         "--server",
                                         "https://10.0.0.5:8443",
                                         "--ca-file",
                                         "/ca.pem",
                                         "--broker",
                                         "10.0.0.5:1884",
                                         "--voice",
                                         "[::1]:64739",
                                         "--voice-cert",
                                         "/voice.pem",
                                         "--voice-domain",
                                         "voice.example",
                                         "--data-dir",
                                         "/tmp/d",
                                         "--refuse-permission",
                                         "RECORD_AUDIO",
                                         "--no-push",
                                         "--script",
                                         "play",
                                         "--outbox",
                                         "/o.jsonl",
                                         "--phone",
                                         "09120000001",
                                         "--game",
                                         "2",
                                         "--script-timeout",
                                         "30",
                                         "--size",
                                         "360x640"});
  ASSERT_TRUE(split.error.empty()) << split.error;
  const auto& o = split.services;
  EXPECT_EQ(o.server, "https://10.0.0.5:8443/") << "the base address always ends with /";
  EXPECT_EQ(o.ca_file, "/ca.pem");
  // Fatal, because both are dereferenced in the checks that follow.
  ASSERT_TRUE(o.broker && o.voice);
  EXPECT_EQ(o.broker->host, "10.0.0.5");
  EXPECT_EQ(o.broker->port, 1884);
  // The brackets of an IPv6 host are stripped: "[::1]:64739" becomes host "::1" and port 64739.
  // Without brackets such an address is refused, as the next test checks.
  EXPECT_EQ(o.voice->host, "::1");
  EXPECT_EQ(o.voice->port, 64739);
  EXPECT_EQ(o.voice_cert, "/voice.pem");
  EXPECT_EQ(o.voice_domain, "voice.example");
  EXPECT_EQ(o.data_dir, "/tmp/d");
  EXPECT_EQ(o.refuse_permissions, "RECORD_AUDIO");
  EXPECT_TRUE(o.no_push);
  EXPECT_EQ(o.script, "play");
  EXPECT_EQ(o.outbox, "/o.jsonl");
  EXPECT_EQ(o.phone, "09120000001");
  EXPECT_EQ(o.game, 2);
  EXPECT_DOUBLE_EQ(o.script_timeout, 30);
  // The leftovers keep their order even though all the service flags stood between "--headless"
  // and "--size".
  EXPECT_EQ(split.rest, (std::vector<std::string>{"--headless", "--size", "360x640"}));
}

TEST(ServiceOptions, RefusesUnusableValues) {
  // The first entry spells out its type because the loop cannot deduce an element type from bare
  // nested braces. Ports 0 and 99999 both fall outside the usable range of 1 to 65535.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--server", "ftp://x/"},
                                       {"--server", "https://"},
                                       {"--broker", "localhost"},
                                       {"--broker", "host:0"},
                                       {"--voice", "::1:64738"},
                                       {"--voice", "h:99999"},
                                       {"--phone", "0912"},
                                       {"--script", "dance"},
                                       {"--script", "play"},  // without --outbox
                                       {"--game", "0"},
                                       {"--script-timeout", "-1"},
                                       {"--data-dir"}}) {
    // The size check in the message is needed for "--data-dir", which stands alone: it has no
    // bad[1] to print.
    EXPECT_FALSE(services::ParseServiceOptions(bad).error.empty())
        << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
  }
}

}  // namespace

TEST(ServiceOptions, AMafiaLinkIsTheLaunchLinkNotASceneName) {
  auto split = services::ParseServiceOptions({"--headless", "mafia://open?Roles", "Homepage"});
  ASSERT_TRUE(split.error.empty()) << split.error;
  EXPECT_EQ(split.services.deep_link, "mafia://open?Roles");
  EXPECT_EQ(split.rest, (std::vector<std::string>{"--headless", "Homepage"}));
}
