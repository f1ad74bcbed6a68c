// The room scene's references: each list names a controller field and where the scene keeps it.
// The same lists declare the fields (room_controller.h) and bind them (LoadingRoom::Bind), so a name
// cannot be declared without being bound.
#pragma once

// Text labels: X(field, path)
#define ROOM_LABELS(X)                                                    \
  X(time, "Canvas/Searching/Time")                                        \
  X(spentTime, "Canvas/TopBar/SpentTime")                                 \
  X(GameTime, "Canvas/TopBar/GameTime")                                   \
  X(title, "Canvas/Card/Title")                                           \
  X(ingameTitle, "Canvas/Playing/IngameTitle")                            \
  X(description, "Canvas/Card/Description")                               \
  X(inquiryResultWhites, "Canvas/InquiryResult/Whites/Count")             \
  X(inquiryResultDarks, "Canvas/InquiryResult/Darks/Count")               \
  X(inquiryResultIndependents, "Canvas/InquiryResult/Independents/Count") \
  X(upTitle, "Canvas/TopBar/UpTitle")                                     \
  X(totalMatches, "Canvas/ProfileBox/TotalMatches")                       \
  X(profileName, "Canvas/ProfileBox/ProfileName")                         \
  X(age, "Canvas/ProfileBox/Age")                                         \
  X(wins, "Canvas/ProfileBox/Wins")                                       \
  X(score, "Canvas/ProfileBox/Score")                                     \
  X(notificationText, "Canvas/Notification/Text")

// Audio sources.
#define ROOM_AUDIO_SOURCES(X)                                      \
  X(connection_notificaton, "Canvas/Audio/ConnectionNotification") \
  X(Vocal, "Canvas/Audio/Vocal")                                   \
  X(backgroundMusic, "Canvas/Audio/BackgroundMusic")

// Panels, boxes and other plain objects.
#define ROOM_OBJECTS(X)                                                   \
  X(whiteCard, "Canvas/ScrollViewParent/Templates/WhiteCard")             \
  X(darkCard, "Canvas/ScrollViewParent/Templates/DarkCard")               \
  X(independentCard, "Canvas/ScrollViewParent/Templates/IndependentCard") \
  X(ScrollView, "Canvas/ScrollViewParent/ScrollView")                     \
  X(ScrollViewParent, "Canvas/ScrollViewParent")                          \
  X(adLayer, "Canvas/Searching/AdLayer")                                  \
  X(fadeLayer, "Canvas/FadeLayer")                                        \
  X(alarmLayer, "Canvas/AlarmLayer")                                      \
  X(searching, "Canvas/Searching")                                        \
  X(card, "Canvas/Card")                                                  \
  X(playing, "Canvas/Playing")                                            \
  X(abilityCard, "Canvas/AbilityCard")                                    \
  X(roleCard, "Canvas/RoleCard")                                          \
  X(abilityBox, "Canvas/AbilityBox")                                      \
  X(ownerBox, "Canvas/OwnerBox")                                          \
  X(adminBox, "Canvas/AdminBox")                                          \
  X(closeLobbyBox, "Canvas/CloseLobbyBox")                                \
  X(ability1, "Canvas/AbilityBox/Ability1")                               \
  X(ability2, "Canvas/AbilityBox/Ability2")                               \
  X(ability3, "Canvas/AbilityBox/Ability3")                               \
  X(lastCardsBox, "Canvas/LastCardsBox")                                  \
  X(finalLastCard, "Canvas/FinalLastCard")                                \
  X(playerParent, "Canvas/PlayerScrolView/Viewport/Content")              \
  X(playerSample, "Canvas/PlayerScrolView/PlayerSample")                  \
  X(playerScrolView, "Canvas/PlayerScrolView")                            \
  X(counter, "Canvas/TopBar/Counter")                                     \
  X(additionalBox, "Canvas/AdditionalBox")                                \
  X(roleButton, "Canvas/AdditionalBox/Godfather/Roles/RoleButton")        \
  X(rolesScrollView, "Canvas/AdditionalBox/Godfather/Roles")              \
  X(dayClickBox, "Canvas/DayClickBox")                                    \
  X(profileBox, "Canvas/ProfileBox")                                      \
  X(infoBox, "Canvas/InfoBox")                                            \
  X(notification, "Canvas/Notification")                                  \
  X(loop, "Canvas/Playing/Loop")                                          \
  X(mainPanel, "Canvas/MainPanel")                                        \
  X(ownerPanel, "Canvas/OwnerPanel")                                      \
  X(adminPanel, "Canvas/AdminPanel")                                      \
  X(viewerPanel, "Canvas/ViewerPanel")                                    \
  X(waiterPanel, "Canvas/WaiterPanel")                                    \
  X(heartObject, "Canvas/HeartObject")                                    \
  X(watcherPanel, "Canvas/WatcherPanel")                                  \
  X(camera, "Main Camera")

// The table's own references (members of the seat table).
#define ROOM_TABLE_OBJECTS(X)                              \
  X(canvas, "Canvas")                                      \
  X(playersParent, "Canvas/Table/Players")                 \
  X(leftSideTemplate, "Canvas/Table/Templates/LeftSeat")   \
  X(rightSideTemplate, "Canvas/Table/Templates/RightSeat") \
  X(topSideTemplate, "Canvas/Table/Templates/TopSeat")     \
  X(bottomSideTemplate, "Canvas/Table/Templates/BottomSeat")

// Buttons.
#define ROOM_BUTTONS(X)                          \
  X(Like, "Canvas/MainPanel/Like")               \
  X(Dislike, "Canvas/MainPanel/Dislike")         \
  X(Challenge, "Canvas/MainPanel/Challenge")     \
  X(Vote, "Canvas/MainPanel/Vote")               \
  X(Inquiry, "Canvas/MainPanel/Inquiry")         \
  X(Next, "Canvas/MainPanel/Next")               \
  X(ShowInquiry, "Canvas/MainPanel/ShowInquiry") \
  X(Chaos1, "Canvas/MainPanel/ChaosBox/Chaos1")  \
  X(Chaos2, "Canvas/MainPanel/ChaosBox/Chaos2")  \
  X(Gun, "Canvas/MainPanel/Gun")                 \
  X(WatcherNext, "Canvas/WatcherPanel/Next")

// Images.
#define ROOM_IMAGES(X)                               \
  X(avatar, "Canvas/Card/Avatar")                    \
  X(ingameAvatar, "Canvas/Playing/IngameAvatar")     \
  X(cardBack, "Canvas/Card/CardBack")                \
  X(ingameCardBack, "Canvas/Playing/IngameCardBack") \
  X(dayTime, "Canvas/TopBar/DayTime")

// Sprites, by their scene asset name: X(field)
#define ROOM_SPRITES(X)                                                                           \
  X(day)                                                                                          \
  X(night)                                                                                        \
  X(whites) X(independents) X(darks) X(sun) X(moon) X(mafia) X(shot) X(sixsense) X(buy) X(locked) \
      X(defaultAvatar)

// Narration and music clips, by their scene asset name: X(field)
#define ROOM_CLIPS(X)                                                                                        \
  X(alarmMusic)                                                                                              \
  X(blindDaySound)                                                                                           \
  X(onShotMusic) X(Befarmaeid) X(Understood) X(darksWon) X(explotion) X(ambulance) X(independentWon)         \
      X(whitesWon) X(gameOver) X(inquirySound) X(blindDayFinished) X(blindNightMafia) X(wakeupMafia)         \
          X(readyForJudgement) X(primaryJudgementEnd) X(exileJudgementEnd) X(lastCardSound)                  \
              X(beautifulMindCard) X(redCarpetCard) X(imperisonCard) X(silenceCard) X(shotCard)              \
                  X(showIdentityCard) X(faceOffCard) X(greenMileCard) X(thanksSound) X(nightMusic)           \
                      X(mainMusic) X(chaos) X(kaneAsk) X(nostraAsk) X(guardAsk) X(commanderAsk)              \
                          X(detectiveAsk) X(reporterAsk) X(lawyerAsk) X(sherlockAsk) X(bodyguardAsk)         \
                              X(bombcodeAsk) X(gunnerAsk) X(hunterAsk) X(jackAsk) X(keeperAsk)               \
                                  X(keeperAgreed) X(keeperDeclined) X(natashaAsk) X(oceanAsk) X(oceanWakeup) \
                                      X(proAsk) X(strongmanAsk) X(loenAsk) X(constantineAsk) X(doctorAsk)    \
                                          X(kaneDid) X(constantineDid) X(darksShot) X(darksBuy)              \
                                              X(darksSixSense) X(welcomeToDarks) X(vasiatSound)

// Clip arrays with the fewest clips each must hold: X(field, at_least)
#define ROOM_CLIP_ARRAYS(X) X(nextSound, 2) X(ItIsDay, 3) X(ItIsNight, 1)

// Where the lists of several objects live.
namespace room::paths {
// This path and those below name a place in the scene by its parents, from the root down,
// separated by slashes. The compiler cannot check them, so a renamed or moved scene object needs
// the same edit here. They stay out of the X lists because an X entry declares one field for one
// object. This one shares the parent "Canvas/Table" with the players' parent and the four seat
// templates in ROOM_TABLE_OBJECTS, so moving the table means changing all six strings.
inline constexpr const char* kGods = "Canvas/Table/Gods";
// The cards lie inside "Canvas/LastCardsBox", which ROOM_OBJECTS binds separately as lastCardsBox.
// The two strings are written out independently, so renaming the box in the scene means changing
// both; with one missed, the box could still be found while its cards could not.
inline constexpr const char* kLastCards = "Canvas/LastCardsBox/Cards";
// No entry of the X lists lies under "Canvas/Palette", so this constant is the one place in these
// references that has to follow a change to that part of the scene.
inline constexpr const char* kGrey = "Canvas/Palette/Grey";
// The same object is the ancestor of the three count labels in ROOM_LABELS: adding
// "/Whites/Count", for example, gives the path of inquiryResultWhites. The object itself has no
// entry in ROOM_OBJECTS, and a rename here has to be repeated in those three label entries.
inline constexpr const char* kInquiryResult = "Canvas/InquiryResult";
// Day and night each have their own path under "Canvas/Background". They are scene objects, unlike
// the sprites day and night in ROOM_SPRITES, which are found by asset name; the dayTime image at
// "Canvas/TopBar/DayTime" is a third, separate thing. A change to one of these leaves the others
// untouched.
inline constexpr const char* kDayVideo = "Canvas/Background/Day";
// The counterpart of kDayVideo and a sibling of it in the scene, so a rename of
// "Canvas/Background" affects both. It is the last path in this namespace: the constant after it
// holds a clip name, which must not be passed to a scene lookup.
inline constexpr const char* kNightVideo = "Canvas/Background/Night";
// The clip the microphone cue source plays.
inline constexpr const char* kConnectionCue = "micCue";
}  // namespace room::paths
