// Fuzz target: the door32 drop-file reader on any bytes (harness in dropfile_fuzz.h).
#include "dropfile_fuzz.h"

DROPFILE_FUZZ_TARGET(door32Parse)
