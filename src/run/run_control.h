// Program entry, switches, the BBS root, and the break and exit handlers.
#pragma once

// The whole program; never returns (ends through platform::exitProcess).
[[noreturn]] void cullwardMain(int argc, char** argv);
// The run itself on the platform already installed, the switches already
// read: handlers, screen, BbsRoot, the log, the rule-file path, the run's
// windows, the block loop, exit code 0. Never returns.
[[noreturn]] void runCullward();
// Reads the switches into runOptions. Returns 1 when help or the version was
// asked for and printed (the caller then exits 0), else 0.
int parseSwitches(int argc, char** argv);
void determineBbsRoot();
int onBreak();
void onExit();
