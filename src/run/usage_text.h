// The texts printed for the help and version switches.
#pragma once

// Printed for "/?", "-?", "-h" and "--help" (any case, or a prefix).
extern const char* const USAGE_TEXT;
// Printed for "--version" (any case, or a prefix).
extern const char* const VERSION_TEXT;
