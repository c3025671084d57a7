// setup/logon.h -- starting without a drop file (maintenance, local and sysop
// fast logons), and the system information box.
#pragma once

// The logons read the local keyboard: the door start-up refuses them first when
// no one can ever type there.
void maintenanceLogon();
void localLogon();
void sysopFastLogon();
void showSystemInfo();  // local screen only, at the cursor
