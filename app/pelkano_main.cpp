// pelkano: the program with its window.
#include "ui/startup.h"

int main(int argc, char** argv) {
    return pelkano::RunProgram(argc, argv);
}
