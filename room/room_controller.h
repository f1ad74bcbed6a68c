// The game room's controller: one object of this class lives in the room scene. It holds every
// reference to the scene's widgets, the room-wide state that all the room's methods share, the
// realtime client of the visit and the voice channel flag. Its methods are split over files by
// concern (room_entry.cpp, room_realtime.cpp, room_roster.cpp, room_voice.cpp, room_images.cpp,
// room_table.cpp, room_state.cpp, room_notice.cpp, room_leave.cpp, room_bind.cpp, room_pending.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/behaviour.h"
#include "engine/components.h"
#include "engine/routine.h"
#include "foundation/records/records.h"
#include "mafia/build_settings.h"
#include "platform/http/request.h"
#include "platform/realtime/client.h"
#include "platform/realtime/mqtt_client.h"
#include "room/room_context.h"
#include "room/room_references.h"
#include "room/seat_table.h"

namespace engine {
class Binder;
class SceneManager;
}  // namespace engine
namespace foundation::api {
class Endpoints;
}
namespace voice {
struct Participant;
}

namespace room {

using Models::Response::Data;
using Models::Response::General;
using Models::Response::Players;
using Models::Response::Text;

// The connection id of the player sitting on a seat (or a god place), so a gesture's sender can be
// checked against the seat it names.
struct SeatOccupant : engine::DataComponent<SeatOccupant> {
  const char* TypeName() const override { return "SeatOccupant"; }
  std::string connection;
};

// The action buttons the realtime connection wires on its first state change.
enum class ActionButton { Like, Dislike, Challenge, Vote, Inquiry, Gun, ShowInquiry, Next, WatcherNext };

class LoadingRoom : public engine::Behaviour {
 public:
  explicit LoadingRoom(RoomContext context);
  ~LoadingRoom() override;
  LoadingRoom(const LoadingRoom&) = delete;
  LoadingRoom& operator=(const LoadingRoom&) = delete;

  // Registers the scene "LoadingRoom": its setup puts a controller on the scene's "Room" object.
  static void Register(engine::SceneManager& scenes, RoomContext context);
  static constexpr const char* kSceneName = "LoadingRoom";
  static constexpr const char* kControllerObject = "Room";

  // ==== room-wide state: lives for the process, partly kept across visits =======================
  static inline LoadingRoom* instance = nullptr;
  static inline std::string _apiKey = mafia::build::kRealtimeKey;
  static inline int32_t _usageAmount = 0;
  static inline int32_t _abilities = 0;
  static inline int32_t _remainAbilities = 0;
  static inline int32_t _currentAvailableAmount = 0;
  static inline int32_t _temporaryAmount = 0;
  static inline int32_t _temporarySelfAmount = 0;
  static inline int32_t _currentOnSelf = 0;
  static inline int32_t _onSelfAmount = 0;
  static inline int32_t _perNightAmount = 0;
  static inline int32_t _currentRound = 0;
  static inline int32_t _unableAfter = 1000;
  static inline int32_t _unableBefore = 0;
  static inline int32_t _selectedPlayer = 0;
  static inline int32_t _maxCharacters = 0;
  static inline int32_t _perDayAmount = 0;
  static inline bool _inGame = false;
  static inline bool _canLike = false;
  static inline bool _canDislike = false;
  static inline bool _canVote = false;
  static inline bool _canNext = false;
  static inline bool _canChallenge = false;
  static inline bool _canInquiry = false;
  static inline bool _isInChaos = false;
  static inline bool _canUseAbility = false;
  static inline bool _initialized = false;
  static inline bool _realtimeInitialized = false;
  static inline bool _subscribed = false;
  static inline bool _connected = false;
  static inline bool _disconnected = false;
  static inline bool _listsChecked = true;
  static inline bool _voted = false;
  static inline bool _loaded = false;
  static inline bool _abilityUsed = false;
  static inline bool _canCount = false;
  static inline bool _stop = false;
  static inline bool _listenersAdded = false;
  static inline bool _hasSidedAbility = false;
  static inline bool _inputIsMute = true;
  static inline bool _outputIsMute = true;
  static inline bool _foreverMuted = false;
  static inline bool _heartClosed = true;
  static inline bool _isReady = false;
  static inline bool _shouldShow = false;
  static inline bool _finished = false;
  static inline int32_t clickedPlayer = 0;
  static inline std::array<Text, 5> cards{};
  static inline std::array<Text, 5> lastCardsDesc{};

  // Back to the values of a fresh process (tests start each case from there).
  static void ResetClassState();
  // The entry reset's part of the class-wide state (the fields not marked kept).
  static void ResetOnEntry();

  // ==== per-instance state =======================================================================
  std::map<std::string, std::string> lastCardsDescription;
  std::map<std::string, std::shared_ptr<engine::AudioClip>> roleClips;
  float _spentTime = 0;
  // The last step applied, as it came: a broker delivers at least once, so a step can come twice.
  std::string _appliedStep;
  // Every applied step gets the next number, and a phase timer keeps its step's. Timers of earlier
  // steps may still run when the win step comes; only the win step's own timer leaves the room.
  uint64_t _stepNumber = 0;
  uint64_t _endStepNumber = 0;
  bool _isJoined = false;
  bool _back = false;
  bool _iWas = false;
  bool allowRunManager = true;
  std::vector<engine::Object*> _musics;
  std::unique_ptr<realtime::Client> _realtime;
  realtime::ClientOptions _clientOptions;
  realtime::Channel* _channel = nullptr;

  // Table layout: the seat lists live in the table; these names are the room's view of them.
  SeatTable table_;
  float& sideRatio = table_.sideRatio;
  float& topBottomRatio = table_.topBottomRatio;
  std::vector<engine::Object*>& playersObjects = table_.playersObjects;
  std::vector<engine::Image*>& playersAvatar = table_.playersAvatar;
  std::vector<engine::Image*>& playersFrames = table_.playersFrames;
  std::vector<engine::Label*>& playersName = table_.playersName;
  std::vector<engine::Object*>& leftSideCharacters = table_.leftSideCharacters;
  std::vector<engine::Object*>& rightSideCharacters = table_.rightSideCharacters;
  std::vector<engine::Object*>& topSideCharacters = table_.topSideCharacters;
  std::vector<engine::Object*>& bottomSideCharacters = table_.bottomSideCharacters;
  engine::RectTransform& canvasRect = table_.canvasRect;
  int& currentSideCount = table_.currentSideCount;
  int& currentTopBottomCount = table_.currentTopBottomCount;

  // ==== scene references =========================================================================
#define ROOM_DECLARE_LABEL(name, path) engine::Label* name = nullptr;
#define ROOM_DECLARE_AUDIO(name, path) engine::AudioSource* name = nullptr;
#define ROOM_DECLARE_OBJECT(name, path) engine::Object* name = nullptr;
#define ROOM_DECLARE_BUTTON(name, path) engine::Button* name = nullptr;
#define ROOM_DECLARE_IMAGE(name, path) engine::Image* name = nullptr;
#define ROOM_DECLARE_SPRITE(name) std::shared_ptr<engine::Sprite> name;
#define ROOM_DECLARE_CLIP(name) std::shared_ptr<engine::AudioClip> name;
#define ROOM_DECLARE_CLIPS(name, at_least) std::vector<std::shared_ptr<engine::AudioClip>> name;
  ROOM_LABELS(ROOM_DECLARE_LABEL)
  ROOM_AUDIO_SOURCES(ROOM_DECLARE_AUDIO)
  ROOM_BUTTONS(ROOM_DECLARE_BUTTON)
  ROOM_IMAGES(ROOM_DECLARE_IMAGE)
  ROOM_SPRITES(ROOM_DECLARE_SPRITE)
  ROOM_CLIPS(ROOM_DECLARE_CLIP)
  ROOM_CLIP_ARRAYS(ROOM_DECLARE_CLIPS)
  ROOM_OBJECTS(ROOM_DECLARE_OBJECT)
#undef ROOM_DECLARE_LABEL
#undef ROOM_DECLARE_AUDIO
#undef ROOM_DECLARE_OBJECT
#undef ROOM_DECLARE_BUTTON
#undef ROOM_DECLARE_IMAGE
#undef ROOM_DECLARE_SPRITE
#undef ROOM_DECLARE_CLIP
#undef ROOM_DECLARE_CLIPS
  // The table's references are members of the table.
  engine::Object*& canvas = table_.canvas;
  engine::Object*& playersParent = table_.playersParent;
  engine::Object*& leftSideTemplate = table_.leftSideTemplate;
  engine::Object*& rightSideTemplate = table_.rightSideTemplate;
  engine::Object*& topSideTemplate = table_.topSideTemplate;
  engine::Object*& bottomSideTemplate = table_.bottomSideTemplate;

  // Per-seat highlight images (one per seat position) and the two god places.
  std::vector<engine::Image*> players;
  std::vector<engine::Object*> godsObjects;
  std::vector<engine::Image*> godsAvatar;
  std::vector<engine::Image*> godsFrames;
  std::vector<engine::Label*> godsName;
  std::vector<engine::Button*> lastCards;
  engine::Video* _day = nullptr;
  engine::Video* _night = nullptr;
  engine::Animator* inquiryResult = nullptr;
  engine::Color grey;
  // The tagged microphone and ready buttons, in scene order (equal numbers of each).
  std::vector<engine::Button*> micStateButtons;
  std::vector<engine::Button*> readyStateButtons;

  // Binds every reference above by its scene path; what the scene lacks is listed in the binder.
  void Bind(engine::Binder& binder);

  // ==== engine hooks =============================================================================
  void Start() override;   // the entry reset
  void Update() override;  // the per-frame clock
  void OnDestroy() override;
  // The application quits.
  void OnApplicationQuit();

  // ==== phases and leaving (room_state.cpp, room_leave.cpp) ======================================
  void Cleaner();
  void Back();
  void OnLeft();

  // ==== table layout (room_table.cpp) ============================================================
  void AddCharacter(int32_t count);
  void ArrangeCharacters();
  void RemoveCharacter(int32_t count);
  void RemoveFromLists(engine::Object* seat);
  void UpdateRatios(float newSideRatio, float newTopBottomRatio);
  EdgeCounts GetCharacterCounts() const;

  // ==== room entry (room_entry.cpp) ==============================================================
  engine::Routine FindRoom();
  engine::Routine JoinFriendlyRoom();
  engine::Routine Entered(General answer);
  engine::Routine CheckMe();
  engine::Routine LeaveRoom();

  // ==== realtime connection (room_realtime.cpp) ==================================================
  void InitializeRealtime();
  void OnConnectionStateChanged(realtime::ConnectionState state);
  engine::Routine ReconnectRealtime();
  void OnConnectedMessage(const realtime::Message& message);
  void OnSpeakersMessage(const realtime::Message& message);
  void OnListenersMessage(const realtime::Message& message);
  void OnDisconnectedMessage(const realtime::Message& message);
  void OnDarksMessage(const realtime::Message& message);
  // Publishes a record on the room channel (only "activities" is ever published).
  void Publish(const std::string& event, const General& record);
  // A server-only kind is honoured only when the server sent it.
  static bool IsFromServer(const realtime::Message& message);
  // A player's gesture is honoured only when it comes from the occupant of the seat it names.
  bool IsFromSeatOccupant(const realtime::Message& message, int32_t seat) const;
  // The occupant's connection id of a seat ("" when unknown).
  std::string SeatOccupantOf(int32_t seat) const;

  // ==== roster (room_roster.cpp) =================================================================
  engine::Routine UpdatePlayers(General answer);
  engine::Routine UpdateFriendlyPlayers(General answer);
  engine::Routine GetList();
  engine::Routine GetRoles();

  // ==== voice (room_voice.cpp) ===================================================================
  void JoinVoice();
  void LeaveVoice();
  void OnJoined(const std::string& channelName);
  void OnChannelLeft(const std::string& channelName);
  void OnAdded(const voice::Participant& participant);
  void OnRemoved(const voice::Participant& participant);
  void OnRecovered();
  void ChangeMic(engine::Object* button);
  bool voice_handlers_attached() const { return voice_handlers_attached_; }
  // A dark-team player keeps the night channel for the game: joined while the own side is dark (the
  // Nostra's is, but it is not of the team) and the room's voice is wanted, left otherwise; a refused
  // join is tried again at the next step.
  void FollowNightVoice(bool new_step);

  // ==== profile card and pictures (room_images.cpp) ==============================================
  engine::Routine GetData(int32_t seat);
  engine::Routine GetData(std::string connection);
  void LoadImage(engine::Image* target, Text url);
  void LoadCustomImage(Text url, engine::Image* target);
  engine::Routine LoadRoleImage();
  engine::Routine LoadBannerImage(engine::Object* target);

  // ==== notices (room_notice.cpp) ================================================================
  engine::Routine SendNotification(std::string message, float time);
  void CloseInfoBox();
  void CloseProfileBox();

  // ==== completed with the phase machine, the feed, actions, role card and host controls =========
  // (room_pending.cpp: named here so the wiring is in place; they do nothing yet.)
  void OnActivityMessage(const realtime::Message& message);
  void CanVoteCheck(bool can);
  void CanChaosCheck(bool can);
  void CanLikeCheck(bool can);
  void CanDisLikeCheck(bool can);
  void CanInquiryCheck(bool can);
  void CanNextCheck(bool can);
  void CanChallengeCheck(bool can);
  void LinkChallenges(int32_t seat);
  engine::Routine ActionCleaner(std::string act);
  void OnActionButton(ActionButton which);
  void OnLastCardButton(int32_t slot);

  // ==== phase machine, narration and phase timer (room_phases*.cpp, room_narration.cpp) =========
  using Clip = std::shared_ptr<engine::AudioClip>;
  // The "states" handler: intake, the prologue of every step, then the step's own part.
  void OnStatesMessage(const realtime::Message& message);
  // Plays `clip` on Vocal (cutting what plays), waits its length, then starts the timer if asked
  // (the timer of step number `step`).
  engine::Routine PlaySound(Clip clip, int32_t actionTime, bool callManager, uint64_t step = 0);
  // Plays the clips in turn, each under its "day" or night picture, then starts the timer if asked.
  engine::Routine PlaySound(std::vector<Clip> clips, int32_t actionTime, std::vector<std::string> times,
                            bool callManager, uint64_t step = 0);
  // The phase timer of step number `step`: opens voice by "IsSpeaker"/"IsListener", counts down,
  // then closes the phase; the win step's timer then leaves the room.
  engine::Routine Manager(int32_t actionTime, uint64_t step);

  // ==== player decisions (room_actions.cpp) ======================================================
  // The decision requests; the server answers through later "states" and "activities" only.
  engine::Routine Action(std::string act, int32_t player, std::optional<std::string> role = std::nullopt);
  engine::Routine Action(std::string act, std::string player, std::optional<std::string> role = std::nullopt);
  engine::Routine LastCard(std::string card, int32_t number);
  engine::Routine GoNext();
  // Publishes one activity on the room channel: a gesture (`response`) or a kind (`state`).
  void PublishActivity(std::optional<std::string> state, std::optional<std::string> response,
                       std::optional<Models::Response::Activity> activity);
  // Every way out of the room the player takes: realtime and voice left, then home.
  void LeaveByPlayer();
  // Wires the panels' Back and the searching panel's leave control to LeaveByPlayer.
  void WireWaysOut();
  // The roster's hosts (owner, moderators, gods) by connection id: who may send the host kinds.
  void RememberHosts(const Data& data);
  struct RosterHosts {
    std::string owner;
    std::vector<std::string> moderators;
    std::vector<std::string> gods;
  };
  RosterHosts hosts;
  // The feed's rows and the buttons' handlers (room_feed*.cpp, room_actions.cpp).
  struct FeedRows;
  struct ActionRows;

  // ==== role card and abilities (room_role_card.cpp) =============================================
  engine::Routine GetRoleDetails();
  // Bought, FaceOff, SherlockSixSense, Nostra Result, Nostra Dark: the own role changed.
  void NewRole(const General& message, const std::string& kind);
  // The night procedures "open / close the own abilities" (one ability: targets; several: the slots).
  void OpenOwnAbilities();
  void CloseOwnAbilities();
  void ShowRoles(engine::Button* button);
  void ShowCard();

  // ==== target selection and special answers (room_targets.cpp) ==================================
  void LinkPlayersNightVoid(bool canUseAbility, bool abilityUsed, bool isAsideAbility,
                            std::optional<std::string> cardNumber);
  void LinkPlayersDayVoid(bool canUse);
  void DisableClick();
  void DailyBoxFunction(const std::string& action);
  engine::Routine Blink(engine::Image* image, engine::Color colour);
  engine::Routine SixSense();
  engine::Routine Telemetry();
  void Answer(int32_t answer);
  void AnswerCode(int32_t answer);
  void SetBombCode(std::string code);
  void SendLetter(engine::InputField* field);
  void PlayWithMafia();
  void PlayWithCitizen();
  void GunUp();

  // ==== host and moderator controls (room_hosts.cpp) =============================================
  engine::Routine LinkForOwner();
  engine::Routine LinkForAdmin();
  void StartLobby(engine::Button* button);
  engine::Routine StartLobbyNow(engine::Button* button);
  void PauseLobby(engine::Object* button);
  engine::Routine PauseLobbyNow();
  void ContinueLobby(engine::Object* button);
  void CloseLobby(engine::Object* button);
  void CloseLobbyIsOkay();
  engine::Routine FinishCloseLobby();
  void ChangeReady(engine::Object* button);
  engine::Routine ChangeReadyState();
  void ChangeAdmins();
  void Exile();
  void GiveMic();
  void AdminExile();
  void HeartsOn();
  void CloseBoxes();

  // ==== texts and colours ========================================================================
  static constexpr const char* kUnknownError = "خطا ناشناخته!";
  static constexpr const char* kUnfinishedGame = "شمار در حال حاضر بازی تمام نشده ای دارید!";
  static constexpr const char* kProcessingError = "خطای پردازشی شناسایی شد!";
  static constexpr const char* kOutOfBound = "Out of bound safely";
  static constexpr engine::Color kOwnSeat{0.047058824f, 0.74509805f, 1, 1};
  static constexpr engine::Color kOtherSeat{0, 0.4745098f, 0.4392157f, 1};
  static constexpr engine::Color kNeutral{1, 1, 1, 1};
  static constexpr engine::Color kWhiteRole{0.5f, 0.5f, 0.5f, 1};
  static constexpr engine::Color kDarkRole{1, 0, 0, 1};
  static constexpr engine::Color kIndependentRole{0, 0, 1, 1};

  // The services (tests reach the store and the voice service through here).
  const RoomContext& context() const { return context_; }

 private:
  // room_entry.cpp
  void RankedSeatFill(const General& answer, int32_t i);
  void FriendlyPlayerFill(const General& answer, const Players& p, int32_t s, bool created);
  void FillGods(const Data& data, bool mark_watcher, bool set_iwas);
  void SetupLastCards(const Data& data);
  void ApplySpeakerRule(const Data& data, int32_t seat);
  void ShowPanel(engine::Object* panel);
  void GoHomeAfter(std::string message, double notice_seconds, double home_after);
  engine::Routine GoHomeLater(double seconds);
  engine::Task<> MakeSeatsUninteractable();
  // room_realtime.cpp
  void WireActionButtons();
  void ColourOwnSeat(realtime::ConnectionState state);
  void SubscribeRoomEvents();
  void OnPresenceDone();
  void DropRealtime();
  void SpeakerOrListener(const realtime::Message& message, bool speaker);
  // room_bind.cpp
  void WireSceneHandlers();
  // room_state.cpp
  void EntryReset();
  void FillTables();
  double FrameDelta();
  // room_voice.cpp
  void AttachVoiceHandlers();
  void DetachVoiceHandlers();
  // room_images.cpp
  engine::Task<> ProfileCard(platform::http::Request request, int32_t reference_year);
  // helpers shared by the files
  platform::prefs::Prefs& store() const;
  platform::http::Client& http() const;
  foundation::api::Endpoints& api() const;
  voice::Service* voice() const { return context_.voice; }
  void Report(const std::exception& e) const;
  void ReportError(const std::string& message) const;
  void SetOccupant(engine::Object* seat, const Text& connection);
  engine::Object* SeatChild(int32_t seat, const char* path) const;
  void MarkDead(int32_t seat);
  void ApplyShownFlags(const Players& p, int32_t seat);
  void AdoptOwnSeat(const Players& p, const Data& d, int32_t seat);
  void ColourRoleFrame(int32_t seat, const Text& side, bool neutral_for_unknown);

  // room_role_card.cpp
  enum class AbilitySetUpBy { RoleDetails, NewRole };
  void SetUpAbilities(const Models::Response::Role& role, engine::Color text_colour, AbilitySetUpBy by);
  void OnAbilitySlot(int32_t slot, const Models::Response::Ability& ability, AbilitySetUpBy by,
                     const Text& role_name);
  void StoreRole(const Models::Response::Role& role);
  void ShowRoleTexts();
  void ShowCardBacks();
  void ShowRoleCard();
  void ShowSeatRole(int32_t seat, bool shown);
  void ListenToDarks(bool listen);
  bool darks_subscribed_ = false;
  bool darks_listening_ = false;
  // room_targets.cpp
  bool OwnAbilityLocked() const;
  engine::Button* SeatButton(int32_t seat) const;
  void MarkTarget(int32_t seat, bool on) const;
  void OnCardTarget(int32_t seat, const std::string& ability);
  void UseOneCharge(int32_t seat);
  void SendOrDrop(int32_t seat, const std::string& ability, const std::string& state);
  void OnRevivalTarget(int32_t seat, const std::string& ability, const std::string& state);
  void OnAbilityTarget(int32_t seat, const std::string& ability, const std::string& state);
  void EndOfTargetClick(int32_t seat);
  void HideForm(std::initializer_list<std::string> panels);
  std::vector<engine::Object*> sixSenseChoices_;
  // room_hosts.cpp
  void PublishGiveMic(int32_t seat);
  void SetWatcherButtons(bool paused);
  void WireRoleAndHostControls();

  // room_phases*.cpp: the steps and the seat procedures they share.
  struct Phases;

  RoomContext context_;
  std::unique_ptr<foundation::api::Endpoints> api_;
  // Cleared when the controller goes, so completions that outlive it do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int realtime_listener_ = 0;
  bool presence_subscribed_ = false;
  std::string role_set_up_;  // the role details answer (role id, body) last set up in this visit
  bool voice_handlers_attached_ = false;
  bool voice_wanted_ = false;  // between JoinVoice and LeaveVoice
  enum class NightVoice { kOut, kJoining, kIn, kRefused } night_voice_ = NightVoice::kOut;
  uint64_t night_voice_checked_at_ = ~uint64_t{0};  // the store's write count at the last look
  double last_update_ = -1;
  // The room's kind as the store held it at Start: only the home screen writes it, before the room
  // loads, so the per-frame clock need not read the store.
  bool friendly_ = false;
};

// "Side" as stored for a side text: "1" white, "2" dark, "3" anything else.
std::string SideDigit(const Text& side);
// The decimal integer `text` holds exactly, if it does.
std::optional<int32_t> ParseSeatNumber(const Text& text);

}  // namespace room
