// Every key of the device key-value store, so no screen spells one by hand. Keys made of a prefix and
// a seat or ability number append the number in ASCII decimal; keys made of a prefix and a scenario
// name append the name unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation::keys {

// Account.
inline constexpr std::string_view kToken = "token";
inline constexpr std::string_view kId = "Id";
inline constexpr std::string_view kName = "Name";
inline constexpr std::string_view kPhone = "Phone";
inline constexpr std::string_view kAvatar = "Avatar";
inline constexpr std::string_view kGender = "Gender";
inline constexpr std::string_view kCoins = "Coins";
inline constexpr std::string_view kGems = "Gems";
inline constexpr std::string_view kScore = "Score";
inline constexpr std::string_view kPromo = "Promo";
inline constexpr std::string_view kVerified = "Verified";
inline constexpr std::string_view kNewProfileRequested = "NewProfileRequested";
inline constexpr std::string_view kPrivacyAccepted = "PrivacyAccepted";
inline constexpr std::string_view kBirth = "Birth";
inline constexpr std::string_view kWins = "Wins";

// Game entry (home screen → room).
inline constexpr std::string_view kGameId = "GameId";
inline constexpr std::string_view kScenarioId = "ScenarioId";
inline constexpr std::string_view kScenarioName = "ScenarioName";
inline constexpr std::string_view kScenarioPlayers = "ScenarioPlayers";
inline constexpr std::string_view kIsFriendly = "IsFriendly";
inline constexpr std::string_view kIsOwner = "IsOwner";
inline constexpr std::string_view kLobbyPassword = "LobbyPassword";
inline constexpr std::string_view kGamePrefix = "Game";                // Game<name>
inline constexpr std::string_view kGamePlayersPrefix = "GamePlayers";  // GamePlayers<name>

// The room and the own seat.
inline constexpr std::string_view kChannel = "Channel";
inline constexpr std::string_view kChecksum = "Checksum";
inline constexpr std::string_view kCurrentState = "CurrentState";
inline constexpr std::string_view kStep = "Step";
inline constexpr std::string_view kGameStep = "GameStep";
inline constexpr std::string_view kTime = "Time";
inline constexpr std::string_view kCurrentScenario = "CurrentScenario";
inline constexpr std::string_view kCurrentPlayer = "CurrentPlayer";
inline constexpr std::string_view kCurrentPlayers = "current_players";
inline constexpr std::string_view kConnection = "Connection";
inline constexpr std::string_view kAlive = "Alive";
inline constexpr std::string_view kIsWatcher = "IsWatcher";
inline constexpr std::string_view kIsSpeaker = "IsSpeaker";
inline constexpr std::string_view kIsListener = "IsListener";
inline constexpr std::string_view kPlayerPrefix = "Player";            // Player<n>
inline constexpr std::string_view kPlayerStatePrefix = "PlayerState";  // PlayerState<n>
inline constexpr std::string_view kPlayerIdPrefix = "PlayerId";        // PlayerId<n>
inline constexpr std::string_view kOwnerSelected = "OwnerSelected";
inline constexpr std::string_view kMaximumPlayers = "maximum_players";
inline constexpr std::string_view kMinimumPlayers = "minimum_players";

// The own role and its abilities. The ability keys are used bare (a one-ability role) and as
// prefixes of AbilityName<n> and the like (n = 0, 1, 2).
inline constexpr std::string_view kRole_id = "Role_id";
inline constexpr std::string_view kRole_name = "Role_name";
inline constexpr std::string_view kRoleName = "RoleName";
inline constexpr std::string_view kTitle = "Title";
inline constexpr std::string_view kDescription = "Description";
inline constexpr std::string_view kRoleAvatar = "RoleAvatar";
inline constexpr std::string_view kSide = "Side";
inline constexpr std::string_view kSelectedSide = "SelectedSide";
inline constexpr std::string_view kAbilities = "Abilities";
inline constexpr std::string_view kAbilityId = "AbilityId";
inline constexpr std::string_view kAbilityName = "AbilityName";
inline constexpr std::string_view kAbilityInGame = "AbilityInGame";
inline constexpr std::string_view kAbilityMax = "AbilityMax";
inline constexpr std::string_view kAbilityOnDay = "AbilityOnDay";
inline constexpr std::string_view kAbilityOnNight = "AbilityOnNight";
inline constexpr std::string_view kAbilityOnSelf = "AbilityOnSelf";
inline constexpr std::string_view kAbilityIcon = "AbilityIcon";
inline constexpr std::string_view kCurrentAbilityName = "CurrentAbilityName";

// Phase, votes and restrictions.
inline constexpr std::string_view kSpeakerID = "speakerID";
inline constexpr std::string_view kSuspectID = "suspectID";
inline constexpr std::string_view kJudgementRound = "judgement_round";
inline constexpr std::string_view kVoteOn = "VoteOn";
inline constexpr std::string_view kVoteFor = "VoteFor";
inline constexpr std::string_view kVotesFor = "VotesFor";
inline constexpr std::string_view kVoteLock = "VoteLock";
inline constexpr std::string_view kGotChallenge = "GotChallenge";
inline constexpr std::string_view kLockedChallenge = "LockedChallenge";
inline constexpr std::string_view kExiled = "Exiled";
inline constexpr std::string_view kSilenced = "Silenced";
inline constexpr std::string_view kLocked = "Locked";
inline constexpr std::string_view kSherlockLocked = "SherlockLocked";
inline constexpr std::string_view kForeverLocked = "ForeverLocked";
inline constexpr std::string_view kRebornLock = "RebornLock";
inline constexpr std::string_view kSelectedCard = "SelectedCard";
inline constexpr std::string_view kSixSensed = "SixSensed";
inline constexpr std::string_view kBombed = "Bombed";
inline constexpr std::string_view kChaos1 = "Chaos1";
inline constexpr std::string_view kChaos2 = "Chaos2";
inline constexpr std::string_view kRound = "Round";
inline constexpr std::string_view kReportsPrefix = "Reports";  // Reports<n>

// A prefix followed by a number in ASCII decimal ("Player" and 3 give "Player3").
std::string Numbered(std::string_view prefix, int32_t n);
// A prefix followed by a name, unchanged (spaces and Persian letters included).
std::string Named(std::string_view prefix, std::string_view name);

inline std::string Player(int32_t seat) { return Numbered(kPlayerPrefix, seat); }
inline std::string PlayerState(int32_t seat) { return Numbered(kPlayerStatePrefix, seat); }
inline std::string PlayerId(int32_t seat) { return Numbered(kPlayerIdPrefix, seat); }
inline std::string Reports(int32_t seat) { return Numbered(kReportsPrefix, seat); }
inline std::string AbilityId(int32_t n) { return Numbered(kAbilityId, n); }
inline std::string AbilityName(int32_t n) { return Numbered(kAbilityName, n); }
inline std::string AbilityInGame(int32_t n) { return Numbered(kAbilityInGame, n); }
inline std::string AbilityMax(int32_t n) { return Numbered(kAbilityMax, n); }
inline std::string AbilityOnDay(int32_t n) { return Numbered(kAbilityOnDay, n); }
inline std::string AbilityOnNight(int32_t n) { return Numbered(kAbilityOnNight, n); }
inline std::string AbilityOnSelf(int32_t n) { return Numbered(kAbilityOnSelf, n); }
inline std::string Game(std::string_view name) { return Named(kGamePrefix, name); }
inline std::string GamePlayers(std::string_view name) { return Named(kGamePlayersPrefix, name); }

// The removal lists of the store's lifecycle, in the order they run.
// Home screen start.
inline constexpr std::array<std::string_view, 5> kHomeStartRemovals = {kGameId, kScenarioId, kScenarioName,
                                                                       kScenarioPlayers, kIsFriendly};
// Room start, first part; then the seven ability keys below bare and with the suffixes 0, 1, 2, then
// Step and Time are set to "Start" and IsWatcher is removed.
inline constexpr std::array<std::string_view, 19> kRoomStartRemovals = {
    kCurrentState, kCurrentAbilityName, kStep,        kChannel,   kIsSpeaker,    kIsListener,
    kAlive,        kGameStep,           kVoteOn,      kSuspectID, kSpeakerID,    kRoleName,
    kTitle,        kRoleAvatar,         kDescription, kSide,      kSelectedSide, kSixSensed,
    kRebornLock};
inline constexpr std::array<std::string_view, 7> kAbilityKeys = {
    kAbilityId, kAbilityName, kAbilityInGame, kAbilityMax, kAbilityOnDay, kAbilityOnNight, kAbilityOnSelf};
inline constexpr int32_t kAbilitySlots = 3;
// Room exit.
inline constexpr std::array<std::string_view, 3> kRoomExitRemovals = {kStep, kCurrentPlayer, kChannel};

}  // namespace foundation::keys
