/*
 * Passes the command line unchanged to cullwardMain, which does the work.
 */
#include "run/run_control.h"

int main(int argc, char** argv) {
    cullwardMain(argc, argv);
}
