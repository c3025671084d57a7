// setup/player_name.cpp -- the name a caller plays under.
#include "setup/player_name.h"

// Turns a full-name line into the name played under: playerNameFromFullName splits it here,
// filters each part and joins them with one space. Nothing is kept between calls, so equal lines
// give equal names.
void playerNameSplit(std::string_view line, std::string& first, std::string& last) {
    first.clear();
    last.clear();
    bool afterSpace = false;
    for (char c : line) {
        if (!afterSpace) {
            if (c == ' ') afterSpace = true;
            else if (first.size() < PLAYER_NAME_PART_LENGTH) first += c;
        } else if (c != ' ' && last.size() < PLAYER_NAME_PART_LENGTH) {
            last += c;
        }
    }
}

std::string playerNameFilter(std::string_view part) {
    std::string stored(part);
    for (char& c : stored) {
        // Without the unsigned cast, bytes from 128 up would be negative where char is signed, and
        // accented letters would turn into dots.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (static_cast<unsigned char>(c) < 32 || c == 127) c = '.';
    }
    return stored;
}

std::string playerNameJoin(std::string_view first, std::string_view last) {
    std::string name = std::string(first) + " " + std::string(last);
    // Parts from playerNameSplit reach 61 characters at most, so this cut affects only longer
    // parts passed in directly.
    if (name.size() > 255) name.resize(255);
    return name;
}

std::string playerNameFromFullName(std::string_view line) {
    std::string first, last;
    playerNameSplit(line, first, last);
    return playerNameJoin(playerNameFilter(first), playerNameFilter(last));
}
