// main.cpp -- program start: the virtual PC is powered on from the environment
// and the door's layers are brought up in their start-up order, then the game's
// main routine runs inside the exit chain, and the host's terminal, lines and
// speaker are put back.
#include "cli/cli.h"
#include "door/startup.h"
#include "game/game.h"
#include "platform/board/program.h"
#include "platform/power.h"

namespace {

constexpr CliProgram program{
    "trivia",
    "usage: trivia [/L | /M | /S | /D] [/Nn] [/PPATH] [?]\n"
    "       trivia --help | --version\n"
    "Plays the trivia door with one caller, in the door directory (the current\n"
    "directory). A BBS runs it after writing its drop file.\n"
    "\n"
    "Switches (any case; the last of /L /M /S /D wins over BBSTYPE):\n"
    "  /L       local logon: the player's name is typed at the local keyboard\n"
    "  /M       maintenance logon\n"
    "  /S       read DORINFOn.DEF as QBBS writes it\n"
    "  /D       read DOOR32.SYS\n"
    "  /Nn      node number n (DORINFOn.DEF and the like)\n"
    "  /PPATH   the directory of the drop file, a DOS path (quote it in a shell)\n"
    "  ? or /?  the sysop keys, on the local screen\n"
    "\n"
    "Files in the door directory: triv.ctl (control file: BBSTYPE, STATUS,\n"
    "MAXTIME...), trivia.cfg (board name, points, tries, questions per visit,\n"
    "rankings files), the seven question files (SCINAT.DAT...), QUOLLEX.HLP,\n"
    "players.dat.\n"
    "\n"
    "Settings (environment):\n"
    "  DOOR_COM1..DOOR_COM4  the caller's line: tcp-listen:HOST:PORT, tcp:HOST:PORT,\n"
    "                        fd:N, stdio, pty[:LINK] or /dev/...; options ,telnet\n"
    "                        ,raw ,utf8 ,auto (UTF-8 if the terminal reads it) ,baud\n"
    "                        ,cps=N (paced output), ,lock=BAUD (a /dev/ line's\n"
    "                        speed)\n"
    "  DOOR_CONSOLE          the local console: terminal, headless or listen:PATH\n"
    "  DOOR_FOSSIL=off       no FOSSIL driver: the BIOS serial service (or INTERNAL)\n"
    "  DOOR_DRIVE_C=/DIR     where a DOS drive letter's files lie (any letter)\n"
    "  DOOR_DOOR32_TELNET=on telnet on DOOR32.SYS's handle\n"
    "  DOOR_DOOR32_LINE      DOOR32.SYS's handle: telnet, raw, utf8, auto, baud,\n"
    "                        cps=N\n"
    "  DOOR_VIDEO            vga, ega, cga or mda\n"
    "  DOOR_SPEAKER          off or wav:FILE\n"
    "  DOOR_ESC_WAIT         ms the local console waits after ESC (0-5000)\n"};

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: these never open the console or a line.
    if (int code = cliStandardOptions(program, argc, argv); code >= 0) return code;
    // The virtual PC, from the environment.
    PowerOptions power;
    power.argc = argc;
    power.argv = argv;
    powerOn(power);
    // The door's layers, then the game's state.
    startupInit();
    gameStateInit();

    int code = programRun(gameMain);

    powerOff();
    return code;
}
