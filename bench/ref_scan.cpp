// The floor for a scan that picks nothing: per record only the system calls
// the scan cannot do without, a key poll that does not wait (poll on stdin
// with a zero timeout) and one 128-byte pread of the header record.
//
//   cw-ref-scan MESSAGE.CTL
//
// Prints the number of records read, so that a run can be checked.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cw-ref-scan MESSAGE.CTL\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("cw-ref-scan");
        return 1;
    }
    std::array<uint8_t, 128> record{};
    long records = 0;
    unsigned deleted = 0;  // looks at the record, as the scan must
    for (off_t offset = 0;; offset += static_cast<off_t>(record.size())) {
        pollfd keys{STDIN_FILENO, POLLIN, 0};
        poll(&keys, 1, 0);
        if (pread(fd, record.data(), record.size(), offset) != static_cast<ssize_t>(record.size()))
            break;
        ++records;
        deleted += record[0] == 1 ? 1U : 0U;
    }
    close(fd);
    std::printf("%ld records, %u deleted\n", records, deleted);
    return 0;
}
