// Dumps the screen buffer of the console it runs in to a file.
//
//   condump.exe OUTPUT-FILE
#include "screendump.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: condump OUTPUT-FILE\n");
        return 120;
    }
    return DumpScreen(argv[1]) ? 0 : 1;
}
