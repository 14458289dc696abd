/*
 * Maps an event kind number to the name of its record kind. Every value of TClientEventKind has a
 * case. Any other number yields nullptr, including the unused gaps such as 11, 18, 25 to 29 and 31
 * to 49, so callers must check the result before printing it.
 */
#include "client/ClientEvents.h"

namespace orlavonix {

// Each returned name is spelled exactly like its enumerator. A new kind needs both an enumerator
// and a case here, or it maps to nullptr.
const char* ClientEventName(int32_t Kind) {
  switch (Kind) {
  case cb_Error:
    return "cb_Error";
  case cb_close:
    return "cb_close";
  case cb_connecting:
    return "cb_connecting";
  case cb_NewChannel:
    return "cb_NewChannel";
  case cb_DeleteChannel:
    return "cb_DeleteChannel";
  case cb_NewPlayer:
    return "cb_NewPlayer";
  case cb_DeletePlayer:
    return "cb_DeletePlayer";
  case cb_PlayerSwitchChannel:
    return "cb_PlayerSwitchChannel";
  case cb_ChannelPasswordChanged:
    return "cb_ChannelPasswordChanged";
  case cb_initDone:
    return "cb_initDone";
  case cb_ChannelChanged:
    return "cb_ChannelChanged";
  case cb_RegisterOk:
    return "cb_RegisterOk";
  case cb_PlayerFlagsChanged:
    return "cb_PlayerFlagsChanged";
  case cb_ChannelPrivilegeChanged:
    return "cb_ChannelPrivilegeChanged";
  case cb_PlayerPrivilegeChanged:
    return "cb_PlayerPrivilegeChanged";
  case cb_TextMessage:
    return "cb_TextMessage";
  case cb_SpeakStartStop:
    return "cb_SpeakStartStop";
  case cb_ConnectionInfo:
    return "cb_ConnectionInfo";
  case cb_ServerInfo:
    return "cb_ServerInfo";
  case cb_MuteReply:
    return "cb_MuteReply";
  case cb_ServerPropertiesChanged:
    return "cb_ServerPropertiesChanged";
  case cb_BanList:
    return "cb_BanList";
  case cb_PlayerMovedToChannel:
    return "cb_PlayerMovedToChannel";
  case cb_SendPacket:
    return "cb_SendPacket";
  case cb_Idle:
    return "cb_Idle";
  default:
    return nullptr;
  }
}

} // namespace orlavonix
