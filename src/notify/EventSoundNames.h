/*
 * Numbers the event sounds 1 to 30 and pairs each with the name the options dialog shows and the
 * file it plays by default. The static_assert ties the last number to EventSoundCount, so the enum
 * and the table of that length must grow together. The table is in enum order, so an event's entry
 * is at its number minus one.
 */
#pragma once

#include <cstdint>

#include "base/EventSoundCount.h"

namespace orlavonix {

// Event sounds by number, as the event-sound section and the sounds directory count them.
enum TEventSound : int32_t {
  // Numbering starts at 1, so EventSoundNames[esConnected - 1], index 0, is the "Connected" entry.
  esConnected = 1,
  esDisconnected = 2,
  esConnectionLost = 3,
  esKickAndDisconnected = 4,
  esPlayerKicked = 5,
  esKickedFromChannel = 6,
  esSwitchedChannel = 7,
  esPlayerJoined = 8,
  esPlayerLeft = 9,
  esRegisteredJoined = 10,
  esRegisteredLeft = 11,
  esMicrophoneMuted = 12,
  esMicrophoneActivated = 13,
  esSoundMuted = 14,
  esSoundActivated = 15,
  esVoiceGranted = 16,
  esVoiceRevoked = 17,
  esVoiceRequested = 18,
  esOperatorGranted = 19,
  esOperatorRevoked = 20,
  esAdminGranted = 21,
  esAdminRevoked = 22,
  esServerAdminGranted = 23,
  esServerAdminRevoked = 24,
  esRegistrationComplete = 25,
  esRegistrationFailed = 26,
  esIncorrectPassword = 27,
  esAccessDenied = 28,
  esWarning = 29,
  esError = 30,
};
// Adding an event without raising EventSoundCount, or the reverse, stops the build here.
static_assert(esError == EventSoundCount);

// A pair of constant strings, so the whole table can be constexpr.
struct TEventSoundName {
  const char* DisplayName; // as the options dialog shows it
  const char* DefaultFile; // in the sounds directory
};

// Events 1 to 30, in order.
inline constexpr TEventSoundName EventSoundNames[EventSoundCount] = {
    {"Connected", "04.linkengaged.wav"},
    {"Disconnected", "03.linkdisengaged.wav"},
    {"Connection lost", "26.yourconnterminated.wav"},
    {"Kick and Disconnected", "23.youwerekserver.wav"},
    {"Player kicked", "21.playerkicked.wav"},
    {"Kicked from channel", "22.youwerekicked.wav"},
    {"Switched Channel", "27.switchedchannel.wav"},
    {"Player joined", "07.newplayer.wav"},
    {"Player left", "08.playerleft.wav"},
    {"Registered player joined", "11.memberjoined.wav"},
    {"Registered player left", "12.memberleft.wav"},
    {"Microphone muted", "29.micmuted.wav"},
    {"Microphone activated", "30.micactivated.wav"},
    {"Sound muted", "32.soundmuted.wav"},
    {"Sound activated", "34.soundresumed.wav"},
    {"Voice granted", "35.v_stat_granted.wav"},
    {"Voice revoked", "36.v_stat_revoked.wav"},
    {"Voice requested", "37.v_requested.wav"},
    {"Operator granted", "38.op_stat_granted.wav"},
    {"Operator revoked", "39.op_stat_revoked.wav"},
    {"Admin granted", "40.adm_stat_granted.wav"},
    {"Admin revoked", "41.adm_stat_revoked.wav"},
    {"Server admin granted", "42.servadm_stat_granted.wav"},
    {"Server admin revoked", "43.serveradm_stat_revoked.wav"},
    {"Registration complete", "44.registrationcomplete.wav"},
    {"Registration failed", "45.registrationfailed.wav"},
    {"Incorrect Password", "46.incorrectpassword.wav"},
    {"Access denied", "47.accessdenied.wav"},
    {"Warning", "48.warning.wav"},
    {"Error", "49.error.wav"},
};

} // namespace orlavonix
