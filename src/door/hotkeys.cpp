// door/hotkeys.cpp -- the sysop's ALT-letter hot keys: chat with the caller, a
// DOS shell with the port given back, the help box and the system information,
// and the save of the first 25 rows of the local screen around them.
#include "door/hotkeys.h"

#include <cstring>
#include <string>

#include "comms/port.h"
#include "console/console.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "platform/services/environment.h"
#include "platform/devices/video_memory.h"
#include "setup/door_state.h"
#include "setup/logon.h"

constexpr int SCREEN_SAVE_BYTES = 4000;  // 80 columns x 25 rows x (character, attribute)
constexpr uint8_t KEY_BACKSPACE = 8, KEY_DELETE = 127, KEY_LINE_FEED = 10, KEY_ENTER = 13,
                  KEY_ESC = 27, KEY_SPACE = 32;
constexpr int CHAT_WRAP_COLUMN = 76;

uint8_t* screenSaveBuffer = nullptr;
static int savedCursorX = 1, savedCursorY = 1;

void allocateScreenSaveBuffer() {
    if (!screenSaveBuffer) screenSaveBuffer = new uint8_t[SCREEN_SAVE_BYTES]();
}

static void dropToDos() {
    putLine("");
    putLine("Sysop dropping to Dos, please stand-by....");
    dosShell();
}

struct BuiltInHotKey {
    char letter;
    const char* name;
    HotKeyAction action;
};
static const BuiltInHotKey builtInHotKeys[] = {
    {'C', "Forced Chat", sysopChat},
    {'D', "Drop To Dos", dropToDos},
    {'H', "Help", showHotKeyHelp},
    {'I', "System Info", showSystemInfo},
};

void installHotKeys() {
    for (int i = 0; i < 26; ++i) {
        delete door.hotKeyNames[i];
        door.hotKeyNames[i] = nullptr;
        door.hotKeyTable[i] = nullptr;
    }
    for (const BuiltInHotKey& key : builtInHotKeys) {
        int i = key.letter - 'A';
        door.hotKeyTable[i] = key.action;
        door.hotKeyNames[i] = new Str(key.name);
    }
}

void saveScreen() {
    allocateScreenSaveBuffer();
    if (const uint8_t* text = videoMemory(videoSegment()))
        std::memcpy(screenSaveBuffer, text, SCREEN_SAVE_BYTES);
    savedCursorX = consoleWhereX();
    savedCursorY = consoleWhereY();
}

void restoreScreen() {
    allocateScreenSaveBuffer();
    if (uint8_t* text = videoMemory(videoSegment())) {
        std::memcpy(text, screenSaveBuffer, SCREEN_SAVE_BYTES);
        videoTouch();
    }
    consoleGotoXY(savedCursorX, savedCursorY);
}

void dosShell() {
    saveScreen();
    // The shell and its programs may use the port; closing it also gives the
    // UART driver's interrupt vector and controller mask back, and opening it
    // takes them again.
    if (!door.localMode) portClose();
    envRunChild(envGet("COMSPEC"), "");
    if (!door.localMode) portOpen(door.comPort);
    restoreScreen();
}

// Local console only, in a colour applied through the door's local colour.
static void helpWrite(uint16_t colour, std::string_view text) {
    setLocalTextColour(colour);
    consoleWrite(text);
}

std::string hotKeyHelpText() {
    std::string text = "UP-ARR time limit + 2, DN-ARR time limit - 2";
    for (int i = 0; i < 26; ++i)
        if (door.hotKeyNames[i])
            text += std::string(", ALT-") + char('A' + i) + " " + door.hotKeyNames[i]->str();
    return text;
}

void showHotKeyHelp() {
    putLine("");
    putLine("Sysop using system, please stand-by....");
    saveScreen();
    consoleClearWindow();
    uint16_t foreColour = door.localForeColour;
    uint16_t backColour = door.localBackColour;

    const std::string rule(30, char(196));
    setLocalTextColour(14);
    consoleWriteLine(char(218) + rule + char(191));
    consoleWriteLine(char(179) + std::string(" PortWarden Hot-Key Help Info ") + char(179));
    consoleWriteLine(char(192) + rule + char(217));
    consoleWriteLine("");
    helpWrite(11, "UP-ARR: ");
    helpWrite(7, "Time limit + 2");
    consoleWriteLine("");
    helpWrite(11, "DN-ARR: ");
    helpWrite(7, "Time limit - 2");
    consoleWriteLine("");
    for (int i = 0; i < 26; ++i) {
        if (!door.hotKeyNames[i]) continue;
        helpWrite(11, std::string("ALT-") + char('A' + i) + ":  ");
        helpWrite(7, door.hotKeyNames[i]->view());
        consoleWriteLine("");
    }
    consoleGotoXY(1, 20);
    helpWrite(10, "- Any key to continue -");

    // An extended key arrives as 0 and its scan code; both belong to the one key.
    if (consoleReadKey() == 0 && consoleKeyPressed()) consoleReadKey();

    setLocalTextColour(foreColour);
    setLocalBackColour(backColour);
    restoreScreen();
}

void sysopChat() {
    putLine("");
    setTextColour(12);
    putLine("Chat mode enabled. ESC exits.");
    setTextColour(9);

    bool lastFromCaller = false;
    int wrapColumn = 0;
    Str word;
    uint8_t key;
    do {
        key = getChatKey();
        if (key == KEY_DELETE) key = KEY_BACKSPACE;  // most terminals' Backspace key
        if (door.remoteKeyed != lastFromCaller) {
            setTextColour(door.remoteKeyed ? 14 : 9);
            lastFromCaller = door.remoteKeyed;
        }
        putText(Str(std::string(1, char(key))));
        if (key == KEY_BACKSPACE) {
            putText(Str(std::string{char(KEY_SPACE), char(KEY_BACKSPACE)}));
            word.removeLast();
        } else if (key == KEY_ENTER) {
            putText(Str(std::string(1, char(KEY_LINE_FEED))));
            wrapColumn = 0;
            word.clear();
        } else if (key == KEY_SPACE) {
            wrapColumn = consoleWhereX();
            word.clear();
        } else {
            word.append(char(key));
        }

        if (consoleWhereX() >= CHAT_WRAP_COLUMN) {
            if (wrapColumn == 0) {
                putLine("");
            } else {
                const Str rubOut(
                    std::string{char(KEY_BACKSPACE), char(KEY_SPACE), char(KEY_BACKSPACE)});
                for (int column = consoleWhereX(); column > wrapColumn; --column) putText(rubOut);
                putLine("");
                putText(word);
                // The new line holds no space yet: a word that fills it breaks plainly
                // instead of rubbing out back to a column of the line above.
                wrapColumn = 0;
            }
        }
    } while (key != KEY_ESC);
    setTextColour(door.normalForeColour);
}
