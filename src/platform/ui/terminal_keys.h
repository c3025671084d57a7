// platform/ui/terminal_keys.h -- turns the bytes a host terminal sends for its keys
// into PC keys in the keyboard buffer: arrows, Home/End/PgUp/PgDn/Ins/Del,
// F1-F12 and shift-Tab as 0 + scan code, ESC letter as ALT-letter, a lone ESC
// as 27 once a short wait has passed on the clock, DEL as backspace, CR or LF
// as Enter, and UTF-8 characters as their code page 437 byte.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t TERMINAL_KEYS_ESC_WAIT_MS = 60;  // default wait for a lone ESC

// Forgets any part-read sequence. escWaitMs: how long an ESC (or a cut
// sequence) waits for the rest before it counts as the ESC key.
void terminalKeysInit(uint32_t escWaitMs = TERMINAL_KEYS_ESC_WAIT_MS);

// Decodes the bytes, pushing every complete key with keyboardPush. An
// unfinished sequence is kept for the next call, and so is every byte whose key
// finds the keyboard buffer full (decoded by a later feed or tick once the door
// has read keys). Unknown sequences, and a sequence still unfinished after 32
// bytes, are dropped; plain text of any length is kept.
void terminalKeysFeed(const uint8_t* bytes, size_t count);

// How many bytes a backend may feed now: room for what fits in the keyboard
// buffer plus one unfinished sequence. A backend reads no more than this from
// its host, so a long paste waits on the host side instead of piling up here.
size_t terminalKeysRoom();

// Delivers a kept ESC as the key 27 (and the bytes after it as plain keys) once
// it has waited escWaitMs by clockMs(), and decodes kept bytes that now fit in
// the keyboard buffer. Called by the backend's pump.
void terminalKeysTick();

// True while part of a sequence is kept.
bool terminalKeysPending();

// The PC scan code of a plain character key (letters, digits, punctuation,
// Enter, Tab, backspace, ESC, control letters); 0 when there is none.
uint8_t terminalKeysScanCode(uint8_t ch);
