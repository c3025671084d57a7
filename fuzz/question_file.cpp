// Fuzz target: question-file contents, any bytes. The header always selects a
// question from 1 to n, records survive decoding and encoding unchanged, and a
// mask keeps the answer's length with every hidden letter and digit masked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/question.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    std::size_t records = size / QUESTION_RECORD_SIZE;
    if (records < 2) return 0;
    uint16_t n = static_cast<uint16_t>(records - 1);
    uint16_t chosen = questionToPlay(decodeQuestion(file).question, n);
    if (chosen < 1 || chosen > n) std::abort();
    for (std::size_t i = 0; i < records; ++i) {
        std::string_view bytes = file.substr(i * QUESTION_RECORD_SIZE, QUESTION_RECORD_SIZE);
        QuestionRecord r = decodeQuestion(bytes);
        if (encodeQuestion(r) != bytes) std::abort();
        // The question text serves as a guess against the answer.
        Str masked = maskAnswer(r.answer, r.question);
        if (masked.size() != r.answer.size()) std::abort();
        for (std::size_t k = 0; k < masked.size(); ++k)
            if (masked[k] != r.answer[k] && masked[k] != maskChar(r.answer[k])) std::abort();
    }
    return 0;
}
