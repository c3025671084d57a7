// tools/league/league_config.cpp -- the keyword table of league.cfg.
#include "league/league_config.h"

#include <charconv>
#include <cctype>

namespace {

// Narrows the half-open range [a, b) from both ends, so an all-blank string ends with a == b and
// gives "". A '\r' counts as space, which is how a file with CRLF line ends parses the same. The
// casts matter because isspace is undefined for negative char values.
std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The league files live in the door directory under plain names, so nothing
// in the configuration sends the tool's writes elsewhere either.
bool plainFileName(const std::string& name) {
    // Rules out path separators, the two directory names, spaces and control characters. The
    // unsigned cast keeps bytes from 128 up acceptable; as signed chars they would compare below
    // 33.
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 33) return false;
    return true;
}

bool sameAddress(const FtnAddress& a, const FtnAddress& b) {
    return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

}  // namespace

void leagueConfigParse(const std::string& text, LeagueConfig& config,
                       std::vector<std::string>& faults) {
    // Starts again from the defaults, so nothing survives from an earlier parse. faults is only
    // appended to; the caller decides whether it starts empty.
    config = LeagueConfig{};
    int lineNumber = 0;
    std::size_t pos = 0;
    // With <=, a last line without '\n' is still read: "TOP 5" gives end = 5, then pos = 6 stops
    // the loop. Text that ends in '\n' gets one extra empty pass, which the blank-line test drops.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so fault messages match an editor's
        // numbering.
        ++lineNumber;
        // The cut comes before any keyword is looked at, so no value can contain ';'.
        if (std::size_t semi = line.find(';'); semi != std::string::npos) line.resize(semi);
        line = trim(line);
        if (line.empty()) continue;
        std::size_t space = line.find_first_of(" \t");
        std::string keyword = upper(line.substr(0, space));
        std::string value = space == std::string::npos ? "" : trim(line.substr(space + 1));
        auto fault = [&](const std::string& what) {
            faults.push_back("line " + std::to_string(lineNumber) + ": " + what);
        };
        if (keyword == "BOARD") {
            if (value.empty() || value.size() > STANDINGS_BOARD_LENGTH)
                fault("BOARD needs a name of 1 to 40 characters");
            else config.board = standingsFilterName(value);
        } else if (keyword == "ADDRESS") {
            // address is set only after a successful parse, so a file whose sole ADDRESS is
            // malformed reports that line and also "ADDRESS is missing".
            if (!standingsParseAddress(value, config.ftn))
                fault("ADDRESS is not zone:net/node[.point][@domain]");
            else config.address = value;
        } else if (keyword == "OUTBOUND") {
            config.outbound = value;
        } else if (keyword == "INBOUND") {
            config.inbound = value;
        } else if (keyword == "LINK") {
            // Splits the value again at its first blank. A link joins the list only when both
            // address and key parse, so later code can rely on ftn and key in each entry.
            std::size_t gap = value.find_first_of(" \t");
            LeagueLink link;
            link.address = value.substr(0, gap);
            std::string key = gap == std::string::npos ? "" : trim(value.substr(gap + 1));
            if (!standingsParseAddress(link.address, link.ftn))
                fault("LINK needs an address, then a key");
            else if (!standingsFromHex(key, STANDINGS_KEY_BYTES, link.key, true))
                fault("LINK " + link.address + ": the key is not 64 hex digits");
            else config.links.push_back(link);
        } else if (keyword == "MEMBER") {
            std::string key;
            if (!standingsFromHex(value, STANDINGS_KEY_BYTES, key, true))
                fault("MEMBER: the key is not 64 hex digits");
            else config.members.push_back(key);
        } else if (keyword == "TEXT" || keyword == "ANSI") {
            if (!plainFileName(value)) fault(keyword + " needs a file name in the door directory");
            else (keyword == "TEXT" ? config.textFile : config.ansiFile) = value;
        } else if (keyword == "TOP") {
            int n = 0;
            auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            // The ptr test refuses trailing text: "50x" yields n = 50 but stops at 'x'. An empty
            // or overflowing value sets ec. On a fault, top keeps its previous value.
            if (r.ec != std::errc{} || r.ptr != value.data() + value.size() || n < 1 ||
                n > STANDINGS_MAX_PLAYERS)
                fault("TOP needs a number from 1 to 1000");
            else config.top = n;
        } else {
            fault("unknown keyword " + keyword);
        }
    }
    if (config.board.empty()) faults.push_back("BOARD is missing");
    if (config.address.empty()) faults.push_back("ADDRESS is missing");
    // Checked after the loop because the defaults take part: a lone "TEXT LEAGUE.ANS" collides
    // with the default ansiFile.
    if (config.textFile == config.ansiFile) faults.push_back("TEXT and ANSI name the same file");
    // Compares each link with those before it, by parsed address. Repeating a LINK with the same
    // key is accepted.
    for (std::size_t i = 0; i < config.links.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (sameAddress(config.links[i].ftn, config.links[j].ftn) &&
                config.links[i].key != config.links[j].key)
                faults.push_back("LINK " + config.links[i].address +
                                 " is given two different keys");
}

// Compares raw key bytes as the parser stored them, so a key in hex text must be decoded before it
// is passed in.
bool leagueConfigKnowsKey(const LeagueConfig& config, const std::string& key) {
    for (const LeagueLink& l : config.links)
        if (l.key == key) return true;
    for (const std::string& m : config.members)
        if (m == key) return true;
    return false;
}

// Parses the address first, so the match is on its numbers and not its spelling. The result points
// into config.links and dangles once that vector is changed or the config is parsed again. The
// first match wins; repeats share one key if the parse reported no fault.
const LeagueLink* leagueConfigLinkAt(const LeagueConfig& config, const std::string& address) {
    FtnAddress a;
    if (!standingsParseAddress(address, a)) return nullptr;
    for (const LeagueLink& l : config.links)
        if (sameAddress(l.ftn, a)) return &l;
    return nullptr;
}
