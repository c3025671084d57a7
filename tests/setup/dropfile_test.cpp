// Drop-file readers: each BBS family's fixture files read into the caller
// fields, the edge cases of each layout, and the common frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/board/clock.h"
#include "platform/board/program.h"
#include "rig/rig.h"
#include "setup/control.h"
#include "setup/door_state.h"
#include "setup/dropfile.h"
#include "setup/dropfile_readers.h"
#include "setup/player_name.h"
#include "setup/text.h"

namespace {

// TRIVIA_SOURCE_DIR must expand to a string literal, because adjacent literals are joined at
// compile time. The closing slash lets a test append a bare directory name.
const std::string fixtures = TRIVIA_SOURCE_DIR "/tests/fixtures/dropfiles/";

// The caller fields a reader should leave in the shared door state. The tables fill this struct by
// position, so a field added or moved here shifts the meaning of every row.
struct Caller {
    const char* first;
    const char* last;
    int access;
    int timeLeft;
    int comPort;
    unsigned baud;
    bool local;
    int graphics;
};

// Checks the global door rather than a returned value, so it must follow a read. EXPECT is used
// throughout, which reports all wrong fields of a case at once.
void expectCaller(const Caller& want) {
    EXPECT_EQ(door.userFirstName.str(), want.first);
    EXPECT_EQ(door.userLastName.str(), want.last);
    EXPECT_EQ(door.accessLevel, want.access);
    EXPECT_EQ(door.timeLeft, want.timeLeft);
    EXPECT_EQ(door.comPort, want.comPort);
    EXPECT_EQ(door.baudRate, want.baud);
    EXPECT_EQ(door.localMode, want.local);
    EXPECT_EQ(door.graphicsMode, want.graphics);
    // No row states this flag: it follows from graphics, so 3 and above expect ANSI while 1 and 2
    // do not.
    EXPECT_EQ(door.ansiOn, want.graphics >= 3);
}

// One row for readFixture. The node and colourIsOne are inputs set before the read; only the
// nested Caller is an expected result.
struct ReaderCase {
    const char* dir;
    BbsKind kind;
    uint8_t node;
    bool colourIsOne;
    Caller want;
};

// Kind and path are assigned after both resets, so neither can overwrite them. Anything else a
// test wants in door has to be set after this call for the same reason. The path stays empty for
// tests that hand text straight to a parser.
void freshDoor(BbsKind kind, const std::string& dir = "") {
    rigInit();
    doorStateInit();
    door.bbsKind = kind;
    door.dropPath = dir;
}

// Reads the fixture directory's drop file through the whole drop-file step.
void readFixture(const ReaderCase& c) {
    SCOPED_TRACE(c.dir);
    freshDoor(c.kind, fixtures + c.dir + "/");
    door.nodeNumber = c.node;
    door.colourIsOne = c.colourIsOne;
    door.comPort = 9;  // the frame clears what the control file left
    // A failed ASSERT leaves only this helper, so the field checks are skipped for that case and
    // the caller's loop goes on to the next fixture.
    ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED) << rigScreenText();
    expectCaller(c.want);
    // Holds for the row that starts at node 0 too, since the frame raises 0 to 1 once the file is
    // read.
    EXPECT_GE(door.nodeNumber, 1);
}

// Lines 1 to n-1 of a line file filled in, then the given line n.
std::string lineFile(int n, const std::string& line) {
    // For n = 5 this gives four filler lines and then the given one; for n = 1 the loop adds
    // nothing. The result ends in a line break, so a caller can append line n+1 directly.
    std::string data;
    for (int i = 1; i < n; ++i) data += "X\r\n";
    return data + line + "\r\n";
}

}  // namespace

// The first two rows read the same file with the same node: graphics is expected as 2 with
// colourIsOne off and as 3 with it on.
TEST(DorinfoReader, Fixtures) {
    const ReaderCase cases[] = {
        {"dorinfo-classic", bbsQbbs, 1, false, {"JOHN", "DOE", 100, 45, 2, 9600, false, 2}},
        {"dorinfo-classic", bbsRbbs, 1, true, {"JOHN", "DOE", 100, 45, 2, 9600, false, 3}},
        {"dorinfo-local", bbsRbbs, 2, false, {"SYS", "OP", 255, 60, 0, 0, true, 3}},
        {"dorinfo-node12", bbsRbbs, 12, false, {"ANNA", "LEE", 20, 30, 1, 2400, false, 1}},
        {"dorinfo-node0", bbsQbbs, 0, false, {"ZERO", "NODE", 10, 15, 1, 0, true, 1}},
        {"dorinfo-linux", bbsQbbs, 1, true, {"KIM", "NGUYEN", 50, 90, 1, 57600, false, 3}},
    };
    for (const ReaderCase& c : cases) readFixture(c);
}

TEST(DorinfoReader, NodeZeroReadsDorinfo0AndBecomesNodeOne) {
    // The node must stay 0 until the file name has been built and become 1 only afterwards.
    // Raising it earlier would look for DORINFO1.DEF, which the second half of the test shows to
    // be absent.
    freshDoor(bbsQbbs, fixtures + "dorinfo-node0/");
    door.nodeNumber = 0;
    ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED);
    EXPECT_EQ(door.nodeNumber, 1);
    // Node 1's file is not there: the reader named the file after node 0.
    door.nodeNumber = 1;
    // A result of 0 instead of RIG_RETURNED means that the reader ended the run and did not come
    // back to its caller.
    EXPECT_EQ(rigRun(readDropFile), 0);
    EXPECT_NE(rigScreenText().find("ERROR: Can't open DORINFO1.DEF"), std::string::npos);
}

// A caller counts as local when either the port number or the speed is 0. COM0 at 9600 is
// therefore local although its baud rate is kept, and COM1 with an unreadable speed is local
// because the speed becomes 0.
TEST(DorinfoReader, PortAndSpeedLines) {
    struct Case {
        const char* port;
        const char* speed;
        unsigned baud;
        bool local;
    } cases[] = {
        {"COM1", "9600 BAUD,N,8,1", 9600, false},
        {"COM1", " 2400 BAUD", 2400, false},
        {"COM1", "LOCAL", 0, true},
        {"COM1", "0 BAUD", 0, true},
        {"COM1", "LOCALBAUD", 0, true},
        {"COM1", "57600", 57600, false},  // the bare speed a Linux package writes
        {"COM1", " 19200 ", 19200, false},
        {"COM1", "0", 0, true},
        {"COM1", "fast", 0, true},
        {"COM0", "9600 BAUD,N,8,1", 9600, true},
        {"COM", "9600 BAUD,N,8,1", 9600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.speed);
        freshDoor(bbsQbbs);
        dorinfoParse("BBS\r\nA\r\nB\r\n" + std::string(c.port) + "\r\n" + c.speed + "\r\n");
        EXPECT_EQ(door.baudRate, c.baud);
        EXPECT_EQ(door.localMode, c.local);
    }
}

TEST(Pcboard12Reader, Fixtures) {
    const ReaderCase cases[] = {
        {"pcb12-remote", bbsPcb12, 1, false, {"JOHN", "DOE", 0, 75, 0, 9600, false, 3}},
        // Whole seconds only (43200.9 counts as 43200), and 60.5 minutes give 61.
        {"pcb12-local", bbsPcb12, 1, false, {"SYSOP", "PERSON", 0, 60, 0, 300, true, 1}},
    };
    for (const ReaderCase& c : cases) readFixture(c);
}

namespace {

// The four-byte Microsoft Binary Format single of a whole number.
void putMbf(std::string& record, std::size_t offset, long value) {
    // Without this return, zero would be encoded as 1.0: the loop would leave exponent 0, and the
    // last byte would become 129. The record keeps its four spaces instead, whose exponent byte
    // 0x20 stands for a value near 2 to the power -97, lost beside whole seconds.
    if (value == 0) return;
    unsigned long magnitude = value < 0 ? -value : value;
    int exponent = 0;
    while ((magnitude >> exponent) > 1) ++exponent;
    // The top bit is moved to bit 23 and masked off, as the format implies it. For 3600 the
    // exponent is 11, the shift by 12 gives 0xE10000 and the mask leaves 0x610000, so the bytes
    // are 00 00 61 8C. The magnitude must stay below 2 to the power 24, or the shift count turns
    // negative.
    unsigned long mantissa = (magnitude << (23 - exponent)) & 0x7FFFFF;
    record[offset] = static_cast<char>(mantissa & 0xFF);
    record[offset + 1] = static_cast<char>((mantissa >> 8) & 0xFF);
    // The sign takes the bit that the implied leading one left free, so a negative number differs
    // from its positive twin in this bit alone.
    record[offset + 2] = static_cast<char>(((mantissa >> 16) & 0x7F) | (value < 0 ? 0x80 : 0));
    record[offset + 3] = static_cast<char>(exponent + 129);
}

// Builds a record of exactly 128 bytes for pcboard12Parse. The speed must be two characters and
// the name eight, because a replacement of another length would shift every later field off its
// offset. The three numbers are singles that the reader combines as a + b - c seconds.
std::string pcb12Record(const char* speed, long a, long b, long c) {
    std::string record(128, ' ');
    record.replace(10, 2, speed);
    record.replace(14, 8, "JOHN DOE");
    record[57] = '1';
    putMbf(record, 72, a);
    putMbf(record, 76, b);
    putMbf(record, 80, c);
    return record;
}

}  // namespace

// Two characters select the speed, and a pair that is not in the list falls back to 300. Only the
// L makes the caller local: two blanks also give 300 but stay remote.
TEST(Pcboard12Reader, SpeedCharacters) {
    struct Case {
        const char* speed;
        unsigned baud;
        bool local;
    } cases[] = {
        {"12", 1200, false},  {"24", 2400, false}, {"48", 4800, false}, {"96", 9600, false},
        {"19", 19200, false}, {"14", 300, false},  {"L ", 300, true},   {"  ", 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        freshDoor(bbsPcb12);
        pcboard12Parse(pcb12Record(c.speed, 0, 600, 0));
        EXPECT_EQ(door.baudRate, c.baud);
        EXPECT_EQ(door.localMode, c.local);
    }
}

// Minutes are (a + b - c) / 60, rounded and then held between 0 and 255. The first row gives 3600
// + 5400 - 4500 = 4500 seconds, or 75 minutes; 60 - 600 is negative and becomes 0, and 20000
// seconds would be 333 minutes.
TEST(Pcboard12Reader, TimeLeftFromThreeSingles) {
    struct Case {
        long a, b, c;
        int minutes;
    } cases[] = {
        {3600, 5400, 4500, 75}, {0, 1830, 0, 31},  // 30.5 rounds away from zero
        {0, 1770, 0, 30},                          // 29.5
        {0, 60, 600, 0},                           // already over time
        {0, 20000, 0, 255},                        // more than a byte holds
        {-120, 600, 0, 8},                         // negative singles: (600 - 120) / 60
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c));
        freshDoor(bbsPcb12);
        pcboard12Parse(pcb12Record("96", c.a, c.b, c.c));
        EXPECT_EQ(door.timeLeft, c.minutes);
    }
}

// Fixed bytes check the decoder independently of putMbf, so a mistake shared by both cannot hide.
// For 00 00 20 82 the mantissa with its implied bit is 0.625 and the exponent is 0x82 - 0x80 = 2,
// which gives 0.625 * 4 = 2.5.
TEST(Pcboard12Reader, MicrosoftBinaryFormat) {
    struct Case {
        unsigned char bytes[4];
        double value;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x81}, 1.0},
        {{0x00, 0x00, 0x80, 0x81}, -1.0},
        {{0x00, 0x00, 0x20, 0x82}, 2.5},
        {{0x00, 0x00, 0x00, 0x80}, 0.5},
        {{0x00, 0x00, 0x61, 0x8C}, 3600.0},
        {{0xFF, 0xFF, 0xFF, 0x00}, 0.0},  // exponent 0 is zero, whatever the rest
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(pcboardMbfSingle(c.bytes), c.value);
}

// The rest of the name keeps its inner space in this layout, as in Q PUBLIC. The DOOR32.SYS rows
// expect the later words run together, as in QPUBLIC, so the name splitting cannot simply be
// shared.
TEST(Pcboard14Reader, Fixtures) {
    const ReaderCase cases[] = {
        {"pcb14-ansi", bbsPcb14, 1, false, {"JOHN", "Q PUBLIC", 50, 60, 1, 2400, false, 3}},
        // The port stored as the binary number 2 rather than the digit.
        {"pcb14-binport", bbsPcb14, 1, false, {"KIM", "NGUYEN", 50, 45, 2, 38400, false, 1}},
        // A one-word name: the padding's first space leaves a last name of one space.
        {"pcb14-local", bbsPcb14, 1, false, {"SYSOP", " ", 50, 240, 0, 0, true, 1}},
    };
    for (const ReaderCase& c : cases) readFixture(c);
}

TEST(Pcboard14Reader, ShortFileEndsWithReadError) {
    // Both PCBoard kinds open the same file name and need 128 bytes, so one 100-byte fixture
    // serves both. The 100 expected from the run is its exit code; the 100 in the message is the
    // number of bytes read.
    for (BbsKind kind : {bbsPcb12, bbsPcb14}) {
        freshDoor(kind, fixtures + "pcb14-short/");
        EXPECT_EQ(rigRun(readDropFile), 100);
        EXPECT_NE(rigScreenText().find("ERROR: PCBOARD.SYS is too short: 100 of 128 bytes"),
                  std::string::npos)
            << rigScreenText();
    }
}

TEST(ChainReader, Fixtures) {
    const ReaderCase cases[] = {
        {"chain-classic", bbsWwiv, 1, false, {"JOHN", "DOE", 60, 45, 2, 2400, false, 3}},
        {"chain-whole", bbsWwiv, 1, false, {"KIM", "", 30, 45, 0, 0, true, 1}},
    };
    for (const ReaderCase& c : cases) readFixture(c);
}

TEST(ChainReader, NamesTheBoardAndItsSysop) {
    freshDoor(bbsWwiv, fixtures + "chain-classic/");
    ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED);
    // The double space shows that the board name is stored as written. The sysop's names below
    // keep their lower case too, whereas the caller's names are upper-cased.
    EXPECT_EQ(door.bbsName, "Quoll's Den  BBS");
    EXPECT_EQ(door.sysopFirstName, "darvo");
    EXPECT_EQ(door.sysopLastName, "vanveske");
    EXPECT_EQ(rigScreenRow(1).substr(0, 25), "Opening file \"Chain.txt\"\x20");
}

TEST(ChainReader, SecondsLeft) {
    struct Case {
        const char* seconds;
        int minutes;
    } cases[] = {
        {"   2700.00", 45}, {"2700.00", 45}, {"1800.00", 30}, {"2700", 45},       {"90", 2},
        {"89", 1},          {"", 0},         {".5", 0},       {"65535.00", 1092}, {"abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        freshDoor(bbsWwiv);
        chainParse(lineFile(16, c.seconds));
        EXPECT_EQ(door.timeLeft, c.minutes);
    }
}

// The Phoenix row keeps a leading space in the last name. The Spitfire row expects its 600 minutes
// uncut, so it also relies on the default maxTime being no lower than that.
TEST(LineReaders, Fixtures) {
    const ReaderCase cases[] = {
        {"infobbs", bbsPhoenix, 1, false, {"JOHN", " DOE", 80, 55, 1, 2400, false, 3}},
        {"callinfo-classic", bbsWildcat, 1, false, {"JOHN", "DOE", 90, 42, 1, 2400, false, 3}},
        // The port written as the bare number.
        {"callinfo-number", bbsWildcat, 1, false, {"KIM", "NGUYEN", 30, 75, 1, 38400, false, 1}},
        {"doorsys-remote", bbsDoorSys, 1, false, {"MARY", "ANNSMITH", 110, 60, 2, 9600, false, 3}},
        {"doorsys-local", bbsDoorSys, 1, false, {"SYSOP", "PERSON", 255, 120, 0, 0, true, 1}},
        {"sfdoors", bbsSpitfire, 1, false, {"ANNA", "LEE", 75, 600, 3, 2400, false, 3}},
        {"jumper", bbs2am, 1, false, {"JOHN", "DOE", 0, 33, 1, 14400, false, 3}},
    };
    for (const ReaderCase& c : cases) readFixture(c);
}

TEST(LineReaders, OpeningAndErrorMessages) {
    struct Case {
        BbsKind kind;
        const char* opening;  // empty: the reader announces nothing
        const char* error;
    } cases[] = {
        {bbsQbbs, "", "Can't open DORINFO1.DEF"},
        {bbsPcb12, "", "Can't read system file PCBOARD.SYS"},
        {bbsPcb14, "", "... Unable to open pcboard.sys file..."},
        {bbsWwiv, "Opening file \"Chain.txt\"", "Error in opening \"Chain.txt\""},
        {bbsPhoenix, "Opening file \"info.bbs\"", "Error in opening \"info.bbs\""},
        {bbsWildcat, "Opening file \"Callinfo.bbs\".", "Error in opening \"Callinfo.bbs\""},
        {bbsDoorSys, "Opening \"DOOR.SYS\".", "Cannot load DOOR.SYS"},
        {bbsSpitfire, "Opening \"SFDOORS.DAT\".", "Cannot load SFDOORS.DAT"},
        {bbs2am, "Opening JUMPER.DAT", "Cannot open JUMPER.DAT"},
        {bbsDoor32, "Opening \"DOOR32.SYS\".", "Cannot load DOOR32.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The directory does not exist, so each reader fails at the open step, before any parsing.
        freshDoor(c.kind, fixtures + "no-such-dir/");
        EXPECT_EQ(rigRun(readDropFile), 0);
        // An announcement takes a row of its own above the error. Where there is none, the line
        // break is left out as well, so the error has to start on the very first row.
        std::string expected =
            std::string(c.opening) + (*c.opening ? "\n" : "") + "ERROR: " + c.error + "\n";
        // Only the beginning is compared; whatever the program prints after the error line is left
        // open.
        EXPECT_EQ(rigScreenText().substr(0, expected.size()), expected);
    }
}

// No speed line follows the port, yet COM2: is expected to be remote. The port alone decides here,
// unlike in the DORINFO reader, where a speed of 0 also makes the caller local.
TEST(DoorSysReader, PortLine) {
    struct Case {
        const char* line;
        int port;
        bool local;
    } cases[] = {
        {"COM2:", 2, false}, {"COM0:", 0, true}, {"COM1", 1, false}, {"", 0, true}, {"CO", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        freshDoor(bbsDoorSys);
        doorSysParse(std::string(c.line) + "\r\n");
        EXPECT_EQ(door.comPort, c.port);
        EXPECT_EQ(door.localMode, c.local);
    }
}

// Speeds as readers see them: 16-bit figures as they are, a decimal speed above
// 65535 saturated in baudRate and kept whole in callerSpeed, on every text reader.
TEST(DropFileSpeed, AboveSixteenBitsSaturates) {
    // Pairs each text layout with the line its speed stands on, so a single table of speeds can be
    // run through every reader listed.
    struct Reader {
        BbsKind kind;
        int line;  // of the speed
    } readers[] = {
        {bbsQbbs, 5},    {bbsWwiv, 20},    {bbsPhoenix, 2}, {bbsWildcat, 31},
        {bbsDoorSys, 5}, {bbsSpitfire, 5}, {bbs2am, 10},    {bbsDoor32, 3},
    };
    // The field whole stays 0 as long as the speed fits 16 bits, which makes 65535 the last such
    // value and 65536 the first to fill it. A number too large for 32 bits saturates a second
    // time, at UINT32_MAX.
    struct Case {
        const char* speed;
        unsigned baud;
        uint32_t whole;
    } cases[] = {
        {"57600", 57600, 0},
        {"65535", 65535, 0},
        {"115200", 65535, 115200},
        {"65536", 65535, 65536},
        {"9999999999", 65535, UINT32_MAX},
        {"0", 0, 0},
    };
    for (const Reader& r : readers)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dropFileNames[r.kind].view()) + " " + c.speed);
            // The kind does not matter here, because the parser is fetched by r.kind and called
            // directly. The reset does: a callerSpeed left by the 115200 row would otherwise still
            // be there when 0 is expected.
            freshDoor(bbsLocal);
            dropReaderFor(r.kind)->parse(lineFile(r.line, c.speed));
            EXPECT_EQ(door.baudRate, c.baud);
            EXPECT_EQ(door.callerSpeed, c.whole);
        }
    freshDoor(bbsQbbs);
    // The same saturation must work when the number is followed by BAUD and the line settings, and
    // the caller must still count as remote.
    dorinfoParse("BBS\r\nA\r\nB\r\nCOM1\r\n115200 BAUD,N,8,1\r\n");
    EXPECT_EQ(door.callerSpeed, 115200u);
    EXPECT_FALSE(door.localMode);
}

// Colour TRUE gives 3 whatever the other flag says. Graphics 2 needs extended TRUE together with
// an explicit FALSE for colour, since an empty colour line gives 1. The words are matched in
// capitals only, so "true" does not count.
TEST(JumperReader, DisplayFlags) {
    struct Case {
        const char* extended;
        const char* colour;
        int graphics;
    } cases[] = {
        {"TRUE", "TRUE", 3},  {"FALSE", "FALSE", 1}, {"TRUE", "FALSE", 2},
        {"FALSE", "TRUE", 3}, {"true", "false", 1},  {"TRUE", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extended) + " " + c.colour);
        freshDoor(bbs2am);
        jumperParse(lineFile(15, c.extended) + c.colour + "\r\n");
        EXPECT_EQ(door.graphicsMode, c.graphics);
    }
}

TEST(Door32Reader, Fixtures) {
    const ReaderCase cases[] = {
        {"door32-telnet", bbsDoor32, 1, false, {"KIM", "VANNGUYEN", 50, 44, 1, 38400, false, 3}},
        {"door32-local", bbsDoor32, 1, false, {"DARVO", "VESKE", 255, 999, 0, 0, true, 1}},
    };
    for (const ReaderCase& c : cases) readFixture(c);
}

// The telnet fixture overrides the node set beforehand: door32 supplies its own number, 3.
TEST(Door32Reader, CommTypeHandleNodeAndSoftware) {
    freshDoor(bbsDoor32, fixtures + "door32-telnet/");
    ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED);
    EXPECT_EQ(door.door32CommType, 2);
    EXPECT_EQ(door.door32Handle, 7);
    EXPECT_EQ(door.nodeNumber, 3);
    EXPECT_EQ(door.bbsName, "Lakeside BBS 1.0");

    // Comm types 1 and 2 are remote; 0, an unknown 7 and an empty line are local. A handle that is
    // not a number becomes -1, so it cannot be confused with the valid handle 0.
    struct Case {
        const char* type;
        const char* handle;
        int32_t wantHandle;
        bool local;
    } cases[] = {
        {"0", "0", 0, true},      {"1", "3", 3, false}, {"2", "123456", 123456, false},
        {"2", "sock", -1, false}, {"7", "4", 4, true},  {"", "", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.handle);
        freshDoor(bbsDoor32);
        // These lines end in a bare line feed, while the other tests use carriage return and line
        // feed: the parser has to accept both.
        door32Parse(std::string(c.type) + "\n" + c.handle + "\n");
        EXPECT_EQ(door.door32Handle, c.wantHandle);
        EXPECT_EQ(door.localMode, c.local);
        // The layout has no port number, so a remote caller is given port 1 and a local one port
        // 0.
        EXPECT_EQ(door.comPort, c.local ? 0 : 1);
    }
}

// That host marks its socket callers comm type 0 and counts line 9 in seconds.
// The reader asks nobody: comm type 0 stays a local session, marked as one whose
// handle may be a socket caller (the start-up decides when it wires the line);
// comm type 0 from any other producer is local, its minutes as written.
TEST(Door32Reader, SecondsHostCountsSecondsAndMarksTheHandle) {
    // The speed of 38400 is kept although the session is local, so a local caller cannot be
    // recognised by a baud rate of 0 in this layout.
    readFixture(
        {"door32-seconds", bbsDoor32, 1, false, {"JANE", "QPUBLIC", 50, 45, 0, 38400, true, 3}});
    EXPECT_EQ(door.door32CommType, DOOR32_COMM_LOCAL);
    EXPECT_EQ(door.door32Handle, 42);
    EXPECT_TRUE(door.door32LocalMayBeSocket);

    struct Case {
        const char* bbs;
        bool mayBeSocket;
        int16_t timeLeft;
    } cases[] = {
        {"WWIV 5.9.0", true, 45},
        {"Lakeside BBS 1.0", false, 2700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bbs);
        freshDoor(bbsDoor32);
        door32Parse(std::string("0\r\n7\r\n38400\r\n") + c.bbs +
                    "\r\n7\r\nJane Q Public\r\nJANE\r\n50\r\n2700\r\n1\r\n3\r\n");
        EXPECT_EQ(door.door32LocalMayBeSocket, c.mayBeSocket);
        EXPECT_TRUE(door.localMode);
        EXPECT_EQ(door.timeLeft, c.timeLeft);
    }
}

// The limit is unsigned and the time signed, and the comparison must respect both. Read as signed,
// 65531 would be -5 and would cut 30000 down; read as unsigned, a time of -5 would be 65531 and
// would be cut to 60.
TEST(DropFileFrame, MaxTimeCapsTimeLeft) {
    struct Case {
        uint16_t maxTime;
        int16_t before;
        int16_t after;
    } cases[] = {
        {999, 600, 600}, {60, 600, 60}, {60, -5, -5}, {0, 10, 0}, {65531, 30000, 30000},
    };
    for (const Case& c : cases) {
        freshDoor(bbsUnused);  // no reader: only the frame runs
        door.maxTime = c.maxTime;
        door.timeLeft = c.before;
        // Deliberately unnormalised values: with no reader running, the capitals, the ANSI flag
        // and node 1 checked below can come only from the frame.
        door.userFirstName = "ann";
        door.graphicsMode = 4;
        door.nodeNumber = 0;
        ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED);
        EXPECT_EQ(door.timeLeft, c.after) << c.maxTime << " " << c.before;
        EXPECT_EQ(door.userFirstName, "ANN");
        EXPECT_TRUE(door.ansiOn);
        EXPECT_EQ(door.nodeNumber, 1);
        EXPECT_EQ(door.comPort, 0);
    }
    // A real reader's 600 minutes against the control file's MAXTIME 60.
    freshDoor(bbsSpitfire, fixtures + "sfdoors/");
    // Has to follow freshDoor, which resets the door state. The fixture's 600 minutes were read
    // uncut in the LineReaders test.
    door.maxTime = 60;
    ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED);
    EXPECT_EQ(door.timeLeft, 60);
}

TEST(DropFileFrame, UpperCasedDropPathFindsLowerCaseDirectory) {
    namespace fs = std::filesystem;
    // The random suffix keeps test runs that share a temporary directory from using each other's
    // tree.
    fs::path root =
        fs::temp_directory_path() / ("trivia-setup-" + std::to_string(std::random_device{}()));
    fs::path node = root / "srv" / "bbs" / "node1";
    fs::create_directories(node);
    // The copy gets a lower-case name although the reader asks for DORINFO1.DEF, so both the
    // directories and the file itself have to be found regardless of case.
    fs::copy_file(fixtures + "dorinfo-classic/DORINFO1.DEF", node / "dorinfo1.def",
                  fs::copy_options::overwrite_existing);
    freshDoor(bbsLocal);
    // Kept in a named string because args stores only its character pointer, which must stay valid
    // while the arguments are in use.
    std::string switchP = "/P" + node.string();
    const char* args[] = {"trivia", switchP.c_str(), "/s"};
    programSetArgs(3, args);
    applyCommandLine();
    // The stored path is upper-cased and ends in a backslash. On a case-sensitive file system it
    // names nothing literally, so the read below succeeds only if each part is matched without
    // regard to case.
    EXPECT_EQ(door.dropPath, upperCase(node.string()) + "\\");
    EXPECT_EQ(door.bbsKind, bbsQbbs);
    EXPECT_EQ(rigRun(readDropFile), RIG_RETURNED) << rigScreenText();
    EXPECT_EQ(door.userFirstName, "JOHN");
    // The checks above are EXPECTs, so a mismatch does not end the test early and the temporary
    // tree is still removed.
    fs::remove_all(root);
}

// The standalone logon keys a PIN on playerNameFromFullName of the full name it
// writes on line 6 of DOOR32.SYS: that must be the name the door then plays,
// whatever the spacing and case the caller typed.
TEST(Door32Reader, TheNameAPinGuardsIsTheNameThatPlays) {
    const std::string dir = ::testing::TempDir() + "door32-names/";
    std::filesystem::create_directories(dir);
    // Beside spacing and case, the list has a trailing blank, a terminal control sequence and a
    // 40-character name. Whatever is stripped or cut from them must come out the same on both
    // paths.
    for (const char* line : {"VICTIM PERSON", "Victim Per Son", "victim  per   son", "ANN", "ANN ",
                             "A\x1b]0;X\x07 B", "Joe Q Public The Third Of That Name Here"}) {
        SCOPED_TRACE(line);
        {
            // The inner block closes the stream before the read; otherwise the text could still
            // sit in the buffer and the reader would find an incomplete file.
            std::ofstream drop(dir + "DOOR32.SYS", std::ios::binary);
            drop << "2\r\n0\r\n115200\r\nBoard\r\n0\r\n"
                 << line << "\r\n"
                 << line << "\r\n10\r\n60\r\n1\r\n1\r\n";
        }
        freshDoor(bbsDoor32, dir);
        ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED) << rigScreenText();
        EXPECT_EQ(playerNameJoin(door.userFirstName.view(), door.userLastName.view()),
                  playerNameFromFullName(line));
    }
    // The loop only shows that both paths agree, so this line pins the actual result. The first
    // word is the first name and the others are run together, so "Victim Per Son" and "VICTIM
    // PERSON" are one player.
    EXPECT_EQ(playerNameFromFullName("Victim Per Son"), "VICTIM PERSON");
}
