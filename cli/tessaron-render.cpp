// tessaron-render: the headless renderer's entry point.
#include "RenderCommand.h"

int main(int argc, char** argv) {
    RenderCommand command;
    return command.run(argc, argv);
}
