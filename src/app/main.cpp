// SPDX-License-Identifier: MIT
// Entry point: the program takes no arguments and runs one scan.
#include "run_sequence.h"

int main()
{
    return run_vadrek();
}
