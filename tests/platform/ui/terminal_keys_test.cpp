// The terminal key decoder: bytes from the sysop's terminal in, PC keys out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/board/clock.h"
#include "platform/devices/keyboard.h"
#include "platform/ui/terminal_keys.h"
#include "rig/rig.h"

namespace {

using Keys = std::vector<std::pair<int, int>>;  // (character, scan code)

Keys readKeys() {
    Keys keys;
    uint8_t ch, scan;
    while (keyboardRead(ch, scan)) keys.emplace_back(ch, scan);
    return keys;
}

Keys feed(const std::string& bytes) {
    terminalKeysFeed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return readKeys();
}

class TerminalKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        terminalKeysInit(50);
    }
};

TEST_F(TerminalKeysTest, SequencesAndPlainKeys) {
    struct Case {
        const char* bytes;
        Keys keys;
    };
    const Case cases[] = {
        {"\x1b[A\x1b[B\x1b[D\x1b[C", {{0, 0x48}, {0, 0x50}, {0, 0x4B}, {0, 0x4D}}},
        {"\x1bOA\x1bOB\x1bOD\x1bOC", {{0, 0x48}, {0, 0x50}, {0, 0x4B}, {0, 0x4D}}},
        {"\x1b[1;5A\x1b[1;2D", {{0, 0x48}, {0, 0x4B}}},  // xterm modifiers
        {"\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~",
         {{0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x47}, {0, 0x4F}}},
        {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1b[3;5~",
         {{0, 0x49}, {0, 0x51}, {0, 0x52}, {0, 0x53}, {0, 0x53}}},
        {"\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~\x1b[1;2P",
         {{0, 0x3B}, {0, 0x3E}, {0, 0x3F}, {0, 0x40}, {0, 0x44}, {0, 0x3B}}},
        {"\x1b[[A\x1b[[E", {{0, 0x3B}, {0, 0x3F}}},               // Linux console F1, F5
        {"\x1b[24~\x1b[Z\t", {{0, 0x86}, {0, 0x0F}, {9, 0x0F}}},  // F12, shift-Tab, Tab
        {"\x1b"
         "c\x1b"
         "d\x1bh\x1bI",
         {{0, 0x2E}, {0, 0x20}, {0, 0x23}, {0, 0x17}}},  // ALT-C/D/H/I
        {"\x1bq\x1bp\x1b"
         "a\x1bl\x1bz\x1bm",
         {{0, 16}, {0, 25}, {0, 30}, {0, 38}, {0, 44}, {0, 50}}},
        {"\x7f\x08", {{8, 0x0E}, {8, 0x0E}}},
        {"\r\n\n\r", {{13, 0x1C}, {13, 0x1C}, {13, 0x1C}}},  // CR LF is one Enter
        {"aZ5 ", {{'a', 0x1E}, {'Z', 0x2C}, {'5', 0x06}, {' ', 0x39}}},
        {"\x03", {{3, 0x2E}}},  // Ctrl-C is a key, not a signal
        {"\xc3\xa9\xe2\x96\x91\xc2\xa3", {{0x82, 0}, {0xB0, 0}, {0x9C, 0}}},  // é ░ £
        {"\xe2\x82\xac\xf0\x9f\x98\x80x", {{'x', 0x2D}}},  // € and an emoji have no byte
        {"\x1b[?1;2c\x1b[200~q", {{'q', 0x10}}},           // unknown sequences are dropped
        {"\xff\x80y", {{'y', 0x15}}},                      // bytes that are not UTF-8
    };
    for (const Case& c : cases) {
        terminalKeysInit(50);
        EXPECT_EQ(feed(c.bytes), c.keys)
            << "bytes: " << testing::PrintToString(std::string(c.bytes));
        EXPECT_FALSE(terminalKeysPending());
    }
}

TEST_F(TerminalKeysTest, SequenceSplitAcrossReadsIsOneKey) {
    EXPECT_TRUE(feed("\x1b").empty());
    clockAdvance(20);
    terminalKeysTick();
    EXPECT_TRUE(feed("[").empty());
    EXPECT_EQ(feed("A"), (Keys{{0, 0x48}}));
    EXPECT_TRUE(feed("\xe2\x96").empty());  // half of a UTF-8 character waits too
    EXPECT_EQ(feed("\x88"), (Keys{{0xDB, 0}}));
}

TEST_F(TerminalKeysTest, LoneEscapeAfterTheWait) {
    EXPECT_TRUE(feed("\x1b").empty());
    clockAdvance(49);
    terminalKeysTick();
    EXPECT_TRUE(readKeys().empty());
    clockAdvance(1);
    terminalKeysTick();
    EXPECT_EQ(readKeys(), (Keys{{27, 0x01}}));
    EXPECT_FALSE(terminalKeysPending());

    // ESC ESC: the first is the ESC key at once, the second waits; ESC then a
    // non-letter is ESC and that key.
    EXPECT_EQ(feed("\x1b\x1b"), (Keys{{27, 0x01}}));
    clockAdvance(50);
    terminalKeysTick();
    EXPECT_EQ(readKeys(), (Keys{{27, 0x01}}));
    EXPECT_EQ(feed("\x1b"
                   "5"),
              (Keys{{27, 0x01}, {'5', 0x06}}));

    // A cut sequence: ESC, then the rest as plain keys.
    EXPECT_TRUE(feed("\x1b[").empty());
    clockAdvance(50);
    terminalKeysTick();
    EXPECT_EQ(readKeys(), (Keys{{27, 0x01}, {'[', 0x1A}}));
}

// A paste of any length arrives whole and in order, whether it is fed at once
// or as a backend reads it (no more than terminalKeysRoom at a time), while the
// door reads keys now and then; a backend is held back once the keyboard buffer
// and the decoder's own store are full.
TEST_F(TerminalKeysTest, PastesOfAnyLengthArriveWhole) {
    for (size_t size : {33u, 255u, 4096u}) {
        std::string paste;
        for (size_t i = 0; i < size; ++i) paste += static_cast<char>('!' + i % 90);
        for (bool asBackend : {false, true}) {
            terminalKeysInit(50);
            keyboardInit();
            std::string typed;
            size_t fed = 0;
            if (!asBackend) {
                terminalKeysFeed(reinterpret_cast<const uint8_t*>(paste.data()), paste.size());
                fed = paste.size();
            }
            for (int round = 0; round < 1000 && typed.size() < size; ++round) {
                if (asBackend) {
                    size_t room = terminalKeysRoom();
                    size_t take = std::min(room, paste.size() - fed);
                    terminalKeysFeed(reinterpret_cast<const uint8_t*>(paste.data() + fed), take);
                    fed += take;
                    if (fed < paste.size()) {
                        EXPECT_EQ(terminalKeysRoom(), 0u) << size;
                    }
                }
                terminalKeysTick();
                uint8_t ch, scan;
                for (int k = 0; k < 100 && keyboardRead(ch, scan); ++k)
                    typed += static_cast<char>(ch);
            }
            EXPECT_EQ(typed, paste) << size << " bytes, " << (asBackend ? "as read" : "at once");
            EXPECT_FALSE(terminalKeysPending());
        }
    }
}

// Only an escape sequence still unfinished after 32 bytes is dropped; the text
// around it, and a long paste with sequences in it, stay whole.
TEST_F(TerminalKeysTest, OnlyAnOverlongUnfinishedSequenceIsDropped) {
    std::string text(40, 'k');
    EXPECT_EQ(feed(text + "\x1b[A" + text).size(), 81u);
    EXPECT_EQ(feed("ab\x1b[" + std::string(20, '1')).size(), 2u);
    EXPECT_TRUE(terminalKeysPending());  // 22 bytes: may still finish
    EXPECT_TRUE(feed(std::string(20, '2')).empty());
    EXPECT_FALSE(terminalKeysPending());  // 42 unfinished bytes: dropped
    EXPECT_EQ(feed("z"), (Keys{{'z', 0x2C}}));
}

}  // namespace
