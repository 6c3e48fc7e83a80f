// Stays alive, doing nothing, until it is killed or a minute has passed; ignores its arguments, which
// exist only to be read from outside.
#include <chrono>
#include <thread>

int main() {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
