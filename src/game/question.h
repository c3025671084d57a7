// game/question.h -- question files of 512-byte records (record 0 a header
// holding the number of the question to ask next) and the play of a question.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup/counted_string.h"

constexpr std::size_t QUESTION_RECORD_SIZE = 512;
// The last question a file's header can bring into play: the header is read as
// a 16-bit word and its largest value, 65535, is n + 1 of a file of 65534
// questions (it plays question 1). Questions after it are never asked.
constexpr std::size_t QUESTION_LAST_REACHABLE = 65534;
constexpr uint8_t MASK_LETTER = 254;  // small filled square in code page 437
constexpr char MASK_DIGIT = '#';

struct QuestionRecord {
    Str question;  // offset 0, 256 bytes (record 0: the next question's number)
    Str answer;    // offset 256, 256 bytes; stored in capitals
};
static_assert(sizeof(QuestionRecord) == QUESTION_RECORD_SIZE, "a question record is 512 bytes");

// Exact on-disk bytes of a record, every byte of both fields kept.
std::string encodeQuestion(const QuestionRecord& record);
QuestionRecord decodeQuestion(std::string_view bytes);  // bytes.size() >= 512

// The question a header selects among n: a stored k from 1 to n plays k; n + 1,
// 0, anything larger and anything that is not a number play question 1.
uint16_t questionToPlay(const Str& header, uint16_t questionCount);

// "#" for a digit, character 254 for a letter A-Z or a-z, any other unchanged.
char maskChar(char c);
// The answer with every character the guess does not hit (same place, guess
// upper-cased) replaced by its maskChar; always the answer's length.
Str maskAnswer(const Str& answer, const Str& guess);

// Plays the next question of the file and saves the caller, reading only the
// header and the question it selects. A file without
// questions shows a one-line notice and costs no question; a visit with no
// questions left plays nothing. A missing or unreadable file ends the program.
void playQuestion(const Str& categoryName, const Str& fileName);
// Puts the header of the file in play on the question after the one played:
// one 512-byte write of record 0 in place under the file's lock (the question
// buffer with the number played + 1 in its first field). Two nodes right on
// the same question both leave it on the next one.
void rewriteHeader();
// Decides one guess: wrong raises the tries and lowers the points (not below 0);
// right shows the right-answer screen, adds the points, ends the question and
// moves the file's header on.
void checkGuess(const Str& guess);
