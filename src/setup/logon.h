// setup/logon.h -- starting without a drop file (maintenance, local and sysop
// fast logons), and the system information box.
#pragma once

// The three logons, and a drop file that makes the caller local, end the
// program (exit status 1, one line on standard error) when the local console
// was chosen headless: nobody could ever type there.
void refuseLocalWithoutKeyboard();
void maintenanceLogon();
void localLogon();
void sysopFastLogon();
void showSystemInfo();  // local screen only, at the cursor
