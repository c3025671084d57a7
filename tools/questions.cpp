// tools/questions.cpp -- trivia-questions: builds a question file from a text
// source, lists one, checks one and resets its header.
//
//   trivia-questions build SOURCE.txt OUT.DAT
//   trivia-questions list FILE.DAT
//   trivia-questions check FILE.DAT
//   trivia-questions reset FILE.DAT
//
// Source: lines "Q: question" and "A: ANSWER" in pairs, blank lines between
// entries, "#" starting a comment line. UTF-8 in the source becomes code page
// 437 in the file. Files are replaced atomically under the door's own lock.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "game/question.h"
#include "platform/devices/cp437.h"
#include "platform/services/dosfile.h"
#include "setup/text.h"
#include "cli.h"

namespace {

constexpr std::size_t MAX_ANSWER = 79;  // the answer and the guess under it fit on one line

struct Entry {
    std::string question, answer;
};

constexpr CliProgram program{
    "trivia-questions",
    "usage: trivia-questions build SOURCE.txt OUT.DAT\n"
    "       trivia-questions list FILE.DAT\n"
    "       trivia-questions check FILE.DAT\n"
    "       trivia-questions reset FILE.DAT\n"
    "       trivia-questions --help | --version\n"
    "Builds a question file from its text source (Q: question, A: answer), lists\n"
    "one, checks one, or sets its next question back to the first.\n"};

int usage() { return cliUsageError(program); }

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
bool parseSource(const std::string& name, const std::string& text, std::vector<Entry>& entries) {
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
        if (!toCp437(trimmed(std::string_view(line).substr(2)), field)) {
            fault(lineNo, "a character that code page 437 cannot show");
            continue;
        }
        if (line[0] == 'Q') {
            if (haveQuestion) fault(questionLine, "question without an answer");
            haveQuestion = true;
            questionLine = lineNo;
            pending.question = field;
            if (field.empty()) fault(lineNo, "empty question");
            if (field.size() > Str::capacity) fault(lineNo, "question longer than 255 characters");
            continue;
        }
        if (!haveQuestion) {
            fault(lineNo, "answer without a question");
            continue;
        }
        haveQuestion = false;
        pending.answer = field;
        if (field.empty()) fault(lineNo, "empty answer");
        if (field.size() > MAX_ANSWER) fault(lineNo, "answer longer than 79 characters");
        if (hasSmallLetter(field)) fault(lineNo, "answer with small letters: answers are stored in capitals");
        entries.push_back(pending);
    }
    if (haveQuestion) fault(questionLine, "question without an answer");
    if (ok && entries.empty()) {
        std::fprintf(stderr, "%s: no questions\n", name.c_str());
        ok = false;
    }
    return ok;
}

int build(const std::string& source, const std::string& out) {
    std::string text;
    if (uint16_t err = dosReadFile(source, text)) {
        std::fprintf(stderr, "%s: cannot read (DOS error %u)\n", source.c_str(), err);
        return 1;
    }
    std::vector<Entry> entries;
    if (!parseSource(source, text, entries)) return 1;
    QuestionRecord header;
    header.question = "1";
    std::string data = encodeQuestion(header);
    for (const Entry& e : entries) {
        QuestionRecord r;
        r.question = e.question;
        r.answer = e.answer;
        data += encodeQuestion(r);
    }
    // A file the door may be playing is replaced under its lock; a new one needs none.
    DosLock lock;
    uint16_t err = dosFileExists(out) ? dosLock(lock, out) : DOS_OK;
    if (!err) err = dosReplaceFile(out, data.data(), data.size());
    dosUnlock(lock);
    if (err) {
        std::fprintf(stderr, "%s: cannot write (DOS error %u)\n", out.c_str(), err);
        return 1;
    }
    std::printf("%s: %zu questions\n", out.c_str(), entries.size());
    return 0;
}

bool load(const std::string& file, std::string& data) {
    if (uint16_t err = dosReadFile(file, data)) {
        std::fprintf(stderr, "%s: cannot read (DOS error %u)\n", file.c_str(), err);
        return false;
    }
    return true;
}

int list(const std::string& file) {
    std::string data;
    if (!load(file, data)) return 1;
    std::size_t records = data.size() / QUESTION_RECORD_SIZE;
    if (records == 0) {
        std::fprintf(stderr, "%s: no header record\n", file.c_str());
        return 1;
    }
    std::printf("next question: %s (of %zu)\n",
                decodeQuestion(data).question.str().c_str(), records - 1);
    for (std::size_t i = 1; i < records; ++i) {
        QuestionRecord r = decodeQuestion(std::string_view(data).substr(i * QUESTION_RECORD_SIZE));
        std::printf("%zu. %s\n   %s\n", i, r.question.str().c_str(), r.answer.str().c_str());
    }
    return 0;
}

int check(const std::string& file) {
    std::string data;
    if (!load(file, data)) return 1;
    int problems = 0;
    auto problem = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
        ++problems;
    };
    if (data.size() % QUESTION_RECORD_SIZE)
        problem("size " + std::to_string(data.size()) + " is not a whole number of 512-byte records");
    std::size_t records = data.size() / QUESTION_RECORD_SIZE;
    if (records == 0) {
        problem("no header record");
        return 1;
    }
    std::size_t n = records - 1;
    if (n == 0) problem("no questions");
    Str header = decodeQuestion(data).question;
    int next = numberValue(header);
    if (next < 1 || static_cast<std::size_t>(next) > n + 1)
        problem("header \"" + header.str() + "\" is not a question number from 1 to " + std::to_string(n + 1));
    for (std::size_t i = 1; i < records; ++i) {
        QuestionRecord r = decodeQuestion(std::string_view(data).substr(i * QUESTION_RECORD_SIZE));
        std::string at = "record " + std::to_string(i) + ": ";
        if (r.question.empty()) problem(at + "empty question");
        if (r.answer.empty()) problem(at + "empty answer");
        if (r.answer.size() > MAX_ANSWER) problem(at + "answer longer than 79 characters");
        if (hasSmallLetter(r.answer.view())) problem(at + "answer with small letters can never be matched");
    }
    if (problems) return 1;
    std::printf("%s: %zu questions, next %d: OK\n", file.c_str(), n, next);
    return 0;
}

int reset(const std::string& file) {
    DosLock lock;
    if (uint16_t err = dosLock(lock, file)) {
        std::fprintf(stderr, "%s: cannot lock (DOS error %u)\n", file.c_str(), err);
        return 1;
    }
    std::string data;
    bool ok = load(file, data);
    if (ok && data.size() < QUESTION_RECORD_SIZE) {
        std::fprintf(stderr, "%s: no header record\n", file.c_str());
        ok = false;
    }
    if (ok) {
        QuestionRecord header = decodeQuestion(data);
        header.question.assign("1");
        data.replace(0, QUESTION_RECORD_SIZE, encodeQuestion(header));
        if (uint16_t err = dosReplaceFile(file, data.data(), data.size())) {
            std::fprintf(stderr, "%s: cannot write (DOS error %u)\n", file.c_str(), err);
            ok = false;
        }
    }
    dosUnlock(lock);
    if (ok) std::printf("%s: next question 1\n", file.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = cliStandardOptions(program, argc, argv); code >= 0) return code;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "build") return build(args[1], args[2]);
    if (args.size() == 2 && args[0] == "list") return list(args[1]);
    if (args.size() == 2 && args[0] == "check") return check(args[1]);
    if (args.size() == 2 && args[0] == "reset") return reset(args[1]);
    return usage();
}
