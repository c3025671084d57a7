// Fuzz target: a CSV or JSON file to import, any bytes (the first byte picks the
// reader and --wide). Every entry that comes out must be one the door can play:
// both fault checks pass again on what is stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    bool json = data[0] & 1, wide = data[0] & 2;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    ImportResult r = json ? importJson(text, wide) : importCsv(text, wide);
    if (!r.error.empty() && !r.entries.empty()) std::abort();
    for (const ImportEntry& e : r.entries)
        if (!importQuestionFault(e.question, wide).empty() ||
            !importAnswerFault(e.answer, wide).empty())
            std::abort();
    return 0;
}
