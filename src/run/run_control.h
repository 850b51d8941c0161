// Program entry, switches, the BBS root, and the break and exit handlers.
#pragma once

// The whole program; never returns (ends through platform::exitProcess).
[[noreturn]] void cullwardMain(int argc, char** argv);
// Reads the switches into runOptions. Returns 1 when help or the version was
// asked for and printed (the caller then exits 0), else 0.
int parseSwitches(int argc, char** argv);
void determineBbsRoot();
int onBreak();
void onExit();
