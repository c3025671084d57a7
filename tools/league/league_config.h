// tools/league/league_config.h -- league.cfg in the door directory: one
// keyword and its value a line, ';' starts a comment, keywords in any case.
//
//   BOARD name                 this board's name in the league (1-40 characters)
//   ADDRESS zone:net/node[.point][@domain]
//   OUTBOUND dir               the mailer's outbound for this board's zone
//   INBOUND dir                the mailer's secure inbound
//   LINK address public-key    a board this one exchanges mail with
//   MEMBER public-key          a board heard only through other boards
//   TEXT file, ANSI file       the league files (LEAGUE.TXT, LEAGUE.ANS)
//   TOP n                      players sent (1-1000; 100)
#pragma once

#include <string>
#include <vector>

#include "league/standings_file.h"

constexpr const char* LEAGUE_CONFIG_FILE = "league.cfg";

struct LeagueLink {
    std::string address;  // as written
    FtnAddress ftn;
    std::string key;  // 32 bytes
};

struct LeagueConfig {
    std::string board, address, outbound, inbound;
    FtnAddress ftn;
    std::vector<LeagueLink> links;
    std::vector<std::string> members;  // keys, 32 bytes each
    std::string textFile = "LEAGUE.TXT", ansiFile = "LEAGUE.ANS";
    int top = 100;
};

// Parses the file's contents; every fault goes into faults as "line N: what".
// A missing BOARD or ADDRESS is a fault; OUTBOUND and INBOUND are checked by
// the commands that need them.
void leagueConfigParse(const std::string& text, LeagueConfig& config,
                       std::vector<std::string>& faults);
// True when key is one of the league's (a LINK's or a MEMBER's).
bool leagueConfigKnowsKey(const LeagueConfig& config, const std::string& key);
// The LINK that binds this address, or nullptr.
const LeagueLink* leagueConfigLinkAt(const LeagueConfig& config, const std::string& address);
