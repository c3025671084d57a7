// console_probe -- a small program on the virtual PC for the terminal backend's
// end-to-end test: draws a box, colours and a caller's ESC byte through the
// local console, then shows each key it reads. q returns, h halts with code 3,
// t sends itself SIGTERM, c throws an exception nothing catches, m switches to
// the 50-row mode and writes on its last row and on row 30.
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "platform/board/program.h"
#include "platform/power.h"

namespace {

int probeBody() {
    consoleTextColour(14);
    consoleTextBackground(1);
    consoleGotoXY(1, 1);
    consoleWrite("\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    consoleGotoXY(1, 2);
    consoleWrite("\xBA PROBE \xBA");
    consoleGotoXY(1, 3);
    consoleWrite("\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    consoleTextColour(7);
    consoleTextBackground(0);
    consoleGotoXY(1, 5);
    consoleWrite("caller typed: [\x1b[2J] end");  // shown as glyphs, never obeyed
    consoleGotoXY(1, 7);
    consoleTextColour(12);
    consoleWrite("Keys: q quits, h halts, t terminates, c crashes");
    consoleTextColour(7);
    std::string line;
    for (;;) {
        uint8_t ch = consoleReadKey();
        uint8_t scan = 0;
        if (ch == 0) scan = consoleReadKey();
        line = "KEY " + std::to_string(ch) + " " + std::to_string(scan);
        consoleGotoXY(1, 9);
        consoleClearEol();
        consoleWrite(line);
        if (ch == 'q') return 0;
        if (ch == 'h') haltProgram(3);
        if (ch == 't') std::raise(SIGTERM);
        if (ch == 'c') throw std::runtime_error("probe crash");
        if (ch == 'm') {
            consoleSetTextMode(CONSOLE_MODE_CO80 + CONSOLE_MODE_FONT8X8);
            consoleGotoXY(1, consoleRows());
            consoleWrite("BOTTOM ROW " + std::to_string(consoleRows()));
            consoleGotoXY(1, 30);
            consoleWrite("ROW 30");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    PowerOptions power;
    power.argc = argc;
    power.argv = argv;
    power.wiringFromEnvironment = false;
    powerOn(power);
    consoleInit();
    int code = programRun(probeBody);
    powerOff();
    return code;
}
