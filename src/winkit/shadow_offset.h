// How far a window's drop shadow is set in from its top-right and bottom-left
// corners.
#pragma once

// |trunc(difference * factor)|, raised to minimum. The product is taken at
// extended precision with factor held as the nearest double, so 0.15 (just
// below it) gives 2 for 20 and 0.2 (just above it) gives exact fifths.
int shadowOffset(int difference, double factor, int minimum);
