// A program that imports zlib's DLL, which neither Windows nor its folder provides.
#include <zlib.h>

int main() { return zlibVersion()[0] == '1' ? 0 : 1; }
