// game/import.h -- questions from the forms sysops find trivia in, made fit for a
// question file: CSV ("question,answer" records, RFC 4180 quoting) and JSON in
// the common open-trivia layout ({"results": [{"question": ..., "correct_answer":
// ...}]}, HTML entities in the texts), both UTF-8. Also the rules every stored
// question and answer keeps, shared with the text-source builder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The widest text the question screen shows on one line: centreText pads only
// what is shorter than 80, and a text reaching column 80 wraps the line end onto
// a line of its own.
constexpr std::size_t IMPORT_LINE_WIDTH = 79;

// Why a question (code page 437) cannot be stored, or "" when it can. Wide
// allows texts up to 255 characters that the screen wraps.
std::string importQuestionFault(std::string_view question, bool wide);
// Why an answer cannot be stored, or "": it must be typeable (the door's line
// input passes printable ASCII only), hold no ";" (the door's input ends a
// command there), be in capitals (guesses are upper-cased) and fit the line.
std::string importAnswerFault(std::string_view answer, bool wide);
// The first character of the answer no guess can match (one a caller cannot
// type, or ";"), or npos when there is none.
std::size_t importUnguessable(std::string_view answer);

// Bounds that keep an import's memory small whatever its input: the input
// itself, one field (far above what a 255-character text takes in UTF-8 with
// entities), the JSON values, the notes kept, and the questions written (no
// more than the door can reach).
constexpr std::size_t IMPORT_MAX_INPUT_BYTES = 32u << 20;
constexpr std::size_t IMPORT_MAX_FIELD_BYTES = 4096;
constexpr std::size_t IMPORT_MAX_JSON_VALUES = 2000000;
constexpr std::size_t IMPORT_MAX_NOTES = 1000;
constexpr std::size_t IMPORT_MAX_QUESTIONS = 65534;  // QUESTION_LAST_REACHABLE

struct ImportEntry {
    std::string question;  // code page 437, blanks trimmed and single
    std::string answer;    // printable ASCII in capitals
};

struct ImportResult {
    std::vector<ImportEntry> entries;  // every one passes both fault checks
    std::vector<std::string> skipped;  // "LINE: reason" (CSV), "results[i]: reason" (JSON)
    std::size_t skippedUnnoted = 0;    // skipped beyond IMPORT_MAX_NOTES, counted only
    std::size_t beyondLast = 0;        // playable entries after IMPORT_MAX_QUESTIONS, left out
    std::size_t spelled = 0;           // entries where letters were spelled plainly
    std::string error;                 // set when the text is not that format at all
};

// One UTF-8 text as a question: HTML entities are not decoded here; controls
// and odd spaces become one blank; a character code page 437 lacks is spelled
// in ASCII (é stays é, Œ becomes OE). Returns "" or the reason it cannot be.
std::string importQuestionText(std::string_view utf8, std::string& cp437, bool& spelled);
// One UTF-8 text as an answer: spelled in ASCII throughout (é becomes E, as a
// caller types it), then upper-cased. Returns "" or the reason it cannot be.
std::string importAnswerText(std::string_view utf8, std::string& ascii, bool& spelled);

// "&quot;", "&eacute;", "&#039;", "&#x2019;" and the other HTML entities as UTF-8;
// an unknown or unterminated entity is kept as written.
std::string importDecodeEntities(std::string_view text);

// Whole files. A header record "question,answer" is skipped; an empty line is
// no entry. Entries that cannot be stored go to skipped with their position.
ImportResult importCsv(std::string_view text, bool wide);
ImportResult importJson(std::string_view text, bool wide);
