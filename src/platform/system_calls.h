// The calls the file layer makes of the system for the work that must lose
// nothing (text streams, header records, rewrites), gathered in one table per
// system, as SQLite's os_unix.c gathers its aSyscall[]: the layer calls
// through the table and never around it, so a test that swaps an entry for
// one of its own (a full disk, a refused rename, a host BBS that writes at an
// exact moment) reaches every path above it. The program itself only reads
// the table.
#pragma once

#ifdef _WIN32
#include "platform/windows/system_calls.h"
#else
#include "platform/posix/system_calls.h"
#endif
