// game/league.cpp -- league.cfg's two file names, the menu with the league's
// item, and the standings screen. The door only reads: trivia-league writes
// the league files, so a visit pays nothing for the league.
#include "game/league.h"

#include <string>
#include <vector>

#include "door/input.h"
#include "door/output.h"
#include "door/textfile.h"
#include "platform/services/dosfile.h"
#include "setup/door_state.h"
#include "setup/text.h"

namespace {

struct LeagueState {
    bool on = false;
    Str textFile = "LEAGUE.TXT";
    Str ansiFile = "LEAGUE.ANS";
    CommandMenu menu;
};
LeagueState league;

// "KEYWORD value" with the keyword in any case; ';' starts a comment.
bool leagueKeyword(std::string_view line, std::string_view keyword, Str& value) {
    std::string_view rest = line.substr(0, line.find(';'));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.size() <= keyword.size() ||
        (rest[keyword.size()] != ' ' && rest[keyword.size()] != '\t'))
        return false;
    if (upperCase(rest.substr(0, keyword.size())).view() != keyword) return false;
    rest.remove_prefix(keyword.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    if (rest.empty()) return false;
    value = rest;
    return true;
}

}  // namespace

bool leagueReadConfig() {
    league = LeagueState{};
    league.menu = gameMenu;
    std::string data;
    if (dosReadSmallFile(LEAGUE_CONFIG_FILE, data) != DOS_OK) return false;
    league.on = true;
    for (const std::string& line : dosTextLines(data)) {
        leagueKeyword(line, "TEXT", league.textFile);
        leagueKeyword(line, "ANSI", league.ansiFile);
    }
    CommandMenu& m = league.menu;
    if (m.itemCount < MENU_MAX_ITEMS) {
        // The league's item goes just before the last one, "Quit Back to BBS".
        int at = m.itemCount - 1;
        for (int q = m.itemCount; q > at; --q) {
            m.hotKeys[q] = m.hotKeys[q - 1];
            m.items[q] = m.items[q - 1];
        }
        const char key = static_cast<char>(LEAGUE_HOT_KEY);
        m.hotKeys[at] = std::string_view(&key, 1);
        m.items[at] = "League Standings";
        ++m.itemCount;
    }
    return true;
}

const CommandMenu& leagueCommandMenu() { return league.on ? league.menu : gameMenu; }

void showLeagueStandings() {
    clearDisplay();
    showTextFile(door.graphicsMode > 2 ? league.ansiFile : league.textFile);
    putLine("Press Any Key To Continue");
    getKey();
}
