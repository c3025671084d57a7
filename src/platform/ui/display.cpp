// platform/ui/display.cpp -- picks the local console's backend. The terminal is
// the default only when the sysop's terminal is really free: standard input
// and output are terminals and no line is wired to them (DOOR_COMn=stdio).
#include "platform/ui/display.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/board/program.h"
#include "platform/devices/keyboard.h"
#include "platform/services/environment.h"
#include "platform/ui/sysop_socket.h"
#include "platform/ui/terminal.h"

namespace {

enum class DisplayBackend { headless, terminal, listen };

struct DisplayState {
    DisplayBackend backend = DisplayBackend::headless;
    bool atexitRegistered = false;
};

DisplayState display;

bool displayLineUsesStdio() {
    for (char n = '1'; n <= '4'; ++n)
        if (envGet(std::string("DOOR_COM") + n).rfind("stdio", 0) == 0) return true;
    return false;
}

void displayAtExit() { displayShutdown(); }

}  // namespace

void displayInit() {
    displayShutdown();
    display.backend = DisplayBackend::headless;
    std::string choice = envGet("DOOR_CONSOLE");
    bool terminal = false;
    if (choice.empty()) {
        terminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && !displayLineUsesStdio();
    } else if (choice == "terminal") {
        terminal = true;
    } else if (choice.rfind("listen:", 0) == 0) {
        if (!sysopSocketStart(choice.substr(7))) std::exit(1);
        display.backend = DisplayBackend::listen;
    } else if (choice != "headless") {
        programReport("unknown DOOR_CONSOLE value \"" + choice + "\"; running headless");
    }
    if (terminal) {
        if (!terminalStart()) std::exit(1);
        display.backend = DisplayBackend::terminal;
        // Lines for standard error would land on the alternate screen and vanish.
        programHoldReports(true);
    }
    // Chosen headless: no sysop can ever type here.
    keyboardSetAttached(display.backend != DisplayBackend::headless);
    if (display.backend == DisplayBackend::headless) return;
    if (!display.atexitRegistered) {
        std::atexit(displayAtExit);
        display.atexitRegistered = true;
    }
}

void displayShutdown() {
    if (display.backend == DisplayBackend::terminal) {
        terminalStop();
        programHoldReports(false);
    }
    if (display.backend == DisplayBackend::listen) sysopSocketStop();
    display.backend = DisplayBackend::headless;
}

void displayRefresh() {
    if (display.backend == DisplayBackend::terminal) terminalRefresh();
    if (display.backend == DisplayBackend::listen) sysopSocketRefresh();
}

bool displayIsHeadless() { return display.backend == DisplayBackend::headless; }
