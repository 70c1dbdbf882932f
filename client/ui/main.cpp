/*
 * Hands the process arguments to Application::main and returns its result as the exit code.
 */
#include "Application.h"

int main(int argc, char** argv) {
    return Application::main(argc, argv);
}
