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
#include "platform/services/dosfile.h"
#include "platform/board/program.h"
#include "setup/text.h"

namespace {

constexpr std::size_t FIELD_BYTES = 256;
constexpr uint32_t NOTICE_PAUSE_MS = 2000;

// The question in play.
struct QuestionPlay {
    QuestionRecord current;        // also the buffer the header is rewritten from
    uint16_t questionNumber = 0;   // record number of the question in play
    uint16_t tries = 0;            // wrong guesses so far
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

// Record 0 := the question buffer with the next question's number in its
// first field, under the file's lock and by replacing the file whole.
void rewriteHeader() {
    QuestionRecord header = play.current;
    header.question.assign(std::to_string(play.questionNumber + 1));
    DosLock lock;
    if (uint16_t err = dosLock(lock, play.fileName.view())) runtimeError(err);
    std::string data;
    uint16_t err = dosReadFile(play.fileName.view(), data);
    if (!err && data.size() < QUESTION_RECORD_SIZE) err = DOS_READ_PAST_END;
    if (!err) {
        data.replace(0, QUESTION_RECORD_SIZE, encodeQuestion(header));
        dosRemoveStaleCopies(play.fileName.view());
        err = dosReplaceFile(play.fileName.view(), data.data(), data.size());
    }
    dosUnlock(lock);
    if (err) runtimeError(err);
}

}  // namespace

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
    int stored = numberValue(header);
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
    clearDisplay();
    showCorrectScreen();
    game.currentPlayer.score += game.questionPoints;
    game.questionAnswered = true;
    rewriteHeader();
}

void playQuestion(const Str& categoryName, const Str& fileName) {
    if (game.questionsLeft == 0) return;  // nothing left to play in this visit

    std::string data;
    if (uint16_t err = dosReadFile(fileName.view(), data)) runtimeError(err);
    std::size_t records = data.size() / QUESTION_RECORD_SIZE;
    if (records < 2) {
        clearDisplay();
        putLine("There are no questions in this category yet.");
        consoleDelay(NOTICE_PAUSE_MS);
        return;
    }
    uint16_t count = static_cast<uint16_t>(std::min<std::size_t>(records - 1, UINT16_MAX - 1));

    --game.questionsLeft;
    game.questionAnswered = false;
    game.questionPoints = game.settings.startPoints;
    play.tries = 0;
    play.fileName = fileName;
    play.questionNumber = questionToPlay(decodeQuestion(data).question, count);
    play.current = decodeQuestion(std::string_view(data).substr(play.questionNumber * QUESTION_RECORD_SIZE));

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
