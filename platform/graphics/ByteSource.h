// The one input of every decoder: bytes that lie in memory or in a file.
// A decoder reads through this interface only, so a picture decodes the
// same way whichever holds its bytes, and a compressed stream can be read
// in pieces instead of whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class TByteSource {
public:
    virtual ~TByteSource() = default;

    // Bytes the source holds.
    virtual std::uint64_t Size() const = 0;

    // Copies up to len bytes from offset into buf and returns how many it
    // copied: fewer than len only where the source ends (a file that
    // shrank since it was opened ends early). Errors are exceptions.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t len) = 0;

    // All Size() bytes when they already lie in memory, else nullptr; a
    // decoder then reads them in place instead of copying.
    virtual const std::uint8_t* Memory() const { return nullptr; }
};

// Bytes in memory that the caller keeps alive.
class TMemorySource final : public TByteSource {
public:
    TMemorySource(const std::uint8_t* data, std::size_t size) : FData(data), FSize(data ? size : 0) {}
    std::uint64_t Size() const override { return FSize; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t len) override
    {
        if (offset >= FSize) return 0;
        const std::size_t n = len < FSize - offset ? len : std::size_t(FSize - offset);
        if (n) std::memcpy(buf, FData + offset, n);
        return n;
    }
    const std::uint8_t* Memory() const override { return FData; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
};
