// platform/ui/display.h -- the sysop's side of the local console: which backend
// shows the text memory and feeds the keyboard buffer. DOOR_CONSOLE=terminal
// (default when stdin and stdout are a terminal and no line uses stdio),
// headless, or listen:PATH.
#pragma once

void displayInit();      // chooses and starts the backend; registers its pump
void displayShutdown();  // restores the host terminal; safe to call more than once
void displayRefresh();   // draws what changed now (also done by the pump)
bool displayIsHeadless();
