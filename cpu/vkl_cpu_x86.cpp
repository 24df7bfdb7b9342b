// cpu/vkl_cpu_x86.cpp: the register source that executes CPUID and XGETBV.
#include "vkl_cpu_registers.h"

#include <cpuid.h>

namespace {

class HardwareRegisters final : public VklCpuRegisterSource {
public:
    VklCpuidRegs cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override {
        unsigned int a = 0, b = 0, c = 0, d = 0;
        // Unchecked on purpose: leaves above the reported maximum are read as
        // the processor answers them.
        __cpuid_count(leaf, subleaf, a, b, c, d);
        return {a, b, c, d};
    }

    std::uint64_t xgetbv(std::uint32_t xcr) const override {
        // Inline form, so the baseline build needs no -mxsave.
        std::uint32_t lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(xcr));
        return (static_cast<std::uint64_t>(hi) << 32) | lo;
    }
};

const HardwareRegisters hardware_registers;

}  // namespace

const VklCpuRegisterSource &vkl__cpu_hardware(void) { return hardware_registers; }
