// The texts printed for the help and version switches.
#pragma once

// Printed for "/?", "-?", "-h" and "--help".
extern const char* const USAGE_TEXT;
// Printed for "--version".
extern const char* const VERSION_TEXT;
