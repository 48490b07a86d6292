#pragma once

// The one list of message names the game posts or answers, the parameter
// keys they carry, and the player state record. Names are compared exactly
// by the bus, so every sender and receiver uses these constants.
//
// Each constant's identifier is its own text (msg::TAV_ACTION_OneStep is
// "TAV_ACTION_OneStep"), so a name seen in level data or a trace is found
// in the code by searching for it.

#include <array>
#include <string>
#include <string_view>

#include "core/params.h"
#include "util/geometry.h"

namespace quorrel {

// X(name): every message, grouped by family.
#define QUORREL_SCRIPT_MESSAGES(X)                 \
    X(TAV_MESSAGE_ActivateAgentWithName)           \
    X(TAV_MESSAGE_DeactivateAgentWithName)         \
    X(TAV_MESSAGE_ChangeSoundListOnAgentWithName)  \
    X(TAV_MESSAGE_PlaySpatialSoundOnAgentWithName) \
    X(TAV_MESSAGE_MoveObjectToPositionWithName)    \
    X(TAV_MESSAGE_FollowPathWithName)              \
    X(TAV_MESSAGE_StopFollowingPath)               \
    X(TAV_MESSAGE_AlertAllEnemies)                 \
    X(TAV_MESSAGE_AlertEnemyWithName)              \
    X(TAV_MESSAGE_AlertEnemiesWithinRadius)        \
    X(TAV_MESSAGE_ApplyBpmConstraint)              \
    X(TAV_MESSAGE_ApplyProximityRadiusToPlayer)    \
    X(TAV_MESSAGE_MovePlayerToPosition)            \
    X(TAV_MESSAGE_PlaySound)                       \
    X(TAV_MESSAGE_PlaySpatialSound)                \
    X(TAV_MESSAGE_EnableWalk)                      \
    X(TAV_MESSAGE_DisableWalk)                     \
    X(TAV_MESSAGE_EnableRotation)                  \
    X(TAV_MESSAGE_DisableRotation)                 \
    X(TAV_MESSAGE_EnableJump)                      \
    X(TAV_MESSAGE_DisableJump)                     \
    X(TAV_MESSAGE_EnableHands)                     \
    X(TAV_MESSAGE_DisableHands)                    \
    X(TAV_MESSAGE_EnableSwim)                      \
    X(TAV_MESSAGE_DisableSwim)                     \
    X(TAV_MESSAGE_SetControlSettingsToDefault)     \
    X(TAV_MESSAGE_ChangeInactivityTime)            \
    X(TAV_MESSAGE_ChangeInactivitySoundList)       \
    X(TAV_MESSAGE_LoadLevelWithName)               \
    X(TAV_MESSAGE_PresentAdiosVC)                  \
    X(TAV_MESSAGE_ShutDownLevel)                   \
    X(TAV_MESSAGE_PortStopSound)

// Posted at once by engine objects.
#define QUORREL_ENGINE_MESSAGES(X)             \
    X(TAV_MESSAGE_PlayerMovedToPosition)       \
    X(TAV_MESSAGE_PlayerDidRotateToFixedAngle) \
    X(TAV_MESSAGE_PlayerStateDidChange)        \
    X(TAV_MESSAGE_PlayerDidCollideAWall)       \
    X(TAV_MESSAGE_PlayerStartsToRun)           \
    X(TAV_MESSAGE_PlayerDidTrip)               \
    X(TAV_MESSAGE_LevelInited)                 \
    X(TAV_MESSAGE_ShowSkipButton)              \
    X(TAV_MESSAGE_RemoveFullScreenImage)       \
    X(TAV_MESSAGE_UpdateFeetView)              \
    X(TAV_MESSAGE_ActionButtonPressed)

// Posted by the move interpreter.
#define QUORREL_ACTION_MESSAGES(X)         \
    X(TAV_ACTION_OneStep)                  \
    X(TAV_ACTION_Shuffle)                  \
    X(TAV_ACTION_RotatePlayerFromAngle)    \
    X(TAV_ACTION_RotatePlayerToFixedAngle) \
    X(TAV_ACTION_Jump)                     \
    X(TAV_ACTION_Swim)                     \
    X(TAV_ACTION_Hands)

#define QUORREL_INPUT_AND_INTERNAL_MESSAGES(X) \
    X(TAV_INPUT_DoubleTap)                     \
    X(TAV_INTERNAL_ChangeState)                \
    X(TAV_INTERNAL_EnemyState)                 \
    X(TAV_INTERNAL_UpdateFeetView)

#define QUORREL_ALL_MESSAGES(X) \
    QUORREL_SCRIPT_MESSAGES(X)  \
    QUORREL_ENGINE_MESSAGES(X)  \
    QUORREL_ACTION_MESSAGES(X)  \
    QUORREL_INPUT_AND_INTERNAL_MESSAGES(X)

namespace msg {

#define QUORREL_DEFINE_MESSAGE(n) inline constexpr std::string_view n = #n;
QUORREL_ALL_MESSAGES(QUORREL_DEFINE_MESSAGE)
#undef QUORREL_DEFINE_MESSAGE

// A trigger statement's message word gets this in front unless it has it.
inline constexpr std::string_view SCRIPT_PREFIX = "TAV_MESSAGE_";

#define QUORREL_LIST_MESSAGE(n) n,
// Every name above, for tools that check level data against what the game
// answers.
inline constexpr std::array ALL = {QUORREL_ALL_MESSAGES(QUORREL_LIST_MESSAGE)};
// The names level scripts are meant to send.
inline constexpr std::array SCRIPT = {QUORREL_SCRIPT_MESSAGES(QUORREL_LIST_MESSAGE)};
#undef QUORREL_LIST_MESSAGE

}  // namespace msg

// Parameter keys, spelled as the level data spells them.
namespace param {

// clang-format off
#define QUORREL_PARAM_KEYS(X) \
    X(name) \
    X(agentName) \
    X(senderName) \
    X(position) \
    X(soundList) \
    X(soundName) \
    X(to) \
    X(chaseTime) \
    X(snarl) \
    X(radius) \
    X(value) \
    X(gain) \
    X(loop) \
    X(state) \
    X(time) \
    X(angle) \
    X(hand) \
    X(lastFoot) \
    X(speed) \
    X(orientation) \
    X(orientationVector) \
    X(stateTextValue) \
    X(count) \
    X(afterCount) \
    X(afterDelay)
// clang-format on

#define QUORREL_DEFINE_KEY(k) inline constexpr std::string_view k = #k;
QUORREL_PARAM_KEYS(QUORREL_DEFINE_KEY)
#undef QUORREL_DEFINE_KEY
#undef QUORREL_PARAM_KEYS

}  // namespace param

// Foot identifiers, used by the move interpreter and in `lastFoot`.
namespace foot {
inline constexpr std::string_view LEFT = "L";
inline constexpr std::string_view RIGHT = "R";
inline constexpr std::string_view NONE = "N";
}  // namespace foot

// Player states as announced in the state record.
enum PlayerState : int {
    PLAYER_STILL = 0,
    PLAYER_WALKING = 1,
    PLAYER_RUNNING = 2,
    PLAYER_TRIPPED = 3,
    PLAYER_JUMPING = 4,
};

// "still", "walking", "running", "tripped", "jumping"; any other number as
// its own text.
std::string player_state_text(int state);

// The payload of every message the player posts about itself.
struct PlayerStateRecord {
    Point position;
    std::string speed;                   // "", "s1" or "s3"
    std::string last_foot = "N";         // "L", "R" or "N"
    double orientation = 0.0;            // radians
    Point orientation_vector{1.0, 0.0};  // (cos, sin) of the bearing
    int state = PLAYER_STILL;

    Params to_params() const;
    // The same keys and values into `p`, reusing what it holds.
    void fill(Params& p) const;
};

}  // namespace quorrel
