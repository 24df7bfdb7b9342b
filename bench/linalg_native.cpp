// bench/linalg_native.cpp: the native side of the linalg benchmark: OpenBLAS
// called directly on the data the Python side times vorkal.linalg on.
//
//   linalg_native gemm N FILE        cblas_dgemm of two N x N matrices
//   linalg_native gesv COUNT N FILE  a C loop of dgesv_ over COUNT N x N systems
//   linalg_native gesdd N FILE       dgesdd_ (jobz 'A') of an N x N matrix
//   linalg_native getrf COUNT N FILE  a loop of dgetrf_ and the diagonal's product (det)
//   linalg_native getri COUNT N FILE  a loop of dgetrf_ and dgetri_ (inv)
//   linalg_native potrf COUNT N FILE  a loop of dpotrf_ (lower; the A blocks are
//                                     symmetric-positive-definite in their lower triangle)
//   linalg_native gemms COUNT N FILE  a loop of cblas_dgemm over COUNT products of N x N
//
// Writes its input (row-major doubles: the operands one after the other) to
// FILE, prints "ready", then answers each "run R" line with the nanoseconds
// of R calls and stops at "quit".  gesv copies each system first, as any
// caller that keeps its input must (dgesv_ overwrites both operands); gemm
// and gesdd use OpenBLAS's default thread count, gesv one thread.
#include <cblas.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

extern "C" {
void dgesv_(const int *, const int *, double *, const int *, int *, double *, const int *, int *);
void dgetrf_(const int *, const int *, double *, const int *, int *, int *);
void dgetri_(const int *, double *, const int *, const int *, double *, const int *, int *);
void dpotrf_(const char *, const int *, double *, const int *, int *, std::size_t);
void dgesdd_(const char *, const int *, const int *, double *, const int *, double *, double *,
             const int *, double *, const int *, double *, const int *, int *, int *, std::size_t);
}

namespace {

std::vector<double> random_values(std::size_t count, double diagonal_boost, int n) {
    std::vector<double> v(count);
    std::uint64_t s = 0x9e3779b97f4a7c15u;
    for (std::size_t i = 0; i < count; ++i) {
        s = s * 6364136223846793005u + 1442695040888963407u;
        v[i] = double(s >> 11) / double(1ull << 53) * 2.0 - 1.0;
        if (n > 0 && (i % std::size_t(n * n)) % std::size_t(n + 1) == 0) v[i] += diagonal_boost;
    }
    return v;
}

template <typename F>
long long time_ns(long reps, F &&f) {
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < reps; ++r) f();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: linalg_native gemm N FILE | gesdd N FILE | "
                     "gesv|getrf|getri|potrf|gemms COUNT N FILE\n");
        return 2;
    }
    const std::string kind = argv[1];
    int count = 1, n = 0;
    std::string file;
    const bool stack =
        kind == "gesv" || kind == "getrf" || kind == "getri" || kind == "potrf" || kind == "gemms";
    if (stack && argc == 5) {
        count = std::stoi(argv[2]);
        n = std::stoi(argv[3]);
        file = argv[4];
    } else {
        n = std::stoi(argv[2]);
        file = argv[3];
    }
    const std::size_t nn = std::size_t(n) * std::size_t(n);
    std::vector<double> data;
    if (kind == "gemm")
        data = random_values(2 * nn, 0.0, 0);
    else if (kind == "gemms")
        data = random_values(std::size_t(count) * 2 * nn, 0.0, 0);
    else if (stack)
        data = random_values(std::size_t(count) * (nn + std::size_t(n)), double(n), 0);
    else
        data = random_values(nn, 0.0, 0);
    if (stack && kind != "gemms") {
        // Diagonally dominant systems: A blocks first, then the b vectors.
        for (int k = 0; k < count; ++k)
            for (int i = 0; i < n; ++i) data[std::size_t(k) * nn + std::size_t(i) * (n + 1)] += n;
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size() * 8));

    std::vector<double> a, b, c, s, u, vt, work;
    std::vector<int> ipiv, iwork;
    int lwork = 0;
    if (kind == "gemm") {
        c.resize(nn);
    } else if (stack) {
        openblas_set_num_threads(1);
        a.resize(nn);
        b.resize(std::size_t(n));
        c.resize(nn);
        ipiv.resize(std::size_t(n));
        lwork = 64 * n;
        work.resize(std::size_t(lwork));
    } else {
        a.resize(nn);
        s.resize(std::size_t(n));
        u.resize(nn);
        vt.resize(nn);
        iwork.resize(8 * std::size_t(n));
        double q = 0;
        int info = 0, lq = -1;
        const char jobz = 'A';
        dgesdd_(&jobz, &n, &n, a.data(), &n, s.data(), u.data(), &n, vt.data(), &n, &q, &lq,
                iwork.data(), &info, 1);
        lwork = int(q) + 1;
        work.resize(std::size_t(lwork));
    }

    auto call = [&]() {
        if (kind == "gemm") {
            cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, data.data(), n,
                        data.data() + nn, n, 0.0, c.data(), n);
        } else if (kind == "gesv") {
            const double *as = data.data(), *bs = data.data() + std::size_t(count) * nn;
            const int one = 1;
            int info = 0;
            for (int k = 0; k < count; ++k) {
                // Row-major A is column-major A^T: copy transposed.
                const double *ak = as + std::size_t(k) * nn;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j)
                        a[std::size_t(j) * n + i] = ak[std::size_t(i) * n + j];
                std::memcpy(b.data(), bs + std::size_t(k) * n, std::size_t(n) * 8);
                dgesv_(&n, &one, a.data(), &n, ipiv.data(), b.data(), &n, &info);
            }
        } else if (kind == "gemms") {
            for (int k = 0; k < count; ++k) {
                const double *ak = data.data() + 2 * std::size_t(k) * nn;
                cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, ak, n, ak + nn,
                            n, 0.0, c.data(), n);
            }
        } else if (stack) {
            int info = 0;
            volatile double sink = 0;
            for (int k = 0; k < count; ++k) {
                const double *ak = data.data() + std::size_t(k) * nn;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j)
                        a[std::size_t(j) * n + i] = ak[std::size_t(i) * n + j];
                if (kind == "potrf") {
                    const char lower = 'L';
                    dpotrf_(&lower, &n, a.data(), &n, &info, 1);
                } else {
                    dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
                    if (kind == "getri") {
                        dgetri_(&n, a.data(), &n, ipiv.data(), work.data(), &lwork, &info);
                    } else {
                        double det = 1;
                        for (int i = 0; i < n; ++i)
                            det *= ipiv[std::size_t(i)] != i + 1 ? -a[std::size_t(i) * (n + 1)]
                                                                 : a[std::size_t(i) * (n + 1)];
                        sink = det;
                    }
                }
            }
            (void)sink;
        } else {
            std::memcpy(a.data(), data.data(), nn * 8);
            int info = 0;
            const char jobz = 'A';
            dgesdd_(&jobz, &n, &n, a.data(), &n, s.data(), u.data(), &n, vt.data(), &n, work.data(),
                    &lwork, iwork.data(), &info, 1);
        }
    };

    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        if (line.rfind("run ", 0) == 0) {
            const long reps = std::stol(line.substr(4));
            std::cout << time_ns(reps, call) << std::endl;
        }
    }
    return 0;
}
