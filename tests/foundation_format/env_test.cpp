// The server's base address: valid forms, and fixed from its first read on.
#include "foundation/format/env.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "mafia/build_settings.h"

namespace foundation {
namespace {

// Pins down which base addresses are accepted and when one may still be replaced. IsValidDomain is
// checked alone; DomainSetting is then taken through override, first read and refusal, and Env
// repeats that sequence on the process's shared setting. Order matters throughout, since the first
// read freezes the value.
TEST(DomainRules, AbsoluteHttpEndingWithSlash) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& c :
       {Case{"https://mafia.example/", true}, Case{"http://127.0.0.1:8443/", true},
        Case{"HTTPS://Mafia.Example/api/v1/", true}, Case{"https://mafia.example", false},
        Case{"ftp://mafia.example/", false}, Case{"mafia.example/", false}, Case{"https:///", false},
        Case{"https://", false}, Case{"", false}, Case{"https://mafia .example/", false},
        Case{"https://mafia.example/?a=/", false}, Case{"https://mafia.example/#/", false},
        Case{"https://mafia.example/\n", false}, Case{"/api/", false}}) {
    EXPECT_EQ(IsValidDomain(c.text), c.valid) << c.text;
  }
}

TEST(DomainSetting, OverrideOnlyBeforeFirstRead) {
  DomainSetting setting("https://a.example/");
  EXPECT_FALSE(setting.fixed());
  setting.Override("http://127.0.0.1:9000/");
  setting.Override("http://127.0.0.1:9001/");  // still unread: the last one holds
  // The missing final slash makes this invalid; the refused call leaves the 9001 address in place,
  // as the next read shows.
  EXPECT_THROW(setting.Override("http://127.0.0.1:9002"), std::invalid_argument);
  EXPECT_EQ(setting.Get(), "http://127.0.0.1:9001/");
  EXPECT_TRUE(setting.fixed());
  // The address is valid, so the refusal comes from the earlier read. std::invalid_argument
  // derives from std::logic_error, so an invalid address here would prove nothing.
  EXPECT_THROW(setting.Override("https://b.example/"), std::logic_error);
  EXPECT_EQ(setting.Get(), "http://127.0.0.1:9001/");
  EXPECT_THROW(DomainSetting("no-scheme/"), std::invalid_argument);
}

// The only test that touches the process's own setting.
TEST(Env, DomainIsTheBuildSettingOrTheEarlyOverride) {
  EXPECT_TRUE(IsValidDomain(mafia::build::kDomain));
  // Must come before any read of Env::Domain() in this process, and the value then stays until the
  // process ends.
  Env::OverrideDomain("http://127.0.0.1:18443/");
  EXPECT_EQ(Env::Domain(), "http://127.0.0.1:18443/");
  EXPECT_THROW(Env::OverrideDomain(mafia::build::kDomain), std::logic_error);
  EXPECT_EQ(Env::Domain(), "http://127.0.0.1:18443/");
}

}  // namespace
}  // namespace foundation
