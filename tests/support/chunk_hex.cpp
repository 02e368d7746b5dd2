// Prints the state chunk that selects a device, as lowercase hex, for the end-to-end
// scripts: chunk_hex ID
#include "device_chunk.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: chunk_hex ID\n");
        return 2;
    }
    for (unsigned char byte : lz3host::chunkFor(argv[1]))
        std::printf("%02x", byte);
    std::printf("\n");
    return 0;
}
