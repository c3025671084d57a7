// The time limit and the status line: elapsed time across midnight, the status
// row as the sysop sees it, the time-out to both sides, the sysop's time keys,
// and the cursor shapes per adapter.
#include <gtest/gtest.h>

#include "comms/port.h"
#include "console/console.h"
#include "door/door_fixture.h"
#include "door/input.h"
#include "door/status.h"
#include "platform/board/clock.h"
#include "platform/devices/speaker.h"
#include "platform/devices/video.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace {

constexpr uint8_t SCAN_UP = 72, SCAN_DOWN = 80;

// A door as openDoor leaves it, started at the given time with a caller of 30
// minutes and the status line on.
void startDoor(ClockTime start, int16_t timeLeft = 30) {
    doorFixtureStarted();
    door.statusLineOn = true;
    clockUseManual(ClockDate{}, start);
    door.userFirstName = "JOHN";
    door.userLastName = "DOE";
    door.doorName = "ABC";
    door.nodeNumber = 2;
    door.timeLeft = timeLeft;
    door.startHour = start.hour;
    door.startMinute = start.minute;
    door.startSecond = start.second;
}

std::string statusTime() { return rigScreenRow(25).substr(69, 11); }

TEST(ElapsedTime, CountsAcrossMidnightAndBackwardsWithinTheHour) {
    struct Case {
        int now[3], start[3], hours, minutes, seconds;
    } cases[] = {
        {{0, 0, 10}, {23, 59, 30}, 0, 0, 40},  // the run crossed midnight
        {{14, 32, 5}, {12, 30, 0}, 2, 2, 5},
        {{12, 30, 0}, {12, 30, 0}, 0, 0, 0},
        {{12, 29, 50}, {12, 30, 0}, 0, 0, -10},  // clock went back: only seconds go negative
    };
    for (const Case& c : cases) {
        int h, m, s;
        elapsedTime(c.now[0], c.now[1], c.now[2], c.start[0], c.start[1], c.start[2], h, m, s);
        EXPECT_EQ(h, c.hours) << c.now[0] << ":" << c.now[1] << ":" << c.now[2];
        EXPECT_EQ(m, c.minutes) << c.now[0] << ":" << c.now[1] << ":" << c.now[2];
        EXPECT_EQ(s, c.seconds) << c.now[0] << ":" << c.now[1] << ":" << c.now[2];
    }
}

TEST(StatusLine, DrawsNameCentreAndTimeOnTheLastRowOnly) {
    startDoor(ClockTime{12, 0, 0});
    consoleGotoXY(5, 3);
    updateStatusLine();

    std::string row = rigScreenRow(25);
    EXPECT_EQ(row.substr(0, 8), "JOHN DOE");
    EXPECT_EQ(row.substr(33, 12), "ABC - Node 2");  // 12 characters from column 34
    EXPECT_EQ(statusTime(), "29:60      ");
    EXPECT_EQ(rigScreenAttr(1, 25), 0x70);   // black on light grey
    EXPECT_EQ(rigScreenAttr(80, 25), 0x70);  // the whole row
    EXPECT_FALSE(door.statusRedraw);

    // Window, cursor and colours are the door's again.
    EXPECT_EQ(consoleWindowBottom(), 24);
    EXPECT_EQ(consoleWhereX(), 5);
    EXPECT_EQ(consoleWhereY(), 3);
    EXPECT_EQ(door.localForeColour, 7);
    EXPECT_EQ(consoleTextAttr(), 0x07);
    EXPECT_TRUE(videoCursorVisible());

    // Later refreshes rewrite only the time.
    door.userFirstName = "CHANGED";
    clockAdvance((2 * 60 + 5) * 1000);
    updateStatusLine();
    EXPECT_EQ(rigScreenRow(25).substr(0, 8), "JOHN DOE");
    EXPECT_EQ(statusTime(), "27:55      ");
}

// A binary drop file can give a name with control codes: they show as '.'
// and neither beep nor scroll the screen.
TEST(StatusLine, ControlCodesInTheNameStayOnTheStatusRow) {
    startDoor(ClockTime{12, 0, 0});
    door.userFirstName = "JO\aH\bN";
    door.userLastName = "D\nO\rE";
    consoleGotoXY(1, 24);
    consoleWrite("last row of the window");
    std::string before = rigScreenText();
    updateStatusLine();
    std::string after = rigScreenText();
    EXPECT_EQ(after.substr(0, after.rfind('\n')), before.substr(0, before.rfind('\n')));
    EXPECT_EQ(rigScreenRow(25).substr(0, 10), "JO.H.N D.O");
    EXPECT_TRUE(speakerLog().empty());
}

TEST(StatusLine, ShowsTheTimeLeftAfterMidnight) {
    startDoor(ClockTime{23, 59, 30});
    clockAdvance(40 * 1000);
    updateStatusLine();
    EXPECT_EQ(minutesLeft(), 30);
    EXPECT_EQ(statusTime(), "29:20      ");
}

// The time of day set back (daylight saving, a time sync), past the hour or
// past midnight, or set forward: the visit goes on, counted by the time that
// really passed, and the status line shows the minutes really left.
TEST(StatusLine, ClockSetBackOrForwardKeepsTheMinutesLeft) {
    struct Case {
        ClockTime start;
        ClockDate setDate;
        ClockTime setTo;  // after 10 minutes of the visit
    } cases[] = {
        {{12, 30, 0}, {2026, 1, 1}, {11, 40, 0}},   // an hour back, past the hour
        {{0, 5, 0}, {2025, 12, 31}, {23, 15, 0}},   // an hour back, past midnight
        {{12, 30, 0}, {2026, 1, 1}, {12, 39, 30}},  // half a minute back
        {{21, 0, 0}, {2026, 1, 2}, {1, 10, 0}},     // four hours forward, past midnight
    };
    for (const Case& c : cases) {
        startDoor(c.start);
        rigAttachCaller(1, PortDriver::fossil);
        door.localMode = false;
        clockAdvance(10 * 60 * 1000);
        clockSetManual(c.setDate, c.setTo);
        EXPECT_EQ(clockTime().hour, c.setTo.hour);
        clockAdvance(5 * 60 * 1000);
        EXPECT_EQ(rigRun([] { updateStatusLine(); }), RIG_RETURNED) << int(c.setTo.hour);
        EXPECT_EQ(minutesLeft(), 15) << int(c.setTo.hour);
        EXPECT_EQ(statusTime(), "14:60      ") << int(c.setTo.hour);
        EXPECT_EQ(rigCallerReceived(), "");
    }
}

TEST(StatusLine, MonoKeepsTheAttributeInForce) {
    startDoor(ClockTime{12, 0, 0});
    door.localColour = false;
    consoleSetTextAttr(0x1E);
    updateStatusLine();
    EXPECT_EQ(rigScreenAttr(1, 25), 0x1E);
    EXPECT_EQ(rigScreenAttr(70, 25), 0x1E);
}

TEST(StatusLine, TimeOutTellsBothSidesAndEndsWithCodeZero) {
    startDoor(ClockTime{12, 0, 0});
    rigAttachCaller(1, PortDriver::fossil);
    door.localMode = false;
    clockAdvance(30 * 60 * 1000);  // all 30 minutes used

    int code = rigRun([] { updateStatusLine(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(statusTime(), "65535:60   ");
    EXPECT_EQ(rigScreenRow(25).substr(0, 8), "JOHN DOE");  // nothing scrolled
    EXPECT_EQ(rigCallerReceived(), "(*** Time limit exceeded ***)\r\n\r\n");
    EXPECT_NE(rigScreenText().find("(*** Time limit exceeded ***)"), std::string::npos);
    // The message is written in the door's window, not over the status row.
    EXPECT_EQ(rigScreenRow(25).find("Time limit"), std::string::npos);
}

TEST(StatusLine, NoTimeLeftEndsTheFirstKeyWait) {
    startDoor(ClockTime{12, 0, 0}, 0);
    rigTypeKeys("x");
    EXPECT_EQ(rigRun([] { getKey(); }), 0);
    EXPECT_NE(rigScreenText().find("(*** Time limit exceeded ***)"), std::string::npos);
}

TEST(StatusLine, StatusOffNeverEndsTheDoor) {
    startDoor(ClockTime{12, 0, 0}, 0);
    door.statusLineOn = false;
    rigTypeKeys("x");
    EXPECT_EQ(getKey(), 'x');
    EXPECT_EQ(rigScreenRow(25), std::string(80, ' '));
}

TEST(StatusLine, SysopTimeKeysMoveDisplayAndLimit) {
    startDoor(ClockTime{12, 0, 0}, 1);
    for (int i = 0; i < 5; ++i) rigPressExtended(SCAN_UP);
    rigTypeKeys("x");
    EXPECT_EQ(getKey(), 'x');
    EXPECT_EQ(door.timeAdjust, 10);
    EXPECT_EQ(minutesLeft(), 11);

    // 10:60 left; a minute later 9:60 is shown and 10 minutes are left.
    clockAdvance(60 * 1000);
    updateStatusLine();
    EXPECT_EQ(statusTime(), "9:60       ");

    rigPressExtended(SCAN_DOWN);
    rigTypeKeys("y");
    EXPECT_EQ(getKey(), 'y');
    EXPECT_EQ(door.timeAdjust, 8);
    EXPECT_EQ(minutesLeft(), 8);
}

TEST(StatusLine, FortyThreeLineModeUsesTheAdaptersLastRow) {
    startDoor(ClockTime{12, 0, 0});
    consoleSetTextMode(CONSOLE_MODE_CO80 + CONSOLE_MODE_FONT8X8);
    door.screenRows = static_cast<uint8_t>(consoleRows());
    ASSERT_EQ(door.screenRows, 50);
    consoleWindow(1, 1, 80, 49);
    updateStatusLine();
    EXPECT_EQ(rigScreenRow(50).substr(0, 8), "JOHN DOE");
    EXPECT_EQ(consoleWindowBottom(), 49);
}

TEST(VideoAdapter, KindSegmentAndCursorShapeFollowTheCard) {
    struct Case {
        VideoCard card;
        VideoAdapter adapter;
        uint16_t segment;
        uint8_t start, end;
    } cases[] = {
        {VideoCard::vga, VideoAdapter::egaVgaColour, 0xB800, 14, 15},
        {VideoCard::ega, VideoAdapter::egaVgaColour, 0xB800, 12, 13},
        {VideoCard::cga, VideoAdapter::colourText, 0xB800, 6, 7},
        {VideoCard::mda, VideoAdapter::monoText, 0xB000, 12, 13},
    };
    for (const Case& c : cases) {
        rigInit();
        videoInitCard(c.card);
        EXPECT_EQ(detectVideoAdapter(), c.adapter) << int(c.card);
        EXPECT_EQ(videoSegment(), c.segment) << int(c.card);
        hideCursor();
        EXPECT_FALSE(videoCursorVisible()) << int(c.card);
        showCursor();
        EXPECT_TRUE(videoCursorVisible()) << int(c.card);
        EXPECT_EQ(videoCursorStart(), c.start) << int(c.card);
        EXPECT_EQ(videoCursorEnd(), c.end) << int(c.card);
    }
}

}  // namespace
