// tools/questions.cpp -- trivia-questions: builds a question file from a text
// source, lists one, checks one and resets its header.
//
//   trivia-questions build [--wide] SOURCE.txt OUT.DAT
//   trivia-questions import [--wide] INPUT.csv|INPUT.json OUT.DAT
//   trivia-questions list FILE.DAT
//   trivia-questions check [--wide] FILE.DAT
//   trivia-questions reset FILE.DAT
//
// Source: lines "Q: question" and "A: ANSWER" in pairs, blank lines between
// entries, "#" starting a comment line. UTF-8 in the source becomes code page
// 437 in the file. Import takes CSV or open-trivia JSON (game/import.h). A
// question or answer wider than one screen line is refused unless --wide is
// given. Files are replaced atomically under the door's own lock.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "game/import.h"
#include "game/question.h"
#include "platform/codepage/cp437.h"
#include "platform/services/dosfile.h"
#include "setup/text.h"
#include "tool_text.h"

namespace {

using Entry = ImportEntry;

constexpr CliProgram program{
    "trivia-questions",
    "usage: trivia-questions build [--wide] SOURCE.txt OUT.DAT\n"
    "       trivia-questions import [--wide] INPUT.csv|INPUT.json OUT.DAT\n"
    "       trivia-questions list FILE.DAT\n"
    "       trivia-questions check [--wide] FILE.DAT\n"
    "       trivia-questions reset FILE.DAT\n"
    "       trivia-questions --help | --version\n"
    "Builds a question file from its text source (Q: question, A: answer) or\n"
    "imports one from CSV (question,answer) or open-trivia JSON, lists one, checks\n"
    "one, or sets its next question back to the first. --wide lets in questions\n"
    "and answers wider than one 80-column screen line.\n"};

int usage() { return cliUsageError(program); }

// "FILE: cannot WHAT: why", the refusal (what the file is, what to do) when the file service
// refused it.
void fault(const std::string& file, const char* what, uint16_t err) {
    if (err == DOS_ACCESS_DENIED && !dosRefusalText().empty())
        std::fprintf(stderr, "%s: cannot %s: %s\n", file.c_str(), what, dosRefusalText().c_str());
    else fileFault(file, what, err);
}

// An input read whole, at most IMPORT_MAX_INPUT_BYTES; false after a message.
bool readInput(const std::string& input, std::string& text) {
    uint16_t err = dosReadSmallFile(input, text, IMPORT_MAX_INPUT_BYTES);
    if (err == DOS_NOT_ENOUGH_MEMORY) {
        std::fprintf(stderr,
                     "%s: more than %zu MiB, more than the %zu questions a question file can play "
                     "could take; split it\n",
                     input.c_str(), IMPORT_MAX_INPUT_BYTES >> 20, IMPORT_MAX_QUESTIONS);
        return false;
    }
    if (err) {
        fault(input, "read", err);
        return false;
    }
    return true;
}

// --- Messages -------------------------------------------------------------------

// Whether the sysop's terminal reads UTF-8: the locale the environment names
// (LC_ALL, else LC_CTYPE, else LANG) has the UTF-8 character set.
bool terminalIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string v;
        for (const char* c = value; *c; ++c)
            v += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
    }
    return false;
}

// A text of the file (code page 437) as the terminal shows it: UTF-8 glyphs on
// a UTF-8 terminal, the bytes as they are otherwise; controls never reach the
// terminal as controls.
std::string forTerminal(std::string_view cp437, bool utf8) {
    std::string out;
    for (char c : cp437) {
        auto byte = static_cast<uint8_t>(c);
        if (utf8) cp437AppendUtf8(out, byte);
        else out += (byte < 0x20 || byte == 0x7F) ? '.' : c;
    }
    return out;
}

bool hasSmallLetter(std::string_view text) {
    for (char c : text)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

std::string trimmed(std::string_view text) {
    std::size_t a = text.find_first_not_of(" \t");
    if (a == std::string_view::npos) return "";
    std::size_t b = text.find_last_not_of(" \t\r");
    return std::string(text.substr(a, b - a + 1));
}

// UTF-8 to code page 437; false on a byte sequence that is not UTF-8 or a
// character the code page lacks.
bool toCp437(std::string_view utf8, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        uint8_t b = static_cast<uint8_t>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + extra >= utf8.size()) return false;
        char32_t code = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= utf8.size()) return false;
            uint8_t c = static_cast<uint8_t>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            code = (code << 6) | (c & 0x3F);
        }
        int byte = cp437FromUnicode(code);
        if (byte < 0) return false;
        out += static_cast<char>(byte);
        i += extra + 1;
    }
    return true;
}

// Parses a source; on a fault prints "SOURCE:LINE: message" and returns false.
bool parseSource(const std::string& name, const std::string& text, bool wide,
                 std::vector<Entry>& entries) {
    std::size_t lineNo = 0, questionLine = 0;
    bool ok = true;
    auto fault = [&](std::size_t line, const std::string& message) {
        std::fprintf(stderr, "%s:%zu: %s\n", name.c_str(), line, message.c_str());
        ok = false;
    };
    Entry pending;
    bool haveQuestion = false;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view raw(text.data() + at, end - at);
        at = end + 1;
        ++lineNo;
        if (end == text.size() && raw.empty()) break;
        std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        std::string field;
        if (line.size() < 2 || line[1] != ':' || (line[0] != 'Q' && line[0] != 'A')) {
            fault(lineNo, "expected \"Q: question\" or \"A: ANSWER\"");
            continue;
        }
        // Answers are made as import makes them: spelled in ASCII, in capitals,
        // as callers type them and the door compares them.
        bool spelled = false;
        std::string why =
            line[0] == 'A'
                ? importAnswerText(trimmed(std::string_view(line).substr(2)), field, spelled)
            : toCp437(trimmed(std::string_view(line).substr(2)), field)
                ? ""
                : "a character that code page 437 cannot show";
        if (!why.empty()) {
            fault(lineNo, why);
            continue;
        }
        if (line[0] == 'Q') {
            if (haveQuestion) fault(questionLine, "question without an answer");
            haveQuestion = true;
            questionLine = lineNo;
            pending.question = field;
            why = importQuestionFault(field, wide);
            if (!why.empty()) fault(lineNo, why);
            continue;
        }
        if (!haveQuestion) {
            fault(lineNo, "answer without a question");
            continue;
        }
        haveQuestion = false;
        pending.answer = field;
        why = importAnswerFault(field, wide);
        if (!why.empty()) fault(lineNo, why);
        entries.push_back(pending);
    }
    if (haveQuestion) fault(questionLine, "question without an answer");
    if (ok && entries.empty()) {
        std::fprintf(stderr, "%s: no questions\n", name.c_str());
        ok = false;
    }
    return ok;
}

// Writes a question file of the entries, header first; false after a message.
bool writeQuestions(const std::string& out, const std::vector<Entry>& entries) {
    // A file the door may be playing is replaced under its lock; a new one needs
    // none. The new copy is written a record at a time.
    DosLock lock;
    uint16_t err = dosFileExists(out) ? dosLock(lock, out) : DOS_OK;
    DosReplacement copy;
    if (!err) err = dosReplaceBegin(copy, out);
    if (!err) {
        QuestionRecord header;
        header.question = "1";
        dosReplaceWrite(copy, encodeQuestion(header).data(), QUESTION_RECORD_SIZE);
        for (const Entry& e : entries) {
            QuestionRecord r;
            r.question = e.question;
            r.answer = e.answer;
            dosReplaceWrite(copy, encodeQuestion(r).data(), QUESTION_RECORD_SIZE);
        }
        err = dosReplaceCommit(copy);
    }
    dosUnlock(lock);
    if (err) {
        fault(out, "write", err);
        return false;
    }
    return true;
}

int build(const std::string& source, const std::string& out, bool wide) {
    std::string text;
    if (!readInput(source, text)) return 1;
    std::vector<Entry> entries;
    if (!parseSource(source, text, wide, entries)) return 1;
    if (!writeQuestions(out, entries)) return 1;
    std::printf("%s: %s\n", out.c_str(), counted(entries.size(), "question", "questions").c_str());
    return 0;
}

// --- Import -----------------------------------------------------------------------

bool endsWith(const std::string& text, const char* tail) {
    std::string t = tail;
    if (text.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - t.size() + i])) != t[i])
            return false;
    return true;
}

int import(const std::string& input, const std::string& out, bool wide) {
    // A text source (Q: and A: lines) read as CSV would make a file of garbage.
    if (!endsWith(input, ".csv") && !endsWith(input, ".json")) {
        std::fprintf(
            stderr,
            "%s: import reads only .csv or .json files; a text source of \"Q:\" and \"A:\" "
            "lines is built with: trivia-questions build %s %s\n",
            input.c_str(), input.c_str(), out.c_str());
        return 2;
    }
    std::string text;
    if (!readInput(input, text)) return 1;
    bool json = endsWith(input, ".json");
    ImportResult result = json ? importJson(text, wide) : importCsv(text, wide);
    if (!result.error.empty()) {
        std::fprintf(stderr, "%s: not %s: %s\n", input.c_str(), json ? "open-trivia JSON" : "CSV",
                     result.error.c_str());
        return 1;
    }
    const char* separator = json ? ": " : ":";
    for (const std::string& skipped : result.skipped)
        std::fprintf(stderr, "%s%s%s; skipped\n", input.c_str(), separator, skipped.c_str());
    if (result.skippedUnnoted)
        std::fprintf(stderr, "%s: %s more skipped (not listed)\n", input.c_str(),
                     counted(result.skippedUnnoted, "entry", "entries").c_str());
    if (result.beyondLast)
        std::fprintf(stderr,
                     "%s: %s after the first %zu left out: the door never plays a question "
                     "after number %zu (split the input into several files)\n",
                     input.c_str(), counted(result.beyondLast, "entry", "entries").c_str(),
                     IMPORT_MAX_QUESTIONS, IMPORT_MAX_QUESTIONS);
    if (result.entries.empty()) {
        std::fprintf(stderr, "%s: no entry can be played; %s not written\n", input.c_str(),
                     out.c_str());
        return 1;
    }
    if (!writeQuestions(out, result.entries)) return 1;
    std::string notes;
    if (!result.skipped.empty())
        notes +=
            counted(result.skipped.size() + result.skippedUnnoted, "entry", "entries") + " skipped";
    if (result.beyondLast) {
        if (!notes.empty()) notes += ", ";
        notes += counted(result.beyondLast, "entry", "entries") +
                 " left out after the last the door plays";
    }
    if (result.spelled) {
        if (!notes.empty()) notes += ", ";
        notes += counted(result.spelled, "entry", "entries") + " with letters spelled plainly";
    }
    std::printf("%s: %s from %s%s\n", out.c_str(),
                counted(result.entries.size(), "question", "questions").c_str(), input.c_str(),
                notes.empty() ? "" : (" (" + notes + ")").c_str());
    return 0;
}

// Opens a question file to read it a record at a time, so a file of any size
// takes little memory; records := its whole records.
bool openRecords(const std::string& file, DosFile& f, std::size_t& records, uint32_t& size) {
    uint16_t err = dosOpen(f, file, DosMode::read);
    if (!err) err = dosSize(f, size);
    if (err) {
        dosClose(f);
        fault(file, "read", err);
        return false;
    }
    records = size / QUESTION_RECORD_SIZE;
    return true;
}

// Record i of the open file; false (after a message) when it cannot be read.
bool readRecord(const std::string& file, DosFile& f, std::size_t i, QuestionRecord& record) {
    char bytes[QUESTION_RECORD_SIZE];
    if (uint16_t err =
            dosReadAt(f, static_cast<uint32_t>(i * QUESTION_RECORD_SIZE), bytes, sizeof bytes)) {
        fileFault(file, "read", err);
        return false;
    }
    record = decodeQuestion(std::string_view(bytes, sizeof bytes));
    return true;
}

int list(const std::string& file) {
    DosFile f;
    std::size_t records = 0;
    uint32_t size = 0;
    if (!openRecords(file, f, records, size)) return 1;
    if (records == 0) {
        dosClose(f);
        std::fprintf(stderr, "%s: no header record\n", file.c_str());
        return 1;
    }
    bool utf8 = terminalIsUtf8();
    QuestionRecord r;
    bool ok = readRecord(file, f, 0, r);
    // Any other file read as records would print garbage: a question file is
    // whole 512-byte records behind a header that holds a number.
    if (ok && (size % QUESTION_RECORD_SIZE || !isNumber(r.question.view()))) {
        dosClose(f);
        std::fprintf(
            stderr, "%s: not a question file (%s); trivia-questions check %s says more\n",
            file.c_str(),
            size % QUESTION_RECORD_SIZE
                ? ("its " + std::to_string(size) + " bytes are not whole 512-byte records").c_str()
                : "its first record holds no question number; trivia-questions reset sets it",
            file.c_str());
        return 1;
    }
    if (ok) {
        // The number the door plays next, read as the door reads the header.
        uint16_t count = static_cast<uint16_t>(std::min<std::size_t>(records - 1, UINT16_MAX - 1));
        uint16_t next = count ? questionToPlay(r.question, count) : 0;
        std::string stored = forTerminal(r.question.view(), utf8);
        std::printf("next question: %u (of %zu)%s\n", next, records - 1,
                    std::to_string(next) == stored
                        ? ""
                        : (" (the header holds \"" + stored + "\")").c_str());
    }
    for (std::size_t i = 1; ok && i < records; ++i) {
        ok = readRecord(file, f, i, r);
        if (ok)
            std::printf("%zu. %s\n   %s\n", i, forTerminal(r.question.view(), utf8).c_str(),
                        forTerminal(r.answer.view(), utf8).c_str());
    }
    dosClose(f);
    return ok ? 0 : 1;
}

int check(const std::string& file, bool wide) {
    DosFile f;
    std::size_t records = 0;
    uint32_t size = 0;
    if (!openRecords(file, f, records, size)) return 1;
    int problems = 0;
    auto problem = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
        ++problems;
    };
    if (size % QUESTION_RECORD_SIZE)
        problem("size " + std::to_string(size) + " is not a whole number of 512-byte records");
    if (records == 0) {
        dosClose(f);
        problem("no header record");
        return 1;
    }
    std::size_t n = records - 1;
    if (n == 0) problem("no questions");
    if (n > QUESTION_LAST_REACHABLE)
        problem(std::to_string(n - QUESTION_LAST_REACHABLE) + " questions after number " +
                std::to_string(QUESTION_LAST_REACHABLE) +
                " are never played (the header cannot name them)");
    QuestionRecord r;
    if (!readRecord(file, f, 0, r)) {
        dosClose(f);
        return 1;
    }
    Str header = r.question;
    int next = numberValue(header);
    if (next < 1 || static_cast<std::size_t>(next) > n + 1)
        problem("header \"" + header.str() + "\" is not a question number from 1 to " +
                std::to_string(n + 1));
    for (std::size_t i = 1; i < records; ++i) {
        if (!readRecord(file, f, i, r)) {
            ++problems;
            break;
        }
        std::string at = "record " + std::to_string(i) + ": ";
        std::string why = importQuestionFault(r.question.view(), wide);
        if (!why.empty()) problem(at + why);
        why = importAnswerFault(r.answer.view(), wide);
        if (!why.empty())
            problem(at + why +
                    (hasSmallLetter(r.answer.view()) ? "; it can never be matched" : ""));
    }
    dosClose(f);
    if (problems) return 1;
    std::printf("%s: %s, next %d: OK\n", file.c_str(), counted(n, "question", "questions").c_str(),
                next);
    return 0;
}

// The header back to 1, in place under the door's lock: one write of record 0.
int reset(const std::string& file) {
    DosLock lock;
    if (uint16_t err = dosLock(lock, file)) {
        fault(file, "lock", err);
        return 1;
    }
    DosFile f;
    char bytes[QUESTION_RECORD_SIZE];
    bool ok = true;
    uint16_t err = dosOpen(f, file, DosMode::readWrite);
    if (err) {
        fault(file, "open", err);
        ok = false;
    } else if (dosReadAt(f, 0, bytes, sizeof bytes)) {
        std::fprintf(stderr, "%s: no header record\n", file.c_str());
        ok = false;
    } else {
        QuestionRecord header = decodeQuestion(std::string_view(bytes, sizeof bytes));
        header.question.assign("1");
        err = dosWriteAt(f, 0, encodeQuestion(header).data(), QUESTION_RECORD_SIZE);
        if (!err) err = dosFlush(f);
        if (err) {
            fileFault(file, "write", err);
            ok = false;
        }
    }
    dosClose(f);
    dosUnlock(lock);
    if (ok) std::printf("%s: next question 1\n", file.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = cliStandardOptions(program, argc, argv); code >= 0) return code;
    std::vector<std::string> args(argv + 1, argv + argc);
    // --wide may stand anywhere after the command.
    bool wide = args.size() > 1 && std::erase(args, std::string("--wide")) > 0;
    if (wide && (args.empty() || (args[0] != "build" && args[0] != "import" && args[0] != "check")))
        return usage();
    if (args.size() == 3 && args[0] == "build") return build(args[1], args[2], wide);
    if (args.size() == 3 && args[0] == "import") return import(args[1], args[2], wide);
    if (args.size() == 2 && args[0] == "list") return list(args[1]);
    if (args.size() == 2 && args[0] == "check") return check(args[1], wide);
    if (args.size() == 2 && args[0] == "reset") return reset(args[1]);
    return usage();
}
