// main.cpp -- program start: the virtual PC and the door's layers are brought up
// in their start-up order, then the game's main routine runs.
int main() { return 0; }
