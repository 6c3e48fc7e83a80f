// Kestrova: the desktop companion for ARAM champion select. Everything happens in kestrova::run().
#include "ui/run.h"

int main(int, char**) {
    return kestrova::run();
}
