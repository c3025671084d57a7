// game/settings.cpp -- "trivia.cfg", read once at start-up.
#include "game/settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/services/dosfile.h"
#include "platform/board/program.h"
#include "setup/text.h"

namespace {

constexpr std::size_t SETTINGS_LINES = 8;
constexpr std::size_t EXEMPT_LINE = 9;

}  // namespace

GameSettings parseGameSettings(std::string_view data) {
    std::vector<std::string> lines = dosTextLines(data, Str::capacity);
    bool hasExemptLine = lines.size() >= EXEMPT_LINE;
    lines.resize(std::max(lines.size(), SETTINGS_LINES));
    GameSettings s;
    s.boardName = lines[0];
    // Line 2 is read and not used.
    s.startPoints = static_cast<uint16_t>(numberValue(lines[2]));
    s.wrongTryPenalty = static_cast<uint16_t>(numberValue(lines[3]));
    s.triesAllowed = static_cast<uint16_t>(numberValue(lines[4]));
    s.questionsPerVisit = static_cast<uint16_t>(numberValue(lines[5]));
    s.rankingsTextFile = lines[6];
    s.rankingsAnsiFile = lines[7];
    if (hasExemptLine) s.exemptPlayerName = lines[EXEMPT_LINE - 1];
    return s;
}

void readGameSettings() {
    std::string data;
    if (uint16_t err = dosReadFile(SETTINGS_FILE, data)) runtimeError(err);
    game.settings = parseGameSettings(data);
    game.questionsLeft = game.settings.questionsPerVisit;
}
