// The record that describes the role the player chose, handed to the channel SDK field by field
// (AndroidDelegate::SelectRole). An absent field is passed as absent.
#pragma once

#include <optional>
#include <string>

namespace keel {

struct RoleInfo {
    std::optional<std::string> ServerID;   // game server of the role
    std::optional<std::string> RoleID;     // role id
    std::optional<std::string> SdkUID;     // the channel user id received at login
    std::optional<std::string> ChannelID;  // channel id
};

}  // namespace keel
