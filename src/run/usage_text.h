// The texts printed for the help and version switches.
#pragma once

// Printed for "/?", "-?", "-h" and "--help", each exactly as written.
extern const char* const USAGE_TEXT;
// Printed for "--version", exactly as written.
extern const char* const VERSION_TEXT;
