#include "app/startup.h"

int main(int argc, char** argv) {
    brivel::app::start_application(argc, argv);
}
