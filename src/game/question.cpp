// game/question.cpp -- the play of one question: the header picks the question,
// the caller guesses against a masked answer, a right answer moves the header on.
#include "game/question.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "door/input.h"
#include "door/output.h"
#include "game/game_state.h"
#include "game/roster.h"
#include "game/screens.h"
#include "game/visit.h"
#include "platform/services/dosfile.h"
#include "platform/board/program.h"
#include "setup/text.h"

namespace {

constexpr std::size_t FIELD_BYTES = 256;
constexpr uint32_t NOTICE_PAUSE_MS = 2000;

// The question in play.
struct QuestionPlay {
    QuestionRecord current;       // also the buffer the header is rewritten from
    uint16_t questionNumber = 0;  // record number of the question in play
    uint16_t tries = 0;           // wrong guesses so far
    Str fileName;
};
QuestionPlay play;

// A tries setting of 0 would end the question before any guess counts.
uint16_t triesAllowed() { return std::max<uint16_t>(game.settings.triesAllowed, 1); }

void drawQuestionScreen(const Str& categoryName, const Str& guess) {
    clearDisplay();
    setTextColour(3);
    putLine(spaces(33) + "Trivia ZANFEST");
    putLine("");
    setTextColour(12);
    putLine(centreText(categoryName));
    putLine("");
    setTextColour(14);
    putLine(spaces(32) + std::to_string(game.questionsLeft) + " Questions Left.");
    setTextColour(15);
    putLine("");
    putLine(spaces(33) + "Try #" + std::to_string(play.tries + 1) + " Out Of " +
            std::to_string(triesAllowed()));
    putLine("");
    setTextColour(10);
    putLine(centreText(play.current.question));
    setTextColour(14);
    putLine(centreText(maskAnswer(play.current.answer, guess)));
}

// The number of questions in a file of that many bytes, as a 16-bit record number holds them.
uint16_t questionCount(uint32_t fileBytes) {
    std::size_t records = fileBytes / QUESTION_RECORD_SIZE;
    return static_cast<uint16_t>(std::min<std::size_t>(records ? records - 1 : 0, UINT16_MAX - 1));
}

}  // namespace

// Record 0 := the question buffer with questionNumber + 1 in its first field,
// one 512-byte write under the file's lock. The header is a position, not a
// counter: two nodes that answered the same question both leave it on the one
// after, so no question is skipped unasked. A crash in the middle leaves at
// worst a header that does not parse, which plays question 1. A lock file
// deleted meanwhile (another node may be inside) is taken again.
void rewriteHeader() {
    QuestionRecord header = play.current;
    header.question.assign(std::to_string(play.questionNumber + 1));
    const std::string bytes = encodeQuestion(header);
    for (;;) {
        DosLock lock;
        if (uint16_t err = dosLock(lock, play.fileName.view())) runtimeError(err);
        DosFile f;
        uint16_t err = dosOpen(f, play.fileName.view(), DosMode::readWrite);
        if (!err && !dosLockHeld(lock)) {
            dosClose(f);
            dosUnlock(lock);
            continue;
        }
        if (!err) err = dosWriteAt(f, 0, bytes.data(), QUESTION_RECORD_SIZE);
        if (f.handle >= 0) dosClose(f);
        dosUnlock(lock);
        if (err) runtimeError(err);
        return;
    }
}

std::string encodeQuestion(const QuestionRecord& record) {
    std::string bytes(QUESTION_RECORD_SIZE, '\0');
    std::memcpy(bytes.data(), &record.question, FIELD_BYTES);
    std::memcpy(bytes.data() + FIELD_BYTES, &record.answer, FIELD_BYTES);
    return bytes;
}

QuestionRecord decodeQuestion(std::string_view bytes) {
    QuestionRecord record;
    std::memcpy(&record.question, bytes.data(), FIELD_BYTES);
    std::memcpy(&record.answer, bytes.data() + FIELD_BYTES, FIELD_BYTES);
    return record;
}

uint16_t questionToPlay(const Str& header, uint16_t questionCount) {
    // The header's number is a 16-bit word: "40000" names record 40000, and the
    // wrap at n + 1 (or beyond the file) starts again at 1.
    auto stored = static_cast<uint16_t>(numberValue(header));
    return (stored >= 1 && stored <= questionCount) ? static_cast<uint16_t>(stored) : 1;
}

char maskChar(char c) {
    if (c >= '0' && c <= '9') return MASK_DIGIT;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return static_cast<char>(MASK_LETTER);
    return c;
}

Str maskAnswer(const Str& answer, const Str& guess) {
    Str upper = upperCase(guess);
    Str masked;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        bool hit = i < upper.size() && upper[i] == answer[i];
        masked.append(hit ? answer[i] : maskChar(answer[i]));
    }
    return masked;
}

void checkGuess(const Str& guess) {
    if (!(upperCase(guess) == play.current.answer)) {
        ++play.tries;
        uint16_t penalty = game.settings.wrongTryPenalty;
        game.questionPoints = game.questionPoints > penalty ? game.questionPoints - penalty : 0;
        return;
    }
    // The points and the next question are kept before the screen waits for a
    // key: a caller who hangs up there loses neither.
    game.currentPlayer.score = rosterAddPoints(game.currentPlayer.score, game.questionPoints);
    game.questionAnswered = true;
    rewriteHeader();
    savePlayer();
    clearDisplay();
    showCorrectScreen();
}

void playQuestion(const Str& categoryName, const Str& fileName) {
    if (game.questionsLeft == 0) return;  // nothing left to play in this visit

    // The header and the one question it selects: the cost is the same at any size.
    DosFile f;
    uint32_t size = 0;
    char header[QUESTION_RECORD_SIZE], chosen[QUESTION_RECORD_SIZE];
    uint16_t err = dosOpen(f, fileName.view(), DosMode::read);
    if (!err) err = dosSize(f, size);
    uint16_t count = questionCount(size);
    uint16_t number = 0;
    if (!err && count > 0) err = dosReadAt(f, 0, header, sizeof header);
    if (!err && count > 0) {
        number =
            questionToPlay(decodeQuestion(std::string_view(header, sizeof header)).question, count);
        err = dosReadAt(f, number * uint32_t{QUESTION_RECORD_SIZE}, chosen, sizeof chosen);
    }
    if (f.handle >= 0) dosClose(f);
    if (err) runtimeError(err);
    if (count == 0) {
        clearDisplay();
        putLine("There are no questions in this category yet.");
        consoleDelay(NOTICE_PAUSE_MS);
        return;
    }

    --game.questionsLeft;
    game.questionAnswered = false;
    game.questionPoints = game.settings.startPoints;
    play.tries = 0;
    play.fileName = fileName;
    play.questionNumber = number;
    play.current = decodeQuestion(std::string_view(chosen, sizeof chosen));

    Str guess;
    drawQuestionScreen(categoryName, guess);
    while (!game.questionAnswered) {
        putText(spaces(game.lastCentrePad));
        getLine(guess);
        checkGuess(guess);
        if (play.tries >= triesAllowed()) showWrongScreen();
        if (!game.questionAnswered) drawQuestionScreen(categoryName, guess);
    }
    savePlayer();
}
