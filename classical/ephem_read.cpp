// SPDX-License-Identifier: MIT
// Reader of binary DE405 ephemeris files and Chebyshev interpolation of
// their items.
//
// The file is a sequence of records of 1018 little-endian doubles: header 1
// (titles, constant names, dates, AU, Earth-Moon mass ratio, item table,
// ephemeris number), header 2 (constant values), then one data record per
// interval, each starting with the interval's TDB start and end dates
// followed by the Chebyshev coefficients of every item.
#include "ephem_read.h"

#include "chebyshev.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "talvex.h"

namespace talvex::detail {

namespace {

ReaderState g_reader;

constexpr std::int64_t kHeaderRecords = 2;

void say(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Header 1, header 2 and data record 0 in one system call.
bool read_leading_records(int fd) {
    ReaderState &s = g_reader;
    iovec parts[3] = {{s.H1, kRecordBytes}, {s.H2, kRecordBytes}, {s.Coeff_Array, kRecordBytes}};
    const ssize_t got = ::preadv(fd, parts, 3, 0);
    if (got == static_cast<ssize_t>(3 * kRecordBytes)) return true;
    // A short transfer from a regular file is rare; finish it plainly.
    if (got < 0) return false;
    std::size_t done = static_cast<std::size_t>(got);
    for (auto &part : parts) {
        if (done >= part.iov_len) {
            done -= part.iov_len;
            continue;
        }
        const std::size_t skip = done;
        done = 0;
        const off_t at = static_cast<off_t>(&part - parts) * static_cast<off_t>(kRecordBytes) +
                         static_cast<off_t>(skip);
        if (!read_exactly(fd, static_cast<unsigned char *>(part.iov_base) + skip,
                     part.iov_len - skip, at))
            return false;
    }
    return true;
}

void take_record_dates() {
    ReaderState &s = g_reader;
    s.T_end = s.Coeff_Array[1];
    s.T_beg = s.Coeff_Array[0];
    s.T_span = s.T_end - s.T_beg;
}

// Forgets the file: nothing is interpolated until a file is accepted.
void drop_file() {
    ReaderState &s = g_reader;
    s.Ephemeris_File.reset();
    s.record_valid = false;
    s.record_index = 0;
    s.record_count = 0;
}

// The record to evaluate an item at tdb from, moving to it when the date
// lies outside the current one; nullptr when no record read from the file
// covers the date.
const double *record_for(double tdb) {
    ReaderState &s = g_reader;
    if (tdb < s.T_beg || tdb > s.T_end || !s.record_valid) Read_Coefficients(tdb);
    return record_covers(tdb) ? s.Coeff_Array : nullptr;
}

// Granule selection: the normalised time Tc in [-1, 1] within the granule
// holding tdb, and the offset of that granule's coefficients. A date on an
// inner boundary belongs to the earlier granule (Tc = +1 there).
struct Granule {
    double tc;
    int first_value;  // index into the record of the granule's first value
};

Granule select_granule(double tdb, const ItemRow &row, int c) {
    const ReaderState &s = g_reader;
    int b = row.first - 1;
    if (row.granules == 1) return {2.0 * (tdb - s.T_beg) / s.T_span - 1.0, b};
    const double t_sub = s.T_span / row.granules;
    int offset = 0;
    double t_seg = s.T_beg;
    for (int j = row.granules; j >= 1; --j) {
        const double start = s.T_beg + (j - 1) * t_sub;
        if (start < tdb) {
            offset = j - 1;
            t_seg = start;
            break;
        }
    }
    b += offset * c * row.ncoeff;
    return {2.0 * (tdb - t_seg) / t_sub - 1.0, b};
}

// Copies the selected granule's c*N coefficients into buffer and gives Tc;
// with G < 1 reports the header fault and leaves the buffer zero (false).
bool load_granule(double tdb, const ItemRow &row, int c, const double *record,
                  double buffer[kGranuleValues], double *tc) {
    if (row.granules < 1) {
        say("\n Number of granules must be >= 1: check header data.\n");
        return false;
    }
    const Granule g = select_granule(tdb, row, c);
    std::memcpy(buffer, record + g.first_value,
                static_cast<std::size_t>(c * row.ncoeff) * sizeof(double));
    *tc = g.tc;
    return true;
}

// Position-like components of an item at tdb; an absent item (nutations
// or librations not in the file) leaves out untouched.
void evaluate_positions(double tdb, const ItemRow &row, int c, const double *record,
                        double *out) {
    if (row_absent(row)) return;
    double buffer[kGranuleValues] = {};
    double tc = 0.0;
    if (!load_granule(tdb, row, c, record, buffer, &tc)) {
        for (int i = 0; i < c; ++i) out[i] = 0.0;
        return;
    }
    chebyshev_positions(buffer, row.ncoeff, c, tc, out);
}

}  // namespace

void FileHandle::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

const ReaderState &reader_state() { return g_reader; }

ItemRow item_row(int item) {
    if (item < 0 || item >= kItems) return {0, 0, 0};
    return header_item_row(g_reader.R1, item);
}

std::int32_t header_id() { return field_at<std::int32_t>(g_reader.R1, kOffsetHeaderId); }

bool ephemeris_open() { return g_reader.Ephemeris_File.is_open(); }

bool record_covers(double tdb) {
    const ReaderState &s = g_reader;
    return s.record_valid && tdb >= s.T_beg && tdb <= s.T_end;
}

}  // namespace talvex::detail

using namespace talvex::detail;

extern "C" {

int Initialize_Ephemeris(const char *fileName) {
    ReaderState &s = g_reader;
    const char *name = fileName ? fileName : "(null)";
    drop_file();
    // Opened without blocking, so that a FIFO or a device of that name
    // cannot hold the caller; only a regular file is read.
    const int fd = fileName ? ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0) {
        std::printf("\n Unable to open ephemeris file: %s.\n", name);
        std::fflush(stdout);
        return 1;
    }
    s.Ephemeris_File.reset(fd);

    // A file is refused, and nothing is taken from it, unless it holds
    // both headers and a data record and every item fits the record.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        drop_file();
        std::printf("\n Ephemeris file %s is not a regular file.\n", name);
        std::fflush(stdout);
        return 1;
    }
    if (st.st_size < static_cast<off_t>(3 * kRecordBytes)) {
        drop_file();
        std::printf("\n Ephemeris file %s is shorter than three records.\n", name);
        std::fflush(stdout);
        return 1;
    }
    if (!read_leading_records(fd)) {
        drop_file();
        std::printf("\n Unable to read ephemeris file: %s.\n", name);
        std::fflush(stdout);
        return 1;
    }
    s.record_reads += 1;
    for (int item = 0; item < kItems; ++item) {
        if (!item_row_fits(header_item_row(s.H1, item), item, true)) {
            drop_file();
            std::printf("\n Ephemeris file %s: item %d does not fit the data record.\n", name,
                        item);
            std::fflush(stdout);
            return 1;
        }
    }

    std::memcpy(s.R1, s.H1, kHeaderFieldBytes);
    take_record_dates();
    s.record_index = 0;
    s.record_count = static_cast<std::int64_t>(st.st_size) / static_cast<std::int64_t>(kRecordBytes) -
                     kHeaderRecords;
    s.record_valid = true;

    if (header_id() != kEphemerisNumber) {
        std::printf("\n Opened wrong file: %s", name);
        std::printf(" for ephemeris: %d.\n", kEphemerisNumber);
        std::fflush(stdout);
        return 1;
    }
    return 0;
}

void Read_Coefficients(double tdb) {
    ReaderState &s = g_reader;
    // Records are contiguous and of the current record's span, so the record
    // holding tdb is a whole number of spans away from the current one.
    double offset = 0.0;
    if (s.T_beg > tdb) offset = -std::ceil((s.T_beg - tdb) / s.T_span);
    if (tdb > s.T_end) offset = std::ceil((tdb - s.T_end) / s.T_span);

    // Range-check before converting: NaN, infinite or far dates hold no
    // record of this file.
    s.record_valid = false;
    if (!s.Ephemeris_File.is_open() || !(std::fabs(offset) <= static_cast<double>(s.record_count)))
        return;
    const std::int64_t target = s.record_index + static_cast<std::int64_t>(offset);
    if (target < 0 || target >= s.record_count) return;

    const off_t at = static_cast<off_t>((kHeaderRecords + target) *
                                        static_cast<std::int64_t>(kRecordBytes));
    s.record_reads += 1;
    if (!read_exactly(s.Ephemeris_File.get(), s.Coeff_Array, kRecordBytes, at)) return;
    take_record_dates();
    s.record_index = target;
    s.record_valid = true;
}

void Interpolate_State(double tdb, int item, double posvel[6]) {
    if (item > 10 || item < 0) {
        say("\n This function does not compute nutations or librations.\n");
        return;
    }
    const double *record = record_for(tdb);
    if (!record) return;
    const ItemRow row = item_row(item);
    constexpr int c = 3;
    double buffer[kGranuleValues] = {};
    double tc = 0.0;
    if (!load_granule(tdb, row, c, record, buffer, &tc)) {
        for (int k = 0; k < 6; ++k) posvel[k] = 0.0;
        return;
    }
    const ReaderState &s = g_reader;
    double value[3], derivative[3];
    chebyshev_state(buffer, row.ncoeff, tc, value, derivative);
    for (int i = 0; i < c; ++i) {
        // dTc/dt = 2 G / span per day; the file's unit per second.
        posvel[i] = value[i];
        posvel[i + 3] = derivative[i] * 2.0 * row.granules / (86400.0 * s.T_span);
    }
}

void Interpolate_Position(double tdb, int item, double position[3]) {
    if (item > 10 || item < 0) {
        say("\n This function does not compute nutations or librations.\n");
        return;
    }
    const double *record = record_for(tdb);
    if (!record) return;
    evaluate_positions(tdb, item_row(item), 3, record, position);
}

void Interpolate_Nutation(double tdb, int item, double nutation[2]) {
    if (item != 11) {
        say("\n This function only computes nutations.\n");
        return;
    }
    const double *record = record_for(tdb);
    if (!record) return;
    evaluate_positions(tdb, item_row(11), 2, record, nutation);
}

void Interpolate_Libration(double tdb, int item, double libration[3]) {
    if (item != 12) {
        say("\n This function only computes librations.\n");
        return;
    }
    const double *record = record_for(tdb);
    if (!record) return;
    evaluate_positions(tdb, item_row(12), 3, record, libration);
}

}  // extern "C"
