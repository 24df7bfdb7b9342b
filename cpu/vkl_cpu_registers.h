// cpu/vkl_cpu_registers.h: the seam between feature decisions and the CPUID/XGETBV instructions.
//
// Detection reads the processor only through VklCpuRegisterSource, so the
// decision logic can run on recorded register values in unit tests.
#ifndef VKL_CPU_REGISTERS_H
#define VKL_CPU_REGISTERS_H

#include <cstdint>

struct VklCpuidRegs {
    std::uint32_t eax, ebx, ecx, edx;
};

class VklCpuRegisterSource {
public:
    virtual VklCpuidRegs cpuid(std::uint32_t leaf, std::uint32_t subleaf) const = 0;
    // Extended control register `xcr`; only called when the OS reports XSAVE.
    virtual std::uint64_t xgetbv(std::uint32_t xcr) const = 0;

protected:
    VklCpuRegisterSource() = default;
    VklCpuRegisterSource(const VklCpuRegisterSource &) = default;
    VklCpuRegisterSource &operator=(const VklCpuRegisterSource &) = default;
    ~VklCpuRegisterSource() = default;
};

// The running processor.
const VklCpuRegisterSource &vkl__cpu_hardware(void);

// vkl_cpu_init on an arbitrary register source: zero the table, detect,
// compute the groups, check the baseline, then apply the environment (with
// its ImportWarning only when `warn`).
int vkl__cpu_init_from(const VklCpuRegisterSource &regs, bool warn = true);

#endif  // VKL_CPU_REGISTERS_H
