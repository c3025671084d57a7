// door/input.cpp -- door input: the caller's bytes and the local keyboard merged
// into one key stream. The key wait watches the carrier, refreshes the status
// line (which also enforces the time limit) and runs the sysop's hot keys and
// time keys; line entry echoes, edits and splits ';'-stacked commands.
#include "door/input.h"

#include "comms/port.h"
#include "console/console.h"
#include "door/output.h"
#include "door/status.h"
#include "platform/board/clock.h"
#include "platform/board/program.h"
#include "setup/door_state.h"

namespace {

constexpr uint8_t KEY_BACKSPACE = 8;
constexpr uint8_t KEY_DELETE = 127;  // what most terminals send for the Backspace key
constexpr uint8_t KEY_ENTER = 13;
constexpr uint8_t KEY_ESC = 27;
constexpr uint8_t KEY_DROPPED = 1;  // Ctrl-A: swallowed by getKey
constexpr uint8_t KEY_CTRL_N = 14;  // swallowed like Ctrl-A
constexpr uint8_t STACK_SEPARATOR = ';';

constexpr uint8_t SCAN_UP = 72;    // sysop gives two minutes
constexpr uint8_t SCAN_DOWN = 80;  // sysop takes two minutes
constexpr int16_t TIME_KEY_MINUTES = 2;

constexpr int STATUS_PASSES = 1000;  // status refresh on the first and every 1000th pass
// A waiting door sleeps between polls, so 1000 passes can take many seconds;
// the status line's clock is refreshed at least this often as well.
constexpr uint64_t STATUS_REFRESH_MS = 1000;
constexpr uint32_t SEQUENCE_WAIT_MS = 20;

// The caller's ANSI cursor keys (ESC [ letter) as WordStar control codes.
struct CursorKey {
    uint8_t final;
    uint8_t key;
};
constexpr CursorKey cursorKeys[] = {{'A', 5}, {'B', 24}, {'C', 4}, {'D', 19}};

uint8_t cursorKeyCode(uint8_t final) {
    for (const CursorKey& k : cursorKeys)
        if (k.final == final) return k.key;
    return 0;
}

[[noreturn]] void carrierDropped() {
    consoleWriteLine("");
    consoleWriteLine("Carrier Dropped, returning to BBS.");
    door.carrierLost = true;
    haltProgram(0);
}

// Scan code of ALT with a letter, 0-50, to the letter; 0 where no letter lies.
constexpr char altKeyLetters[51] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0,  // 0-15
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 0, 0, 0, 0,        // 16-29
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 0,   0, 0, 0, 0,        // 30-43
    'Z', 'X', 'C', 'V', 'B', 'N', 'M',                                   // 44-50
};
constexpr uint8_t ALT_KEY_LAST_SCAN = 50;

// An extended key from the local keyboard: hot keys and time keys are used up
// here (0); any other scan code is the key.
uint8_t localExtendedKey(uint8_t scan) {
    dispatchHotKey(scan);
    if (scan == SCAN_UP) {
        door.timeAdjust = static_cast<int16_t>(door.timeAdjust + TIME_KEY_MINUTES);
        scan = 0;
    } else if (scan == SCAN_DOWN) {
        door.timeAdjust = static_cast<int16_t>(door.timeAdjust - TIME_KEY_MINUTES);
        scan = 0;
    }
    return scan;
}

// Whether getKey hands on the sysop's lone ESC (only while chatting).
bool localEscIsAKey = false;

}  // namespace

void dispatchHotKey(uint8_t& scanCode) {
    if (scanCode > ALT_KEY_LAST_SCAN) return;
    char letter = altKeyLetters[scanCode];
    if (!letter) return;
    HotKeyAction action = door.hotKeyTable[letter - 'A'];
    if (!action) return;
    action();
    scanCode = 0;
}

bool readCallerChar(uint8_t& ch) {
    if (!portCharWaiting()) return false;
    portReceiveChar(ch);
    return true;
}

uint8_t waitRawKey() {
    door.remoteKeyed = false;
    int passes = 0;
    uint64_t lastStatusMs = clockMs();
    for (;;) {
        uint8_t key = 0;
        if (!door.localMode && !portCarrier()) carrierDropped();
        // The sysop's key goes first; a caller's byte that arrived at the same
        // time stays in the port's buffer for the next pass, so none is lost.
        if (consoleKeyPressed()) {
            key = consoleReadKey();
            if (key == 0 && consoleKeyPressed()) key = localExtendedKey(consoleReadKey());
        } else if (!door.localMode && readCallerChar(key)) {
            door.remoteKeyed = true;
        }
        if (door.statusLineOn) {
            ++passes;
            uint64_t now = clockMs();
            if (passes == 1 || now - lastStatusMs >= STATUS_REFRESH_MS) {
                lastStatusMs = now;
                updateStatusLine();
            }
            if (passes == STATUS_PASSES) passes = 0;
        }
        if (key != 0) return key;
    }
}

uint8_t getKey() {
    door.lineCount = 1;
    uint8_t key;
    do {
        do {
            uint8_t raw;
            if (door.pushedBackKey != 0) {
                raw = door.pushedBackKey;
                door.pushedBackKey = 0;
                key = raw == KEY_CTRL_N ? KEY_DROPPED : raw;
                continue;
            }
            raw = waitRawKey();
            if (raw == KEY_ESC && !door.remoteKeyed && !localEscIsAKey) {
                key = 0;  // the sysop's ESC
                continue;
            }
            if (raw == KEY_CTRL_N) raw = KEY_DROPPED;
            // Gives the rest of an escape sequence time to arrive; when more input
            // is waiting already there is nothing to wait for (a burst of keys,
            // echoed or not, goes at the line's speed, not at one key a wait).
            if (!keyWaiting()) consoleDelay(SEQUENCE_WAIT_MS);
            if (raw == KEY_ESC && keyWaiting()) {
                uint8_t second = waitRawKey();
                if (second == '[') {
                    uint8_t third = waitRawKey();
                    // One parameter digit is skipped (ESC [ 2 B reads as ESC [ B).
                    if (third >= '1' && third <= '9' && keyWaiting()) third = waitRawKey();
                    key = cursorKeyCode(third);
                } else {
                    key = KEY_ESC;
                    door.pushedBackKey = second;
                }
            } else {
                key = raw;
            }
        } while (key == 0);
    } while (key == KEY_DROPPED);
    return key;
}

uint8_t getChatKey() {
    // Put back however the wait ends (a carrier loss ends the program from inside it).
    struct EscIsAKey {
        EscIsAKey() { localEscIsAKey = true; }
        ~EscIsAKey() { localEscIsAKey = false; }
    } during;
    return getKey();
}

bool keyWaiting() {
    if (!door.localMode && portCharWaiting()) return true;
    return consoleKeyPressed();
}

uint8_t getLineChar() {
    uint8_t key = getKey();
    if (key == KEY_DELETE) key = KEY_BACKSPACE;
    bool passes = key == KEY_BACKSPACE || key == 9 || key == KEY_ENTER || (key >= 32 && key <= 126);
    return passes ? key : static_cast<uint8_t>('.');
}

void takeStackedCommand(Str& text) {
    text.clear();
    if (door.stackedInput.empty()) return;
    std::string_view rest = door.stackedInput.view();
    std::size_t cut = rest.find(static_cast<char>(STACK_SEPARATOR));
    if (cut == std::string_view::npos) {
        text.assign(rest);
        door.stackedInput.clear();
        return;
    }
    text.assign(rest.substr(0, cut));
    Str after(rest.substr(cut + 1));
    door.stackedInput = after;
}

void getLine(Str& text) {
    door.lineCount = 1;
    text.clear();
    takeStackedCommand(text);
    if (!text.empty()) {
        putText(text);  // echoed as if typed
    } else {
        for (;;) {
            uint8_t ch = getLineChar();
            if (ch == KEY_ENTER) break;
            if (ch == KEY_BACKSPACE) {
                if (text.empty()) continue;
                text.removeLast();
                putText("\b \b");
            } else if (text.size() < Str::capacity) {
                // A character past the 255th is neither stored nor shown.
                text.append(static_cast<char>(ch));
                putText(Str(std::string_view(reinterpret_cast<const char*>(&ch), 1)));
            }
        }
        if (door.commandStacking &&
            text.view().find(static_cast<char>(STACK_SEPARATOR)) != std::string_view::npos) {
            door.stackedInput = text;
            takeStackedCommand(text);
        }
    }
    putLine("");
}
