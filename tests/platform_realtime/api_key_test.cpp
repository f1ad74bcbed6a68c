#include "platform/realtime/api_key.h"

#include <gtest/gtest.h>

#include "mafia/build_settings.h"

namespace {

TEST(ApiKey, ReadsTheThreeParts) {
  auto key = realtime::ParseApiKey("app_1.key-2:s3cr:et");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->app_id, "app_1");
  EXPECT_EQ(key->key_id, "key-2");
  EXPECT_EQ(key->secret, "s3cr:et");
  EXPECT_TRUE(realtime::ParseApiKey(mafia::build::kRealtimeKey)) << "the build's key keeps the form";
}

TEST(ApiKey, RefusesOtherForms) {
  for (const char* bad : {"", "appkey:secret", "app.key", ".key:secret", "app.:secret",
                          "app.key:", "a/b.key:s", "app.k#y:s", "app.key:with space"})
    EXPECT_FALSE(realtime::ParseApiKey(bad)) << bad;
}

}  // namespace
