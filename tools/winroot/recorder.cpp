// A stand-in that only records its call and answers from fixtures (explorer.exe, desktop tools).
#include "standin.hpp"

int main(int argc, char** argv) { return winroot::standin::main(argc, argv, {}); }
