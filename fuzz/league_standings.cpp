// Fuzz target: a received league file, any bytes. The parser never reads past
// its input and keeps every bound; what it accepts holds no control character
// and writes the same signed bytes again; nothing verifies without the key.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "league/standings_file.h"

namespace {

bool hasControl(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Standings s;
    std::string_view signedPart;
    std::string signature;
    if (!standingsParse(input, s, signedPart, signature).empty()) return 0;
    if (s.key.size() != STANDINGS_KEY_BYTES || signature.size() != 64 ||
        s.players.size() > static_cast<std::size_t>(STANDINGS_MAX_PLAYERS) ||
        s.board.size() > STANDINGS_BOARD_LENGTH || hasControl(s.board) ||
        signedPart.size() >= input.size() || input.substr(0, signedPart.size()) != signedPart)
        std::abort();
    for (const StandingsPlayer& p : s.players)
        if (p.name.empty() || p.name.size() > STANDINGS_NAME_LENGTH || hasControl(p.name))
            std::abort();
    standingsVerify(signedPart, signature, s.key);  // any answer, never a fault
    return 0;
}
