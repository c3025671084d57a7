// setup/door_state.cpp -- the door state record and its constant tables.
#include "setup/door_state.h"

// Defines the one shared record, its reset, and the tables indexed by its bbsKind and
// graphicsMode; entries must stay in the order of those values.
DoorState door;

void doorStateInit() {
    // The record owns these names: they are freed before the assignment below overwrites their
    // pointers with null.
    for (Str*& name : door.hotKeyNames) delete name;
    door = DoorState{};
}

const CountedString<15> softwareNames[bbsKindCount] = {
    "Maint",   "Local",   "Sysop",      "QBBS",    "PCBoard 12", "WWIV",    "n/a",    "RBBS 16+",
    "Phoenix", "Wildcat", "PCBoard 14", "DOORSYS", "Spitfire",   "2am-bbs", "DOOR32",
};

const CountedString<15> dropFileNames[bbsKindCount] = {
    "n/a",         "n/a",      "n/a",          "DORINFOx.DEF", "PCBOARD.SYS",
    "CHAIN.TXT",   "",         "DORINFOx.DEF", "INFO.BBS",     "CALLINFO.BBS",
    "PCBOARD.SYS", "DOOR.SYS", "SFDOORS.DAT",  "JUMPER.DAT",   "DOOR32.SYS",
};

const CountedString<4> fileExtensions[5] = {"", "", ".ASC", ".ANS", ".MUS"};
