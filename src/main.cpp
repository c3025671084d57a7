// main.cpp -- program start: the virtual PC and the door's layers are brought up
// in their start-up order, then the game's main routine runs inside the exit
// chain, and the host's terminal, lines and speaker are put back.
#include "comms/port.h"
#include "comms/uart.h"
#include "console/ansi.h"
#include "console/console.h"
#include "door/hotkeys.h"
#include "game/game.h"
#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/ui/display.h"
#include "platform/devices/keyboard.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/board/program.h"
#include "platform/lines/wiring.h"
#include "platform/devices/speaker.h"
#include "platform/devices/video.h"

int main(int argc, char** argv) {
    // The virtual PC.
    programSetArgs(argc, argv);
    programInit();
    cpuInit();
    picInit();
    machineInit();
    clockInit();
    keyboardInit();
    videoInit();
    speakerInit();
    displayInit();
    wiringInit();
    // The door's layers.
    consoleInit();
    uartInit();
    portLayerInit();
    allocateScreenSaveBuffer();
    ansiInit();

    int code = programRun(gameMain);

    displayShutdown();
    wiringShutdown();
    speakerFinish();
    return code;
}
