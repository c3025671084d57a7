// setup/logon.h -- starting without a drop file (maintenance, local and sysop
// fast logons), and the system information box.
#pragma once

void maintenanceLogon();
void localLogon();
void sysopFastLogon();
void showSystemInfo();  // local screen only, at the cursor
