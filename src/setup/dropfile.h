// setup/dropfile.h -- the drop-file step: the reader for bbsKind (or a logon)
// fills the caller fields of the door state, then brings them into common form.
#pragma once

// Ends the program (after its message) when the drop file cannot be read.
void readDropFile();
