// tessaron-import: the scan converter's entry point.
#include "ImportCommand.h"

int main(int argc, char** argv) {
    ImportCommand command;
    return command.run(argc, argv);
}
