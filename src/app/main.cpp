/*
 * Hands the command line to runTovalin and returns its exit code.
 */
#include "app/start.h"

int main(int argc, char** argv) {
    return tovalin::runTovalin(argc, argv);
}
