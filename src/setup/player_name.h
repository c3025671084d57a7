// setup/player_name.h -- the name a caller plays under, made from the full name
// that DOOR32.SYS and DOOR.SYS give on one line. The door and the standalone
// logon (whose PINs belong to names) both take it from here, so a PIN always
// guards exactly the name whose roster record the door then plays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t PLAYER_NAME_PART_LENGTH = 30;  // the most a first or last name holds

// The full name split as the door splits it: first := everything before the
// first space, last := every character after it that is not a space (so "A B C"
// and "A BC" are one name); each cut at PLAYER_NAME_PART_LENGTH.
void playerNameSplit(std::string_view line, std::string& first, std::string& last);
// One part as the door stores it: letters a-z in capitals, control characters as ".".
std::string playerNameFilter(std::string_view part);
// The name played: first name, one space, last name (the space stays when the last name is empty).
std::string playerNameJoin(std::string_view first, std::string_view last);
// All three: the name a drop file's full-name line plays under.
std::string playerNameFromFullName(std::string_view line);
