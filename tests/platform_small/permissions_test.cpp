/*
 * Puts two permission backends through the same two calls, a query and a request. One takes its
 * refusals from parsed policy text and keeps them whatever is asked. The other starts with nothing
 * granted and changes its answer when a scripted request or a direct grant arrives. Both keep a
 * list of the requests made.
 */
#include <gtest/gtest.h>

#include "platform/permissions/desktop_permissions.h"
#include "platform/permissions/recording_permissions.h"

namespace pp = platform::permissions;

TEST(DesktopPermissions, GrantsAllButTheRefusedOnes) {
  pp::DesktopPermissions open;
  for (auto* p : {pp::kRecordAudio, pp::kPostNotifications, pp::kReadExternalStorage})
    EXPECT_TRUE(open.HasUserAuthorizedPermission(p)) << p;

  // The text mixes a bare name with a fully prefixed one and puts blanks around the comma, and
  // both entries must still match their constants.
  pp::DesktopPermissions refusing(
      pp::DesktopPolicy::Parse(" RECORD_AUDIO , android.permission.READ_EXTERNAL_STORAGE"));
  EXPECT_FALSE(refusing.HasUserAuthorizedPermission(pp::kRecordAudio));
  EXPECT_TRUE(refusing.HasUserAuthorizedPermission(pp::kPostNotifications));
  EXPECT_FALSE(refusing.HasUserAuthorizedPermission(pp::kReadExternalStorage));
  refusing.RequestUserPermission(pp::kRecordAudio);
  EXPECT_FALSE(refusing.HasUserAuthorizedPermission(pp::kRecordAudio)) << "asking again changes nothing";
  EXPECT_EQ(refusing.requests(), std::vector<std::string>{pp::kRecordAudio});
}

TEST(DesktopPermissions, EmptyPolicyTextRefusesNothing) {
  EXPECT_TRUE(pp::DesktopPolicy::Parse("").refused.empty());
  EXPECT_TRUE(pp::DesktopPolicy::Parse(" , ,").refused.empty());
}

TEST(RecordingPermissions, AnswersAsScriptedAndLater) {
  pp::RecordingPermissions p;
  p.AnswerRequests(pp::kPostNotifications, pp::Answer::Grant);
  p.AnswerRequests(pp::kReadExternalStorage, pp::Answer::Refuse);
  EXPECT_FALSE(p.HasUserAuthorizedPermission(pp::kPostNotifications)) << "nothing before the question";
  p.RequestUserPermission(pp::kRecordAudio);
  p.RequestUserPermission(pp::kPostNotifications);
  p.RequestUserPermission(pp::kReadExternalStorage);
  EXPECT_FALSE(p.HasUserAuthorizedPermission(pp::kRecordAudio)) << "unanswered";
  EXPECT_TRUE(p.HasUserAuthorizedPermission(pp::kPostNotifications));
  EXPECT_FALSE(p.HasUserAuthorizedPermission(pp::kReadExternalStorage));
  p.Grant(pp::kRecordAudio);
  EXPECT_TRUE(p.HasUserAuthorizedPermission(pp::kRecordAudio));
  // Grant changes the state without counting as a request, so only the three questions above are
  // listed, the unanswered one included.
  EXPECT_EQ(p.requests().size(), 3u);
}
