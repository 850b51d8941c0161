// Counts the header records of a MESSAGE.CTL by state, so that the benchmark
// can check a run did what it was timed for before its figure is believed.
//
//   cw-header-census MESSAGE.CTL     prints: records deleted bagged
#include <array>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cw-header-census MESSAGE.CTL\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror("cw-header-census");
        return 1;
    }
    std::array<uint8_t, 128> record{};
    long records = 0, deleted = 0, bagged = 0;
    while (std::fread(record.data(), 1, record.size(), file) == record.size()) {
        ++records;
        deleted += record[0] == 1 ? 1 : 0;
        bagged += record[119] == 0x10 ? 1 : 0;
    }
    std::fclose(file);
    std::printf("%ld %ld %ld\n", records, deleted, bagged);
    return 0;
}
