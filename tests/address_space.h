// Memory that runs short: an address-space limit on this process, as under prlimit --as, and
// the address space that the process holds now.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

constexpr std::size_t MiB = std::size_t{1} << 20;

// The address space of this process now, in bytes.
inline std::size_t address_space()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

// The process may hold `bytes` of address space while this lives: an allocation beyond fails.
// Only the soft limit is lowered, so the old one comes back at the end.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::size_t bytes)
    {
        getrlimit(RLIMIT_AS, &saved_);
        const rlimit lowered{static_cast<rlim_t>(bytes), saved_.rlim_max};
        ok_ = setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};
