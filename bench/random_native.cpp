// bench/random_native.cpp: the reference of the random-number benchmark: a
// plain scalar loop of Philox4x32-10 (built -O3 -march=x86-64-v3).
//
//   random_native doubles N   a fresh array of N doubles in [0, 1), 53 bits each
//   random_native pi N        pi from N pairs of such doubles, counted in the loop
//
// Prints "ready", then answers each "run R" line with the nanoseconds of R
// runs and stops at "quit".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

struct Philox {
    std::uint32_t key[2] = {0x12345678u, 0x9abcdef0u};
    std::uint64_t counter = 0;
    std::uint32_t out[4];
    void next_block() {
        std::uint32_t c0 = static_cast<std::uint32_t>(counter),
                      c1 = static_cast<std::uint32_t>(counter >> 32), c2 = 0, c3 = 0;
        std::uint32_t k0 = key[0], k1 = key[1];
        for (int r = 0; r < 10; ++r) {
            const std::uint64_t p0 = std::uint64_t{0xD2511F53u} * c0;
            const std::uint64_t p1 = std::uint64_t{0xCD9E8D57u} * c2;
            c0 = static_cast<std::uint32_t>(p1 >> 32) ^ c1 ^ k0;
            c1 = static_cast<std::uint32_t>(p1);
            c2 = static_cast<std::uint32_t>(p0 >> 32) ^ c3 ^ k1;
            c3 = static_cast<std::uint32_t>(p0);
            k0 += 0x9E3779B9u;
            k1 += 0xBB67AE85u;
        }
        out[0] = c0;
        out[1] = c1;
        out[2] = c2;
        out[3] = c3;
        ++counter;
    }
};

inline double unit(std::uint32_t lo, std::uint32_t hi) {
    return static_cast<double>((std::uint64_t{hi} << 32 | lo) >> 11) * 0x1p-53;
}

double checksum = 0;  // keeps the results alive

void doubles(long n) {
    std::unique_ptr<double[]> a(new double[n]);
    Philox g;
    long i = 0;
    for (; i + 1 < n; i += 2) {
        g.next_block();
        a[i] = unit(g.out[0], g.out[1]);
        a[i + 1] = unit(g.out[2], g.out[3]);
    }
    if (i < n) {
        g.next_block();
        a[i] = unit(g.out[0], g.out[1]);
    }
    checksum += a[n / 2];
}

void pi(long n) {
    Philox g;
    long inside = 0;
    for (long i = 0; i < n; ++i) {
        g.next_block();
        const double x = unit(g.out[0], g.out[1]), y = unit(g.out[2], g.out[3]);
        inside += x * x + y * y < 1.0;
    }
    checksum += 4.0 * static_cast<double>(inside) / static_cast<double>(n);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: random_native doubles|pi N\n");
        return 2;
    }
    const std::string kind = argv[1];
    const long n = std::stol(argv[2]);
    std::cout << "ready" << std::endl;
    std::string cmd;
    long reps;
    while (std::cin >> cmd && cmd == "run" && std::cin >> reps) {
        const auto start = std::chrono::steady_clock::now();
        for (long r = 0; r < reps; ++r) kind == "pi" ? pi(n) : doubles(n);
        const auto stop = std::chrono::steady_clock::now();
        std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()
                  << std::endl;
    }
    std::fprintf(stderr, "%g\n", checksum);
    return 0;
}
