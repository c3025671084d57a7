// tools/league/standings_file.h -- one board's standings as the league sends
// them: a small text file, signed with the board's Ed25519 key.
//
//   TRIVIA LEAGUE STANDINGS 1          the first bytes: what the file is
//   key <64 hex digits>                 the signer's public key
//   board <name>                        1 to 40 characters
//   address <zone:net/node[.point][@domain]>
//   sequence <1 to 2^63-1>              newest wins, per key
//   time <seconds since 1970, UTC>      when the board made the file
//   players <0 to 1000>
//   <score> <name>                      one line per player, highest first
//   signature <128 hex digits>          over every byte before this line
//
// Lines end with LF; names are code page 437 bytes without control
// characters. A file is bounded (STANDINGS_MAX_BYTES), and the parser refuses
// anything it does not expect rather than guessing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::string_view STANDINGS_MAGIC = "TRIVIA LEAGUE STANDINGS 1\n";
// A league file's name: "lg-" ... ".lge", letters, digits, '-' and '_' between.
constexpr std::string_view STANDINGS_NAME_PREFIX = "lg-";
constexpr std::string_view STANDINGS_NAME_SUFFIX = ".lge";
constexpr std::size_t STANDINGS_NAME_MAX = 64;
constexpr int STANDINGS_MAX_PLAYERS = 1000;
constexpr std::size_t STANDINGS_NAME_LENGTH = 255;  // a player's name, as the roster holds it
constexpr std::size_t STANDINGS_BOARD_LENGTH = 40;
// Magic, header lines, 1000 players of the longest names, the signature.
constexpr std::size_t STANDINGS_MAX_BYTES = 320 * 1024;
constexpr std::size_t STANDINGS_KEY_BYTES = 32;
constexpr std::size_t STANDINGS_SECRET_BYTES = 64;

struct StandingsPlayer {
    int32_t score = 0;
    std::string name;
};

struct Standings {
    std::string key;  // the public key, 32 bytes
    std::string board;
    std::string address;
    uint64_t sequence = 0;
    int64_t time = 0;
    std::vector<StandingsPlayer> players;
};

// A name or board name as the door shows it: control characters become '.'.
std::string standingsFilterName(std::string_view name);
// True for a name the league uses for its files (the name alone; the first
// bytes are checked when read).
bool standingsIsFileName(std::string_view name);

// The signed file; secretKey is libsodium's 64-byte Ed25519 secret key, whose
// public half must be standings.key. Names are filtered and cut to their bounds.
std::string standingsEncode(const Standings& standings, const std::string& secretKey);

// Parses a file without checking its signature; "" when it is well formed,
// otherwise why not. signedPart is the bytes the signature covers.
std::string standingsParse(std::string_view data, Standings& out, std::string_view& signedPart,
                           std::string& signature);
// True when signature is key's signature over signedPart.
bool standingsVerify(std::string_view signedPart, const std::string& signature,
                     const std::string& key);

// "zone:net/node[.point][@domain]" with each number within 0-32767 (zone from 1)
// and a domain of 1-8 letters, digits, '-' or '_'.
struct FtnAddress {
    int zone = 0, net = 0, node = 0, point = 0;
    std::string domain;
};
bool standingsParseAddress(std::string_view text, FtnAddress& out);

std::string standingsHex(std::string_view bytes);
// Hex digits to bytes; false unless exactly n bytes came out. A file holds
// lower-case digits only, so no two spellings of one signature both verify;
// a sysop's league.cfg may use either case (anyCase).
bool standingsFromHex(std::string_view hex, std::size_t n, std::string& out, bool anyCase = false);
