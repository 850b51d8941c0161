// The texts printed for the help and version switches.
#pragma once

#include <string>

// Printed for "/?", "-?", "-h" and "--help" (any case, or a prefix); the
// rule words in it come from the word table.
std::string usageText();
// Printed for "--version" (any case, or a prefix).
extern const char* const VERSION_TEXT;
