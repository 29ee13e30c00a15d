// SPDX-License-Identifier: MIT
// Synthetic binary ephemeris files for tests: header 1, header 2 and data
// records in the DE405 binary layout (records of 1018 little-endian doubles),
// with Chebyshev coefficients chosen by the test.
#ifndef TALVEX_TESTS_SYNTHETIC_EPHEMERIS_H
#define TALVEX_TESTS_SYNTHETIC_EPHEMERIS_H

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvex::testing {

// Layout of the file.
inline constexpr int kRecordValues = 1018;
inline constexpr std::size_t kRecordBytes = kRecordValues * sizeof(double);  // 8144
inline constexpr std::size_t kOffsetDates = 2652;       // start, end, span (3 doubles)
inline constexpr std::size_t kOffsetConstCount = 2676;  // int32
inline constexpr std::size_t kOffsetAu = 2680;          // double, km
inline constexpr std::size_t kOffsetEmrat = 2688;       // double
inline constexpr std::size_t kOffsetItems = 2696;       // 12 x 3 int32
inline constexpr std::size_t kOffsetHeaderId = 2840;    // int32
inline constexpr std::size_t kOffsetLibration = 2844;   // 3 int32

// Byte offset of data record k in the file.
inline constexpr std::size_t data_record_offset(int k) {
    return 2 * kRecordBytes + static_cast<std::size_t>(k) * kRecordBytes;
}

struct ItemRow {
    int32_t first, ncoeff, granules;  // 1-based first position, N, G
};

// Number of components of an item: two nutation angles, three otherwise.
inline constexpr int item_components(int item) { return item == 11 ? 2 : 3; }

// The item table of DE405 (items 0-12).
inline constexpr std::array<ItemRow, 13> kDe405Items = {{
    {3, 14, 4},   {171, 10, 2}, {231, 13, 2}, {309, 11, 1}, {342, 8, 1},
    {366, 7, 1},  {387, 6, 1},  {405, 6, 1},  {423, 6, 1},  {441, 13, 8},
    {753, 11, 2}, {819, 10, 4}, {899, 10, 4},
}};

struct SyntheticEphemeris {
    double start_jd = 2451536.5;     // TDB start of data record 0
    double span_days = 32.0;         // every record's span
    int records = 4;                 // number of data records
    int32_t ephemeris_number = 405;  // headerID
    std::array<ItemRow, 13> items = kDe405Items;
    // Chebyshev coefficient of (record, item, granule, component, degree);
    // default: all zero.
    std::function<double(int, int, int, int, int)> coefficient;

    // Additions for fault tests.
    // Header 2 values (the constants); missing values are zero.
    std::vector<double> constants;
    // When >= 0, the file is cut to this many bytes after writing.
    long long truncate_bytes = -1;
    // Called on the whole file image before it is written, to plant faults
    // (gaps in dates, odd header fields) that the options above do not give.
    std::function<void(std::vector<unsigned char> &)> patch;
};

namespace detail_synthetic {

template <class T>
inline void put(std::vector<unsigned char> &bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace detail_synthetic

// The whole file image of e, before truncation.
inline std::vector<unsigned char> ephemeris_image(const SyntheticEphemeris &e) {
    using detail_synthetic::put;
    const int records = e.records < 0 ? 0 : e.records;
    std::vector<unsigned char> bytes(data_record_offset(records), 0);

    // Header 1.
    const char *titles[3] = {"Synthetic ephemeris for talvex tests",
                             "Start Epoch: chosen by the test",
                             "Final Epoch: chosen by the test"};
    for (int line = 0; line < 3; ++line) {
        std::memset(bytes.data() + 84 * line, ' ', 84);
        std::memcpy(bytes.data() + 84 * line, titles[line], std::strlen(titles[line]));
    }
    std::memset(bytes.data() + 252, ' ', 2400);
    const double end_jd = e.start_jd + records * e.span_days;
    put(bytes, kOffsetDates, e.start_jd);
    put(bytes, kOffsetDates + 8, end_jd);
    put(bytes, kOffsetDates + 16, e.span_days);
    put(bytes, kOffsetConstCount, static_cast<int32_t>(e.constants.size()));
    put(bytes, kOffsetAu, 149597870.691);
    put(bytes, kOffsetEmrat, 81.30056);
    for (int item = 0; item < 12; ++item) {
        const ItemRow &r = e.items[static_cast<std::size_t>(item)];
        put(bytes, kOffsetItems + 12 * static_cast<std::size_t>(item), r.first);
        put(bytes, kOffsetItems + 12 * static_cast<std::size_t>(item) + 4, r.ncoeff);
        put(bytes, kOffsetItems + 12 * static_cast<std::size_t>(item) + 8, r.granules);
    }
    put(bytes, kOffsetHeaderId, e.ephemeris_number);
    put(bytes, kOffsetLibration, e.items[12].first);
    put(bytes, kOffsetLibration + 4, e.items[12].ncoeff);
    put(bytes, kOffsetLibration + 8, e.items[12].granules);

    // Header 2.
    for (std::size_t i = 0; i < e.constants.size() && i < kRecordValues; ++i)
        put(bytes, kRecordBytes + 8 * i, e.constants[i]);

    // Data records. Coefficients whose position falls outside the record
    // (a deliberately bad item table) are not written.
    for (int k = 0; k < records; ++k) {
        const std::size_t base = data_record_offset(k);
        put(bytes, base, e.start_jd + k * e.span_days);
        put(bytes, base + 8, e.start_jd + (k + 1) * e.span_days);
        if (!e.coefficient) continue;
        for (int item = 0; item < 13; ++item) {
            const ItemRow &r = e.items[static_cast<std::size_t>(item)];
            const int c = item_components(item);
            for (int g = 0; g < r.granules; ++g) {
                const long long granule_start =
                    static_cast<long long>(r.first) - 1 + static_cast<long long>(g) * c * r.ncoeff;
                if (r.ncoeff <= 0 || granule_start >= kRecordValues) break;
                for (int i = 0; i < c; ++i)
                    for (int j = 0; j < r.ncoeff; ++j) {
                        const long long pos = static_cast<long long>(r.first) - 1 +
                                              static_cast<long long>(g) * c * r.ncoeff +
                                              static_cast<long long>(i) * r.ncoeff + j;
                        if (pos >= kRecordValues) break;
                        if (pos < 2) continue;
                        put(bytes, base + 8 * static_cast<std::size_t>(pos),
                            e.coefficient(k, item, g, i, j));
                    }
            }
        }
    }
    if (e.patch) e.patch(bytes);
    if (e.truncate_bytes >= 0 && static_cast<std::size_t>(e.truncate_bytes) < bytes.size())
        bytes.resize(static_cast<std::size_t>(e.truncate_bytes));
    return bytes;
}

// Writes raw bytes to path (replacing any file there).
inline void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("short write to " + path);
}

// Writes a file in the DE405 binary layout (header 1, header 2, data
// records with their start/end dates) at path.
inline void write_ephemeris(const std::string &path, const SyntheticEphemeris &e) {
    write_bytes(path, ephemeris_image(e));
}

// RAII scratch directory: created under the system temp dir, made the
// current directory; the previous current directory is restored and the
// scratch directory removed on destruction.
class ScratchDir {
public:
    ScratchDir() {
        previous_ = std::filesystem::current_path();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "talvex-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot create a scratch directory");
        path_ = name.data();
        std::filesystem::current_path(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::string path_;
};

}  // namespace talvex::testing

#endif
