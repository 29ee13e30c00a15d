// SPDX-License-Identifier: MIT
// The classic binary layout of a JPL DE file (records of little-endian
// doubles, header 1's fields by offset, the item table), shared by the
// classical reader and the ephemeris objects.
#ifndef TALVEX_CORE_DE_LAYOUT_H
#define TALVEX_CORE_DE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chebyshev.h"

namespace talvex::detail {

// Every record of the file holds this many little-endian doubles.
inline constexpr int kArraySize = 1018;
inline constexpr std::size_t kRecordBytes = kArraySize * sizeof(double);  // 8144
// Header 1's interpreted fields occupy its first 2856 bytes.
inline constexpr std::size_t kHeaderFieldBytes = 2856;
// Items 0-12: Mercury .. Sun, nutations, librations.
inline constexpr int kItems = 13;
inline constexpr std::int32_t kEphemerisNumber = 405;

// Offsets of header 1's fields (bytes). The dates lie at an offset that is a
// multiple of 4 but not of 8, so fields are read by offset.
inline constexpr std::size_t kOffsetDates = 2652;
inline constexpr std::size_t kOffsetConstCount = 2676;
inline constexpr std::size_t kOffsetAu = 2680;
inline constexpr std::size_t kOffsetEmrat = 2688;
inline constexpr std::size_t kOffsetItems = 2696;
inline constexpr std::size_t kOffsetHeaderId = 2840;
inline constexpr std::size_t kOffsetLibration = 2844;

// One row of the item table.
struct ItemRow {
    std::int32_t first;     // position of the first coefficient, counted from 1
    std::int32_t ncoeff;    // N, coefficients per component (degrees 0..N-1)
    std::int32_t granules;  // G, equal sub-intervals of the record
};

// True for an item marked absent in the item table (0, 0, 0), as JPL's
// files mark nutations or librations they do not carry.
constexpr bool row_absent(const ItemRow &row) {
    return row.first == 0 && row.ncoeff == 0 && row.granules == 0;
}

// A field of a header read by byte offset (header 1's dates lie at an
// offset that is a multiple of 4 but not of 8).
template <class T>
T field_at(const unsigned char *bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The item-table row of item 0..12 in header 1 (item 12: the row after the
// ephemeris number).
inline ItemRow header_item_row(const unsigned char *header, int item) {
    const std::size_t offset =
        item == 12 ? kOffsetLibration : kOffsetItems + 12 * static_cast<std::size_t>(item);
    return {field_at<std::int32_t>(header, offset), field_at<std::int32_t>(header, offset + 4),
            field_at<std::int32_t>(header, offset + 8)};
}

// Whether an item's row describes coefficients inside a record: its
// granules lie after the record's two dates and inside it, and one granule
// fits the interpolation's working storage. Items 0-10 need at least one
// coefficient and one granule; the nutations and librations (items 11, 12)
// may be absent, marked (0, 0, 0). With optional_without_granules, a present
// nutation or libration row with G < 1 is kept too (the classical reader
// reports it when interpolating).
inline bool item_row_fits(const ItemRow &row, int item, bool optional_without_granules) {
    if (item >= 11 && row_absent(row)) return true;
    const std::int64_t c = item_components(item);
    const std::int64_t n = row.ncoeff;
    if (row.granules < 1 && !(item >= 11 && optional_without_granules)) return false;
    const std::int64_t g = row.granules < 1 ? 1 : row.granules;
    return row.first >= 3 && n >= 1 && c * n <= kGranuleValues &&
           row.first - 1 + g * c * n <= kArraySize;
}

// Reads exactly size bytes of fd at offset (retrying short and interrupted
// reads); false on error or end of file.
bool read_exactly(int fd, void *buffer, std::size_t size, long long offset);

}  // namespace talvex::detail

#endif
