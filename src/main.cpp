// main.cpp -- program start: the virtual PC and the door's layers are brought up
// in their start-up order, then the game's main routine runs inside the exit
// chain, and the host's terminal, lines and speaker are put back.
#include "comms/port.h"
#include "comms/uart.h"
#include "console/ansi.h"
#include "console/console.h"
#include "door/hotkeys.h"
#include "game/game.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/program.h"
#include "platform/serial_hardware.h"
#include "platform/speaker.h"
#include "platform/video.h"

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
    serialHardwareInit();
    // The door's layers.
    consoleInit();
    uartInit();
    portLayerInit();
    allocateScreenSaveBuffer();
    ansiInit();

    int code = programRun(gameMain);

    displayShutdown();
    serialHardwareShutdown();
    speakerFinish();
    return code;
}
