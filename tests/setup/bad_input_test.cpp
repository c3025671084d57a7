// Drop files as other programs and editors really leave them: empty, cut short,
// binary, with NUL bytes, endless lines or odd line ends. Every reader gives
// defined values and never reads outside what it was given.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/board/program.h"
#include "rig/rig.h"
#include "setup/door_state.h"
#include "setup/dropfile.h"
#include "setup/dropfile_readers.h"

namespace {

using namespace std::string_literals;

struct Reader {
    const char* name;
    void (*parse)(std::string_view);
};
const Reader lineReaders[] = {
    {"dorinfo", dorinfoParse},   {"chain", chainParse},     {"infobbs", infoBbsParse},
    {"callinfo", callinfoParse}, {"doorsys", doorSysParse}, {"sfdoors", sfdoorsParse},
    {"jumper", jumperParse},     {"door32", door32Parse},
};
const Reader recordReaders[] = {{"pcb12", pcboard12Parse}, {"pcb14", pcboard14Parse}};

std::string readFixture(const std::string& path) {
    std::ifstream in(TRIVIA_SOURCE_DIR "/tests/fixtures/dropfiles/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parses inside a program run, as the door would; the exit code or RIG_RETURNED.
int parse(const Reader& r, const std::string& data) {
    rigInit();
    doorStateInit();
    door.userFirstName = "OLD";
    door.userLastName = "NAME";
    door.timeLeft = 77;
    return rigRun([&] { r.parse(data); });
}

}  // namespace

TEST(BadDropFiles, EmptyFileGivesEmptyNamesAndZeroNumbers) {
    for (const Reader& r : lineReaders) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(parse(r, ""), RIG_RETURNED);
        EXPECT_EQ(door.userFirstName, "");
        EXPECT_EQ(door.userLastName, "");
        EXPECT_EQ(door.timeLeft, 0);
        EXPECT_EQ(door.baudRate, 0);
        EXPECT_EQ(door.comPort, 0);
    }
}

TEST(BadDropFiles, GarbageNeverCrashes) {
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) & 0xFF);
    const std::string inputs[] = {
        binary,
        std::string(100000, 'A'),                     // one line of thousands of characters
        std::string(5000, '\n'),                      // thousands of empty lines
        std::string(300, '\0'),                       // NUL bytes
        "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r"s,  // CR-only empty lines
        "COM1\x1A" + std::string(200, 'x'),           // Ctrl-Z ends the file early
        std::string(2000, ' ') + "\r\n" + std::string(2000, ';'),
    };
    for (const Reader& r : lineReaders)
        for (const std::string& data : inputs) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(parse(r, data), RIG_RETURNED);
            EXPECT_LE(door.userFirstName.size(), 30u);
            EXPECT_LE(door.userLastName.size(), 30u);
        }
    for (const Reader& r : recordReaders)
        for (const std::string& data : inputs) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(parse(r, data), data.size() < 128 ? 100 : RIG_RETURNED);
        }
}

TEST(BadDropFiles, LongNamesAreCutToTheirFields) {
    std::string name = std::string(50, 'a') + " " + std::string(50, 'b');
    std::string doorSys;
    for (int i = 1; i <= 20; ++i) doorSys += (i == 10 ? name : "0") + "\r\n";
    ASSERT_EQ(parse({"doorsys", doorSysParse}, doorSys), RIG_RETURNED);
    EXPECT_EQ(door.userFirstName.str(), std::string(30, 'A'));
    EXPECT_EQ(door.userLastName.str(), std::string(30, 'B'));

    std::string chain = "1\r\nx\r\n";
    for (int i = 3; i <= 21; ++i) chain += "0\r\n";
    chain += std::string(300, 'N') + "\r\n";
    ASSERT_EQ(parse({"chain", chainParse}, chain), RIG_RETURNED);
    EXPECT_EQ(door.bbsName.str(), std::string(70, 'N'));
}

TEST(BadDropFiles, AnyLineEndReadsTheSame) {
    std::string crlf = readFixture("doorsys-remote/DOOR.SYS");
    ASSERT_FALSE(crlf.empty());
    std::string lf, cr;
    for (char c : crlf)
        if (c != '\r') lf += c;
    for (char c : crlf)
        if (c != '\n') cr += c;
    for (const std::string* data : {&crlf, &lf, &cr}) {
        ASSERT_EQ(parse({"doorsys", doorSysParse}, *data), RIG_RETURNED);
        EXPECT_EQ(door.userFirstName, "MARY");
        EXPECT_EQ(door.userLastName, "ANNSMITH");
        EXPECT_EQ(door.comPort, 2);
        EXPECT_EQ(door.timeLeft, 60);
        EXPECT_EQ(door.graphicsMode, 3);
    }
}

TEST(BadDropFiles, MissingLinesReadEmpty) {
    // A DORINFO cut after the user's first name: no last name, no level, no time.
    ASSERT_EQ(parse({"dorinfo", dorinfoParse}, "BBS\r\nS\r\nO\r\nCOM1\r\n2400 BAUD\r\n0\r\nANN"),
              RIG_RETURNED);
    EXPECT_EQ(door.userFirstName, "ANN");
    EXPECT_EQ(door.userLastName, "");
    EXPECT_EQ(door.accessLevel, 0);
    EXPECT_EQ(door.timeLeft, 0);
    EXPECT_EQ(door.graphicsMode, 1);
    EXPECT_EQ(door.baudRate, 2400);
    EXPECT_FALSE(door.localMode);
}
