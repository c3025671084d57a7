// setup/door_state.h -- the one record through which the door layers share what
// they know about the BBS, the caller, the port and the door's own settings.
#pragma once

#include <cstdint>

#include "setup/counted_string.h"

using BbsKind = uint8_t;  // 0-13 (14: DOOR32.SYS); indexes the name tables below

// BBS families (values of bbsKind).
constexpr BbsKind bbsMaint = 0, bbsLocal = 1, bbsSysop = 2, bbsQbbs = 3, bbsPcb12 = 4, bbsWwiv = 5,
                  bbsUnused = 6, bbsRbbs = 7, bbsPhoenix = 8, bbsWildcat = 9, bbsPcb14 = 10,
                  bbsDoorSys = 11, bbsSpitfire = 12, bbs2am = 13, bbsDoor32 = 14;
constexpr int bbsKindCount = 15;

// DOOR32.SYS comm types (its line 1). Serial and telnet put a caller on the
// handle the BBS hands over; local, and any other value, is a local session.
constexpr int16_t DOOR32_COMM_LOCAL = 0, DOOR32_COMM_SERIAL = 1, DOOR32_COMM_TELNET = 2;
constexpr bool door32CommIsCaller(int16_t commType) {
    return commType == DOOR32_COMM_SERIAL || commType == DOOR32_COMM_TELNET;
}

using HotKeyAction = void (*)();

struct DoorState {
    // Caller and BBS fields (drop-file step).
    BbsKind bbsKind = bbsLocal;
    CountedString<30> userFirstName;
    CountedString<30> userLastName;
    int16_t accessLevel = 0;
    int16_t timeLeft = 0;
    uint8_t nodeNumber = 1;
    bool localMode = true;
    uint8_t comPort = 1;
    uint16_t baudRate = 0;
    // A speed above 65535 as the drop file gave it (115200 is common); 0 otherwise.
    // baudRate then holds 65535, the most a 16-bit speed can say.
    uint32_t callerSpeed = 0;
    uint8_t graphicsMode = 1;
    bool ansiOn = false;
    CountedString<255> dropPath;
    CountedString<70> bbsName = "The Not-Yet-Named bbs";
    CountedString<30> sysopFirstName = "DARVO";
    CountedString<30> sysopLastName = "VESKE";
    // DOOR32.SYS only: comm type (DOOR32_COMM_...) and the inherited handle.
    int16_t door32CommType = -1;
    int32_t door32Handle = -1;
    // The file comes from a host that writes comm type 0 for its socket callers
    // too: whether the handle is a socket is decided where the line is wired.
    bool door32LocalMayBeSocket = false;

    // Settings of the control file.
    uint16_t maxTime = 999;
    bool quietMode = false;
    bool localColour = true;
    bool colourIsOne = false;
    bool use43Lines = false;
    bool useFossil = true;
    bool statusLineOn = true;
    uint8_t statusForeColour = 0;
    uint8_t statusBackColour = 7;

    // Door run-time fields.
    CountedString<60> doorName = "Your Door Name";
    uint16_t startHour = 0, startMinute = 0, startSecond = 0;
    // clockMs() at the start: the visit's elapsed time is counted from it, so a
    // clock set back or forward (daylight saving, a time sync) leaves it alone.
    uint64_t startMs = 0;
    int16_t timeAdjust = 0;
    bool timeLimitOn = true;
    uint8_t screenRows = 25;
    uint16_t savedTextMode = 3;
    void (*savedExitProc)() = nullptr;
    int16_t normalForeColour = 7, normalBackColour = 0;
    uint8_t currentForeColour = 7, currentBackColour = 0;
    uint16_t localForeColour = 7, localBackColour = 0;
    bool localAnsi = false;
    int16_t lineCount = 1;
    bool morePrompt = true;
    uint8_t pushedBackKey = 0;
    bool remoteKeyed = false;
    CountedString<255> stackedInput;
    bool commandStacking = false;
    bool carrierLost = false;
    bool statusRedraw = true;
    bool portActive = false;
    HotKeyAction hotKeyTable[26] = {};
    Str* hotKeyNames[26] = {};
};

extern DoorState door;

// Puts every field back to its initial value (program start and tests).
void doorStateInit();

// Display names by bbsKind; an "x" in a drop-file name stands for the node number.
extern const CountedString<15> softwareNames[bbsKindCount];
extern const CountedString<15> dropFileNames[bbsKindCount];
// File variants by graphicsMode: 0 and 1 none, 2 ".ASC", 3 ".ANS", 4 ".MUS".
extern const CountedString<4> fileExtensions[5];
