// SPDX-License-Identifier: MIT
// The ephemeris reader's process-wide state, shared by the reader, the
// Chebyshev interpolation, the body service and the native tests.
#ifndef TALVEX_CLASSICAL_EPHEM_READ_H
#define TALVEX_CLASSICAL_EPHEM_READ_H

#include <cstddef>
#include <cstdint>

#include "de_layout.h"

namespace talvex::detail {

// An owned POSIX file descriptor; closed when replaced or destroyed.
class FileHandle {
public:
    constexpr FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle() { reset(); }
    void reset(int fd = -1);
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct ReaderState {
    FileHandle Ephemeris_File;  // the file opened last, if accepted
    // Header 1, header 2 and the current data record as read.
    alignas(8) unsigned char H1[kRecordBytes] = {};
    double H2[kArraySize] = {};
    double Coeff_Array[kArraySize] = {};
    // The interpreted head of header 1 (copied from H1 when a file is
    // accepted).
    unsigned char R1[kHeaderFieldBytes] = {};
    double T_beg = 0.0;   // TDB Julian date where the current record starts
    double T_end = 0.0;   // ... and ends
    double T_span = 0.0;  // T_end - T_beg, days

    // Whether Coeff_Array holds a data record really read from the open
    // file; nothing is interpolated from it otherwise.
    bool record_valid = false;
    std::int64_t record_index = 0;  // which data record T_beg..T_end came from
    std::int64_t record_count = 0;  // whole data records in the open file
    std::uint64_t record_reads = 0; // data-record reads since the process began
};

// The reader's state (one per process).
const ReaderState &reader_state();

// The item-table row of item 0..12 from R1 (item 12: the row after the
// ephemeris number). Items outside 0..12 give {0, 0, 0}.
ItemRow item_row(int item);
// The ephemeris number stored in R1.
std::int32_t header_id();
// True when a file is open and was accepted by Initialize_Ephemeris.
bool ephemeris_open();
// True when the current record was read from the file and covers tdb.
bool record_covers(double tdb);

}  // namespace talvex::detail

#endif
