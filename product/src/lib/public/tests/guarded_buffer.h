// Test helper: bytes placed right before an inaccessible page, so a read past
// their end faults at once instead of going unnoticed.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::string& bytes) : size_(bytes.size()) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t usable = (size_ + page - 1) / page * page;
        mapLen_ = usable + page;
        void* m = mmap(nullptr, mapLen_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        map_ = static_cast<char*>(m);
        if (mprotect(map_ + usable, page, PROT_NONE) != 0) {
            throw std::runtime_error("mprotect failed");
        }
        data_ = map_ + usable - size_;
        if (size_ != 0) {
            std::memcpy(data_, bytes.data(), size_);
        }
    }
    ~GuardedBuffer() { munmap(map_, mapLen_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    int isize() const { return static_cast<int>(size_); }

private:
    std::size_t size_;
    std::size_t mapLen_ = 0;
    char* map_ = nullptr;
    char* data_ = nullptr;
};
