// Questions from CSV and JSON: the readers' edges (line ends, quotes across
// lines, a byte-order mark, escapes), the text conversion (entities, UTF-8
// faults, plain spellings) and the rules every stored entry keeps.
#include <gtest/gtest.h>

#include "game/import.h"

namespace {

// Folds a conversion's two outcomes into one string, so a table column can hold either the
// converted bytes or "fault: " and the message. An empty return from the importer means success;
// the spelled flag is required by the call but not checked here.
std::string cp437(std::string_view utf8) {
    std::string out;
    bool spelled = false;
    std::string fault = importQuestionText(utf8, out, spelled);
    return fault.empty() ? out : "fault: " + fault;
}

// Same folding for the answer conversion, which is stricter: it upper-cases and accepts only what
// a caller can type, so é becomes E here but stays byte 0x82 in a question.
std::string answer(std::string_view utf8) {
    std::string out;
    bool spelled = false;
    std::string fault = importAnswerText(utf8, out, spelled);
    return fault.empty() ? out : "fault: " + fault;
}

// Some literals in the table are split because a hex escape swallows every hex digit after it:
// "\xB3" followed directly by d would be read as one longer escape.
TEST(ImportText, ConvertsWhatTheDoorCanShowAndACallerCanType) {
    struct Case {
        const char *utf8, *question, *answer;
    } cases[] = {
        {"Caf\xC3\xA9", "Caf\x82", "CAFE"},  // é is in code page 437
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "L\xA2"
         "dz",
         "LODZ"},  // Ł and ź are not
        {"\xE2\x80\x9CQ\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xA6", "\"Q\" - ...", "\"Q\" - ..."},
        {"  two\t\r\nlines\xC2\xA0 here\xC2\xAD  ", "two lines here", "TWO LINES HERE"},
        {"\xCF\x80", "\xE3", "fault: character U+03C0 \"\xCF\x80\" cannot be typed by a caller"},
        {"\xE4\xB8\xAD",
         "fault: character U+4E2D \"\xE4\xB8\xAD\" cannot be shown in code page 437",
         "fault: character U+4E2D \"\xE4\xB8\xAD\" cannot be typed by a caller"},
        {"bad \xC3", "fault: not UTF-8", "fault: not UTF-8"},      // cut sequence
        {"\xC0\xAF", "fault: not UTF-8", "fault: not UTF-8"},      // overlong "/"
        {"\xED\xA0\x80", "fault: not UTF-8", "fault: not UTF-8"},  // a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437(c.utf8), c.question) << c.utf8;
        EXPECT_EQ(answer(c.utf8), c.answer) << c.utf8;
    }
}

TEST(ImportText, Entities) {
    // Decimal 039 and hex 27 both name the apostrophe, code 39. The result is still UTF-8, so
    // &eacute; gives two bytes, not the code page 437 byte.
    EXPECT_EQ(importDecodeEntities("&quot;A&quot; &amp; &#039;B&#x27; caf&eacute;"),
              "\"A\" & 'B' caf\xC3\xA9");
    // Unknown, unterminated and out-of-range ones stay as written.
    EXPECT_EQ(importDecodeEntities("R&D; &nosuch; & &#0; &#x110000; &amp"),
              "R&D; &nosuch; & &#0; &#x110000; &amp");
}

TEST(ImportRules, WhatMayBeStored) {
    // 79 characters is the longest text accepted with the flag false. With it true, 80 passes but
    // 256 is still refused.
    std::string line79(79, 'A'), line80(80, 'A');
    EXPECT_EQ(importQuestionFault(line79, false), "");
    EXPECT_NE(importQuestionFault(line80, false), "");
    EXPECT_EQ(importQuestionFault(line80, true), "");
    EXPECT_NE(importQuestionFault(std::string(256, 'A'), true), "");
    EXPECT_NE(importQuestionFault("tab\there", false), "");
    EXPECT_EQ(importAnswerFault(line79, false), "");
    EXPECT_NE(importAnswerFault(line80, false), "");
    // In turn: empty, a semicolon, lower-case letters, and a byte outside ASCII. The flag is true,
    // so the shorter length limit plays no part.
    for (const char* bad : {"", "A;B", "Abc", "CAF\x82"})
        EXPECT_NE(importAnswerFault(bad, true), "") << bad;
}

TEST(ImportCsv, RecordsAndTheirLines) {
    // A BOM, CR-only and LF-only line ends, a quoted field across lines, an empty last field.
    ImportResult r = importCsv(
        "\xEF\xBB\xBFQuestion , Answer\r\"Two\r\nlines?\",yes\n"
        "\n\"Say \"\"hi\"\"\",\"HI, YOU\"\r\nNo answer?,\r\nLast?,END",
        false);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].question, "Two lines?");
    EXPECT_EQ(r.entries[1].question, "Say \"hi\"");
    EXPECT_EQ(r.entries[1].answer, "HI, YOU");
    EXPECT_EQ(r.entries[2].answer, "END");
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0], "6: answer: empty answer");

    EXPECT_EQ(importCsv("Q?,A\n\"open,B\n", false).error, "line 2: a quoted field that never ends");
}

TEST(ImportJson, LayoutAndFaults) {
    ImportResult r = importJson(
        R"({"results":[{"question":"Esc\"aped \u00e9\ud83d\ude00?","correct_answer":"x"},)"
        R"( {"question":"Q\u0026A?","correct_answer":"Yes"}, 7]})",
        false);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].question, "Q&A?");
    ASSERT_EQ(r.skipped.size(), 2u);
    // rfind from position 0 compares only the start of the message. Indexes count from 0 and
    // include skipped items, so the number 7 is results[2].
    EXPECT_EQ(r.skipped[0].rfind("results[0]: question: character U+1F600", 0), 0u) << r.skipped[0];
    EXPECT_EQ(r.skipped[1], "results[2]: no \"question\" and \"correct_answer\" texts");

    struct Case {
        const char *text, *error;
    } faults[] = {
        {"{\"results\": [1, 2}", "line 1: an array without \",\" or \"]\" after an item"},
        {"{\"results\": []}\n{}", "line 2: more text after the JSON value"},
        {"{\"results\": [\"\\ud83d\"]}", "line 1: half of a surrogate pair"},
        {"{\"results\":\n [\"a\tb\"]}", "line 2: a control character inside a string"},
        {"[]", "no \"results\" array"},
    };
    for (const Case& c : faults)
        EXPECT_EQ(importJson(c.text, false).error.rfind(c.error, 0), 0u)
            << c.text << " -> " << importJson(c.text, false).error;
    EXPECT_NE(importJson(std::string(100000, '['), false).error, "");  // no stack overflow
}

}  // namespace
