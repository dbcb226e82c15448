// CRC-32 (the polynomial 0xEDB88320, reflected, start and final value
// 0xFFFFFFFF), as the check file of a distribution carries it. A running
// value is continued piece by piece: crc32_update(crc32_update(0, a), b) is
// the CRC of a followed by b.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev::install {

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t n);

}  // namespace tev::install
