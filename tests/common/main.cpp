/*
 * Hands the command line to RunRegisteredTest, whose result becomes the exit code.
 */
#include "testmain.h"

int main(int argc, char *argv[])
{
    return RunRegisteredTest(argc, argv);
}
