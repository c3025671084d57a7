// platform/power.cpp -- the power-on sequence. The board comes first (the
// devices register ports, vectors and pumps on it), the display before the
// lines (a stdio line decides whether a terminal display may start).
#include "platform/power.h"

#include "platform/board/cpu.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/board/program.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/speaker.h"
#include "platform/devices/video.h"
#include "platform/lines/line.h"
#include "platform/wiring.h"
#include "platform/ui/display.h"

void powerOn(const PowerOptions& options) {
    programSetArgs(options.argc, options.argv);
    programInit();
    cpuInit();
    picInit();
    machineInit();
    if (options.manualClock) clockUseManual(options.date, options.time);
    else clockInit();
    keyboardInit();
    // The display's own reports must not reach a caller on standard error either.
    if (options.wiringFromEnvironment) wiringGuardReportsEarly();
    if (options.consoleFromEnvironment) {
        videoInit();
        speakerInit();
        displayInit();
    } else {
        videoInitCard(VideoCard::vga);
        speakerInit(false);
        displayShutdown();
    }
    if (options.wiringFromEnvironment) wiringInit();
    else lineInit();
}

void powerOff() {
    displayShutdown();
    wiringShutdown();
    speakerFinish();
}
