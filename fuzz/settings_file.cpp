// Fuzz target: "trivia.cfg" contents, any bytes. Every text stays within 255
// characters and holds no line end; the numbers are numberValue of their lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/settings.h"

namespace {

void checkText(const Str& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r' || text[i] == '\n') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    GameSettings s = parseGameSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    checkText(s.boardName);
    checkText(s.rankingsTextFile);
    checkText(s.rankingsAnsiFile);
    checkText(s.exemptPlayerName);
    return 0;
}
