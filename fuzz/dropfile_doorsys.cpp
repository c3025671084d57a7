// Fuzz target: the doorsys drop-file reader on any bytes (harness in dropfile_fuzz.h).
#include "dropfile_fuzz.h"

DROPFILE_FUZZ_TARGET(doorSysParse)
