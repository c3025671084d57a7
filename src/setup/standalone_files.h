// setup/standalone_files.h -- the files the standalone logon keeps in the door
// directory: the PIN hashes, their lock file, and the count of wrong PINs per
// name. The door never writes them, and a rankings path may not name them.
#pragma once

constexpr const char* PIN_FILE = "players.pin";
constexpr const char* PIN_LOCK_FILE = "players.pin.lck";
constexpr const char* PIN_TRIES_FILE = "players.pin.tries";
