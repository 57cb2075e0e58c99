// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano: the program with its window.
#include "ui/startup.h"

int main(int argc, char** argv) {
    return pelkano::RunProgram(argc, argv);
}
