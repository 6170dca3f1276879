/*
 * Passes the arguments, current minute, display variables and real scheduler to runSchtasks.
 */
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "tools/schtasks/schtasks.h"

int main(int argc, char** argv) {
    // With argc 0 there is no program name to skip, and the list stays empty.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    tessaly::schtasks::AtScheduler scheduler;
    return tessaly::schtasks::runSchtasks(args, tessaly::localMinute(std::time(nullptr)),
                                          tessaly::schtasks::displayEnvironment(), scheduler,
                                          std::cout, std::cerr);
}
