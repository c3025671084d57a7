// door/output.cpp -- door output: bytes to the caller first through the port
// layer, then the same text on the local screen (plain console, or the local
// ANSI interpreter while a text file is shown), with the "<More>" page pause.
#include "door/output.h"

#include <string>

#include "comms/port.h"
#include "console/ansi.h"
#include "console/console.h"
#include "setup/door_state.h"

// PC colour -> SGR parameter; above 100 means bold (parameter 1) and the value - 100.
const uint16_t ansiForeCodes[16] = {30,  34,  32,  36,  31,  35,  33,  37,
                                    130, 134, 132, 136, 131, 135, 133, 137};
const uint16_t ansiBackCodes[8] = {40, 44, 42, 46, 41, 45, 43, 47};

namespace {

constexpr uint8_t ESC = 27;
constexpr uint8_t BELL = 7;
constexpr uint8_t FORM_FEED = 12;
constexpr int16_t PAGE_LINES = 23;  // lineCount reaching PAGE_LINES + 1 pauses

MoreKeyWait moreKeyWait = nullptr;

// What the local screen shows of a text: bells dropped under quietMode.
Str localCopy(const Str& text) {
    if (!door.quietMode) return text;
    Str copy;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text.byte(i) != BELL) copy.append(text[i]);
    return copy;
}

void writeLocal(std::string_view local) {
    if (door.localAnsi) ansiWriteLocal(local);
    else consoleWrite(local);
}

void sendEscape(std::string_view body) {
    Str seq;
    seq.append(static_cast<char>(ESC));
    seq.append(body);
    sendToCaller(seq);
}

}  // namespace

void sendToCaller(const Str& text) {
    portSendBlock(reinterpret_cast<const uint8_t*>(text.view().data()), text.size());
}

void putText(const Str& text) {
    if (!door.localMode) sendToCaller(text);
    // Without quietMode the local copy is the text itself: no copy is made.
    if (door.quietMode) writeLocal(localCopy(text).view());
    else writeLocal(text.view());
}

void putLine(const Str& text) {
    // Text and line end are one counted string: a long text loses the line end.
    if (!door.localMode) sendToCaller(text + "\r\n");
    Str local = localCopy(text);
    if (door.localAnsi) ansiWriteLocal((local + "\r\n").view());
    else consoleWriteLine(local.view());
    if (++door.lineCount == PAGE_LINES + 1) {
        door.lineCount = 1;
        if (door.morePrompt) morePause();
    }
}

void setMoreKeyWait(MoreKeyWait wait) { moreKeyWait = wait; }

void morePause() {
    putText("<More>");
    if (moreKeyWait) moreKeyWait();
    putText("\b\b\b\b\b\b");
    // Only the local copy of the prompt is wiped; the caller's stays until overwritten.
    consoleWrite("      \b\b\b\b\b\b");
}

void setTextColour(int16_t colour) {
    if (!door.ansiOn) return;
    uint8_t c = static_cast<uint8_t>(colour & 15);  // only 0-15 are colours
    setLocalTextColour(c);
    door.currentForeColour = c;
    if (door.localMode) return;
    uint16_t code = ansiForeCodes[c];
    if (code > 100) sendEscape("[1;" + std::to_string(code - 100) + "m");
    else sendEscape("[0;" + std::to_string(code) + "m");
}

void setBackColour(int16_t colour) {
    if (!door.ansiOn) return;
    uint8_t c = static_cast<uint8_t>(colour & 7);  // 8-15 as their dim counterpart
    setLocalBackColour(c);
    door.currentBackColour = c;
    if (!door.localMode) sendEscape("[" + std::to_string(ansiBackCodes[c]) + "m");
}

void moveCursor(int16_t column, int16_t row) {
    consoleGotoXY(column, row);
    if (!door.localMode) sendEscape("[" + std::to_string(row) + ";" + std::to_string(column) + "f");
}

void clearDisplay() {
    if (!door.localMode) {
        portSendChar(FORM_FEED);
        // Terminals that take the form feed as a line feed need the ANSI clear;
        // on those that cleared already it does no harm.
        if (door.ansiOn) sendEscape("[H\x1b[2J");
    }
    consoleClearWindow();
    door.lineCount = 1;
}

void setLocalTextColour(uint16_t colour) {
    if (door.localColour) consoleTextColour(static_cast<uint8_t>(colour));
    door.localForeColour = colour;
}

void setLocalBackColour(uint16_t colour) {
    if (door.localColour) consoleTextBackground(static_cast<uint8_t>(colour));
    door.localBackColour = colour;
}
