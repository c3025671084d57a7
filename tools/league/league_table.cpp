// tools/league/league_table.cpp -- LEAGUE.TXT and LEAGUE.ANS.
#include "league/league_table.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr char DOT = static_cast<char>(250);  // the rankings' fill, a middle dot in code page 437
// Each sequence begins with 0, which resets earlier attributes, so a field's colour doesn't depend
// on the one before it.
constexpr const char* ANSI_HEADING = "\x1b[0;1;33m";
constexpr const char* ANSI_BOARDS = "\x1b[0;1;36m";
constexpr const char* ANSI_NAME = "\x1b[0;1;32m";
constexpr const char* ANSI_BOARD = "\x1b[0;1;36m";
constexpr const char* ANSI_SCORE = "\x1b[0;1;37m";

// text cut to fit before column `next`, then dots up to it (at least one
// column stays free between fields).
void field(std::string& out, const std::string& text, int column, int next) {
    // next must be greater than column, as the subtractions below are unsigned. With column 1 and
    // next 6 the width is 5: "ABCDEFG" becomes "ABCD" and one dot, "AB" gets three dots.
    std::size_t width = static_cast<std::size_t>(next - column);
    std::string shown = text.substr(0, width - 1);
    out += shown;
    out.append(width - shown.size(), DOT);
}

// Borrowed pointers into the caller's boards, so that vector must stay unchanged while entries are
// in use.
struct Entry {
    const Standings* board;
    const StandingsPlayer* player;
};

}  // namespace

std::string leagueTableTime(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

void leagueTableTexts(const std::vector<Standings>& boards, std::string& plain, std::string& ansi) {
    std::vector<const Standings*> order;
    order.reserve(boards.size());
    for (const Standings& b : boards) order.push_back(&b);
    std::stable_sort(order.begin(), order.end(),
                     [](const Standings* a, const Standings* b) { return a->board < b->board; });
    std::vector<Entry> entries;
    for (const Standings* b : order)
        for (const StandingsPlayer& p : b->players) entries.push_back({b, &p});
    // Stability settles ties: equal scores stay in board-name order, and within one board in the
    // order of its players.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.player->score > b.player->score;
    });

    plain.clear();
    ansi.clear();
    // Sends the same text to both outputs and the colour to ansi alone, which keeps their visible
    // text identical.
    auto both = [&](const std::string& colour, const std::string& text) {
        plain += text;
        ansi += colour + text;
    };
    both(ANSI_HEADING, " LEAGUE STANDINGS: " + std::to_string(boards.size()) +
                           (boards.size() == 1 ? " BOARD" : " BOARDS") + "\r\n");
    for (const Standings* b : order)
        both(ANSI_BOARDS, "   " + standingsFilterName(b->board) + " (" + b->address +
                              "), last heard " + leagueTableTime(b->time) + "\r\n");
    // The constants subtract the literals' lengths: " NAME" is 5 characters, and
    // LEAGUE_BOARD_COLUMN - 6 spaces bring it to LEAGUE_BOARD_COLUMN - 1, so BOARD starts where
    // the board field does. Rewording a heading means adjusting these numbers.
    both(ANSI_HEADING, " \r\n NAME" + std::string(LEAGUE_BOARD_COLUMN - 6, ' ') + "BOARD" +
                           std::string(LEAGUE_SCORE_COLUMN - LEAGUE_BOARD_COLUMN - 5, ' ') +
                           "SCORE\r\n \r\n");
    // Estimates to limit reallocation, not limits on line length.
    plain.reserve(plain.size() + entries.size() * 72);
    ansi.reserve(ansi.size() + entries.size() * 100);
    std::string line;
    for (const Entry& e : entries) {
        std::string name = standingsFilterName(e.player->name);
        std::string board = standingsFilterName(e.board->board);
        std::string score = std::to_string(e.player->score);
        line.clear();
        field(line, name, 1, LEAGUE_BOARD_COLUMN);
        std::size_t nameEnd = line.size();
        field(line, board, LEAGUE_BOARD_COLUMN, LEAGUE_SCORE_COLUMN);
        plain += line;
        plain += score + "\r\n";
        std::size_t boardEnd = line.size();
        // The ANSI line: the same characters, coloured by field.
        std::size_t nameText = std::min(name.size(), nameEnd - 1);
        // Finds where the text stops and the dots begin, repeating the cut made in field(); the
        // two must change together. If nameEnd is 20, a 25-character name gives nameText 19 and
        // one dot, a 5-character name gives 15 dots.
        std::size_t boardText = std::min(board.size(), boardEnd - nameEnd - 1);
        ansi += ANSI_NAME;
        ansi.append(line, 0, nameText);
        ansi += ANSI_SCORE;
        ansi.append(line, nameText, nameEnd - nameText);
        ansi += ANSI_BOARD;
        ansi.append(line, nameEnd, boardText);
        ansi += ANSI_SCORE;
        // The four slices cover line exactly once, so ansi without its escape sequences equals
        // plain. The score follows without a sequence of its own because ANSI_SCORE is still in
        // effect from these dots.
        ansi.append(line, nameEnd + boardText, boardEnd - nameEnd - boardText);
        ansi += score + "\r\n";
    }
}
