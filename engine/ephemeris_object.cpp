// SPDX-License-Identifier: MIT
// Ephemeris objects: a DE file in the classic binary layout, mapped into
// memory read-only and shared by any number of threads (and, through the
// page cache, by every process that maps it). Opening reads the two headers
// and checks them and the first and last data records; every other record
// is checked the first time a date inside it is asked for, so a damaged
// record fails with status 2 at its own dates and is never interpolated.
//
// A file cut short or written in place under an open object gives status 2,
// never SIGBUS: every read of the mapping runs under run_on_mapping, which
// turns the fault of a page beyond the new end into a failure; each
// interpolation first reads the start date of the record after its own,
// which a cut before it removes (a cut inside a page reads as zeros there)
// and a rewrite with other dates changes; and the file's size and
// modification time are compared with those at opening before a record is
// first checked and at every use of the last record. After any of these
// the object gives status 2 for every date. What it cannot see is a rewrite
// in place that keeps the size, the time stamp and the records' dates:
// replace a file by renaming a new one over it (as talvex ephemeris build
// does), and open objects keep the file they opened.
//
// Unlike the classical reader, the objects carry their own DE number, AU
// and Earth-Moon mass ratio from the header, find a date's record by
// arithmetic instead of a cursor, and print nothing.
#include "ephemeris_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "chebyshev.h"
#include "earth_moon.h"
#include "mapped_read.h"

using namespace talvex::detail;

namespace {

constexpr std::size_t kHeaderRecords = 2;
constexpr std::size_t kTitleBytes = 3 * 84;  // three title lines
constexpr std::size_t kNameBytes = 6;        // per constant name
constexpr int kNameSlots = 400;

// Last coefficient position (1-based, inclusive) any present item uses.
std::int64_t used_values(const ItemRow items[kItems]) {
    std::int64_t last = 2;
    for (int item = 0; item < kItems; ++item) {
        const ItemRow &r = items[item];
        if (row_absent(r)) continue;
        const std::int64_t end = r.first - 1 + static_cast<std::int64_t>(r.granules) *
                                                   item_components(item) * r.ncoeff;
        if (end > last) last = end;
    }
    return last;
}

void put_message(char *message, std::size_t size, const char *format, ...) {
    if (message == nullptr || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
}

std::string trimmed(const unsigned char *text, std::size_t size) {
    std::size_t end = size;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    std::size_t begin = 0;
    while (begin < end && text[begin] == ' ') ++begin;
    return std::string(reinterpret_cast<const char *>(text) + begin, end - begin);
}

// What a data record must hold: its dates those of record k (the first
// record sets the start and span of all), and every coefficient that an
// item uses finite.
struct RecordCheck {
    const double *record;
    double start_jd, span_days;  // expected; start NaN: take record 0's own
    std::int64_t k;
    std::int64_t used;           // values 0 .. used-1 are looked at
    bool has_next;               // a record follows
    bool dates_ok = false;
    bool finite = false;
    std::uint64_t next_start_bits = 0;  // the next record's first value as found
};

void check_record_now(void *arg) {
    auto &c = *static_cast<RecordCheck *>(arg);
    const double *r = c.record;
    const double start = c.k == 0 ? r[0] : c.start_jd + static_cast<double>(c.k) * c.span_days;
    const double span = c.k == 0 ? r[1] - r[0] : c.span_days;
    c.dates_ok = std::isfinite(r[0]) && std::isfinite(span) && span > 0.0 && r[0] == start &&
                 r[1] - r[0] == span;
    bool finite = true;
    for (std::int64_t j = 2; j < c.used; ++j) finite = finite && std::isfinite(r[j]);
    c.finite = finite;
    if (c.has_next) std::memcpy(&c.next_start_bits, r + kArraySize, sizeof c.next_start_bits);
}

// Runs the check of record k of eph's mapping; false when the mapping
// could not be read (the file was cut under it).
bool run_record_check(const talvex_ephemeris &eph, std::int64_t k, RecordCheck &check) {
    check.record = eph.records + k * kArraySize;
    check.start_jd = eph.start_jd;
    check.span_days = eph.span_days;
    check.k = k;
    check.used = used_values(eph.items);
    check.has_next = k + 1 < eph.record_count;
    return run_on_mapping(check_record_now, &check);
}

// Fills eph from the file's two headers (read into memory) and its first
// and last data records (on the mapping), or gives a one-line reason for
// refusing it. The records between are checked on first use.
int take_file(talvex_ephemeris &eph, const unsigned char *h1, const double *h2, const char *path,
              char *message, std::size_t message_size) {
    const std::size_t count = eph.map_bytes / kRecordBytes - kHeaderRecords;

    for (int item = 0; item < kItems; ++item) {
        eph.items[item] = header_item_row(h1, item);
        if (!item_row_fits(eph.items[item], item, false)) {
            put_message(message, message_size,
                        "%s: item %d of the header (first %d, N %d, G %d) does not describe "
                        "coefficients inside a record",
                        path, item, eph.items[item].first, eph.items[item].ncoeff,
                        eph.items[item].granules);
            return 2;
        }
    }
    eph.denum = field_at<std::int32_t>(h1, kOffsetHeaderId);
    eph.au_km = field_at<double>(h1, kOffsetAu);
    eph.emrat = field_at<double>(h1, kOffsetEmrat);
    const std::int32_t ncon = field_at<std::int32_t>(h1, kOffsetConstCount);
    if (eph.denum <= 0 || ncon < 0 || ncon > kNameSlots ||
        !(std::isfinite(eph.au_km) && eph.au_km > 0.0) ||
        !(std::isfinite(eph.emrat) && eph.emrat > 0.0)) {
        put_message(message, message_size,
                    "%s: header 1 is not a DE header (DE number %d, %d constants, AU %g km, "
                    "EMRAT %g)",
                    path, eph.denum, ncon, eph.au_km, eph.emrat);
        return 2;
    }
    eph.constant_names.reserve(static_cast<std::size_t>(ncon));
    for (std::int32_t k = 0; k < ncon; ++k) {
        eph.constant_names.push_back(
            trimmed(h1 + kTitleBytes + kNameBytes * static_cast<std::size_t>(k), kNameBytes));
        eph.constant_values.push_back(h2[k]);
    }

    eph.records = reinterpret_cast<const double *>(static_cast<const unsigned char *>(eph.map) +
                                                   kHeaderRecords * kRecordBytes);
    eph.record_count = static_cast<std::int64_t>(count);
    // The first record sets the start and the span; the last must then
    // start where count records of that span end.
    RecordCheck first;
    eph.start_jd = std::nan("");
    if (!run_record_check(eph, 0, first)) {
        put_message(message, message_size, "%s: the file was cut short while it was opened",
                    path);
        return 2;
    }
    if (!first.dates_ok) {
        put_message(message, message_size, "%s: the first data record's dates are unusable",
                    path);
        return 2;
    }
    eph.start_jd = eph.records[0];
    eph.span_days = eph.records[1] - eph.records[0];
    RecordCheck last = first;
    const std::int64_t n = eph.record_count;
    if (n > 1 && !run_record_check(eph, n - 1, last)) {
        put_message(message, message_size, "%s: the file was cut short while it was opened",
                    path);
        return 2;
    }
    const double *last_record = eph.records + (n - 1) * kArraySize;
    if (!last.dates_ok) {
        put_message(message, message_size,
                    "%s: data record %lld (JD %.1f to %.1f) is not where %lld records of %g "
                    "days from JD %.1f end",
                    path, static_cast<long long>(n - 1), last_record[0], last_record[1],
                    static_cast<long long>(n), eph.span_days, eph.start_jd);
        return 2;
    }
    for (const RecordCheck *c : {&first, &last}) {
        if (!c->finite) {
            put_message(message, message_size,
                        "%s: data record %lld holds a coefficient that is not finite", path,
                        static_cast<long long>(c->k));
            return 2;
        }
    }
    eph.end_jd = last_record[1];

    // A header that announces other dates than the records hold belongs to
    // a cut or damaged file.
    const double h_start = field_at<double>(h1, kOffsetDates);
    const double h_end = field_at<double>(h1, kOffsetDates + 8);
    if (!(h_start == eph.start_jd && h_end == eph.end_jd)) {
        put_message(message, message_size,
                    "%s: the header announces JD %.1f to %.1f but the %zu records hold JD "
                    "%.1f to %.1f",
                    path, h_start, h_end, count, eph.start_jd, eph.end_jd);
        return 2;
    }
    eph.next_start[0].store(first.next_start_bits, std::memory_order_relaxed);
    eph.record_state[0].store(1, std::memory_order_relaxed);
    eph.record_state[n - 1].store(1, std::memory_order_relaxed);
    return 0;
}

// One interpolation on the mapping. The next record's first value (its
// start date) is read first and compared with what it held when the record
// was checked: it lies after the granule's coefficients, so a file cut
// anywhere before them no longer has it (the read faults, or gives the
// zeros of a cut page), and a file rewritten in place with other dates
// neither.
struct Interpolation {
    const double *sentinel;        // the next record's start; null for the last record
    std::uint64_t sentinel_bits;  // what it held when the record was checked
    const double *coefficients;
    int ncoeff, components;
    double tc;
    bool velocity;
    double *pos, *derivative;
    bool in_place = false;
};

void interpolate_now(void *arg) {
    auto &job = *static_cast<Interpolation *>(arg);
    std::uint64_t bits = 0;
    if (job.sentinel != nullptr) std::memcpy(&bits, job.sentinel, sizeof bits);
    job.in_place = job.sentinel == nullptr || bits == job.sentinel_bits;
    if (!job.in_place) return;
    if (job.velocity)
        chebyshev_state(job.coefficients, job.ncoeff, job.tc, job.pos, job.derivative);
    else
        chebyshev_positions(job.coefficients, job.ncoeff, job.components, job.tc, job.pos);
}

// Heliocentric or barycentric helper: barycentric state (km, km/day) of a
// body number or centre (TALVEX_SSB, 1-11, TALVEX_EMB).
short barycentric(const talvex_ephemeris &eph, int body, double tdb1, double tdb2,
                  double state[6]) {
    auto item = [&](int i, double out[6]) { return eph.item_state(i, tdb1, tdb2, out, out + 3); };
    if (body == TALVEX_SSB) {
        for (int k = 0; k < 6; ++k) state[k] = 0.0;
        return 0;
    }
    if (body == 3 || body == 11) {
        double emb[6], moon[6], earth[6];
        short s = item(kItemEarthMoonBarycentre, emb);
        if (s == 0) s = item(kItemMoon, moon);
        if (s != 0) return s;
        earth_from_barycentre(emb, moon, 1.0 + eph.emrat, earth);
        for (int k = 0; k < 6; ++k) state[k] = body == 3 ? earth[k] : earth[k] + moon[k];
        return 0;
    }
    if (body == TALVEX_EMB) return item(kItemEarthMoonBarycentre, state);
    if (body == 10) return item(kItemSun, state);
    return item(body - 1, state);
}

}  // namespace

bool talvex_ephemeris::file_unchanged() const {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_size == file_bytes &&
           st.st_mtim.tv_sec == file_mtime.tv_sec && st.st_mtim.tv_nsec == file_mtime.tv_nsec;
}

std::uint8_t talvex_ephemeris::checked_record(std::int64_t k) const {
    std::uint8_t state = record_state[k].load(std::memory_order_acquire);
    if (state != 0) return state;
    // Before the first read of a record's pages: is the file still the one
    // that was opened? Then the check itself, which a cut file makes fault.
    RecordCheck check;
    if (!file_unchanged() || !run_record_check(*this, k, check)) {
        changed.store(true, std::memory_order_relaxed);
        return 2;
    }
    state = check.dates_ok && check.finite ? 1 : 2;
    next_start[k].store(check.next_start_bits, std::memory_order_relaxed);
    record_state[k].store(state, std::memory_order_release);
    return state;
}

short talvex_ephemeris::item_state(int item, double tdb1, double tdb2, double pos[3],
                                   double vel[3]) const {
    const ItemRow &row = items[item];
    const double offset = (tdb1 - start_jd) + tdb2;
    const double total = static_cast<double>(record_count) * span_days;
    if (!(offset >= 0.0 && offset <= total)) return 3;
    if (changed.load(std::memory_order_relaxed)) return 2;
    // A date on a boundary belongs to the earlier record and granule
    // (normalised time +1 there), as in the classical reader.
    std::int64_t k = static_cast<std::int64_t>(std::ceil(offset / span_days)) - 1;
    if (k < 0) k = 0;
    if (k >= record_count) k = record_count - 1;
    if (checked_record(k) != 1) return 2;
    const double t_days = offset - static_cast<double>(k) * span_days;
    const double sub_days = span_days / row.granules;
    int g = static_cast<int>(std::ceil(t_days / sub_days)) - 1;
    if (g < 0) g = 0;
    if (g >= row.granules) g = row.granules - 1;
    const int c = item_components(item);

    Interpolation job;
    const double *record = records + k * kArraySize;
    job.coefficients = record + (row.first - 1) + static_cast<std::ptrdiff_t>(g) * c * row.ncoeff;
    const bool last = k + 1 == record_count;
    job.sentinel = last ? nullptr : record + kArraySize;
    job.sentinel_bits = next_start[k].load(std::memory_order_relaxed);
    job.ncoeff = row.ncoeff;
    job.components = c;
    job.tc = 2.0 * (t_days - g * sub_days) / sub_days - 1.0;
    job.velocity = vel != nullptr && c == 3;
    double value[3], derivative[3];
    job.pos = value;
    job.derivative = derivative;
    // The last record has no record after it: the file's size and time
    // stamp are asked instead.
    if (!run_on_mapping(interpolate_now, &job) || !job.in_place ||
        (last && !file_unchanged())) {
        changed.store(true, std::memory_order_relaxed);
        return 2;
    }
    for (int i = 0; i < c; ++i) pos[i] = value[i];
    // dtc/dt = 2 / granule length: km per day.
    if (job.velocity)
        for (int i = 0; i < 3; ++i) vel[i] = derivative[i] * 2.0 / sub_days;
    return 0;
}

short talvex_ephemeris::state(double tdb1, double tdb2, int target, int centre, double pos[3],
                              double vel[3]) const {
    if (target < TALVEX_SSB || target > TALVEX_EMB || centre < TALVEX_SSB || centre > TALVEX_EMB)
        return 1;
    double t[6], c[6];
    short s = std::isfinite(tdb1) && std::isfinite(tdb2) ? 0 : 3;
    if ((target == 11 && centre == 3) || (target == 3 && centre == 11)) {
        // The file holds the geocentric Moon itself: no round trip through
        // the barycentre.
        if (s == 0) s = item_state(kItemMoon, tdb1, tdb2, t, t + 3);
        if (target == 3)
            for (double &v : t) v = -v;
        for (double &v : c) v = 0.0;
    } else {
        if (s == 0) s = barycentric(*this, target, tdb1, tdb2, t);
        if (s == 0) s = barycentric(*this, centre, tdb1, tdb2, c);
    }
    if (s != 0) {
        for (int i = 0; i < 3; ++i) pos[i] = vel[i] = std::nan("");
        return s;
    }
    double p[3], v[3];
    bool finite = true;
    for (int i = 0; i < 3; ++i) {
        p[i] = (t[i] - c[i]) / au_km;
        v[i] = (t[i + 3] - c[i + 3]) / au_km;
        finite = finite && std::isfinite(p[i]) && std::isfinite(v[i]);
    }
    for (int i = 0; i < 3; ++i) {
        pos[i] = finite ? p[i] : std::nan("");
        vel[i] = finite ? v[i] : std::nan("");
    }
    return finite ? 0 : 2;
}

extern "C" {

int talvex_ephemeris_open(const char *path, talvex_ephemeris **out, char *message,
                          std::size_t message_size) {
    put_message(message, message_size, "%s", "");
    if (out == nullptr) return 1;
    *out = nullptr;
    if (path == nullptr) {
        put_message(message, message_size, "no ephemeris file name given");
        return 1;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        put_message(message, message_size, "%s: %s", path, std::strerror(errno));
        return 1;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        put_message(message, message_size, "%s: not a regular file", path);
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (st.st_size < static_cast<off_t>(3 * kRecordBytes) || size % kRecordBytes != 0) {
        put_message(message, message_size,
                    "%s: %zu bytes is not two headers and whole data records of %zu bytes",
                    path, size, kRecordBytes);
        return 2;
    }
    auto *eph = new (std::nothrow) talvex_ephemeris;
    if (eph == nullptr) {
        put_message(message, message_size, "%s: no memory for the ephemeris object", path);
        return 3;
    }
    const std::size_t records = size / kRecordBytes - kHeaderRecords;
    eph->record_state.reset(new (std::nothrow) std::atomic<std::uint8_t>[records]);
    eph->next_start.reset(new (std::nothrow) std::atomic<std::uint64_t>[records]);
    if (eph->record_state == nullptr || eph->next_start == nullptr) {
        delete eph;
        put_message(message, message_size, "%s: no memory for %zu records", path, records);
        return 3;
    }
    for (std::size_t k = 0; k < records; ++k)
        eph->record_state[k].store(0, std::memory_order_relaxed);
    // (next_start[k] is written before record_state[k] says checked.)
    // The headers are read; the records are mapped, shared read-only with
    // every other process that maps the file.
    alignas(8) unsigned char headers[kHeaderRecords * kRecordBytes];
    if (!read_exactly(fd, headers, sizeof headers, 0)) {
        put_message(message, message_size, "%s: read failed (%s)", path,
                    errno ? std::strerror(errno) : "end of file");
        delete eph;
        return 1;
    }
    void *map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        put_message(message, message_size, "%s: cannot be mapped into memory (%s)", path,
                    std::strerror(errno));
        delete eph;
        return 3;
    }
    install_mapped_read_guard();
    eph->map = map;
    eph->map_bytes = size;
    eph->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    eph->file_bytes = static_cast<std::int64_t>(st.st_size);
    eph->file_mtime = st.st_mtim;
    if (eph->fd < 0) {
        put_message(message, message_size, "%s: %s", path, std::strerror(errno));
        talvex_ephemeris_close(eph);
        return 3;
    }
    int status;
    try {
        double h2[kArraySize];
        std::memcpy(h2, headers + kRecordBytes, sizeof h2);
        status = take_file(*eph, headers, h2, path, message, message_size);
    } catch (const std::bad_alloc &) {
        put_message(message, message_size, "%s: no memory for the header constants", path);
        status = 3;
    }
    if (status != 0) {
        talvex_ephemeris_close(eph);
        return status;
    }
    *out = eph;
    return 0;
}

void talvex_ephemeris_close(talvex_ephemeris *eph) {
    if (eph == nullptr) return;
    if (eph->map != nullptr) ::munmap(eph->map, eph->map_bytes);
    if (eph->fd >= 0) ::close(eph->fd);
    delete eph;
}

void talvex_ephemeris_describe(const talvex_ephemeris *eph, talvex_ephemeris_info *info) {
    if (info == nullptr) return;
    if (eph == nullptr) {
        *info = talvex_ephemeris_info{};
        return;
    }
    info->denum = eph->denum;
    info->start_jd = eph->start_jd;
    info->end_jd = eph->end_jd;
    info->span_days = eph->span_days;
    info->record_count = static_cast<long>(eph->record_count);
    info->au_km = eph->au_km;
    info->emrat = eph->emrat;
    info->has_nutations = row_absent(eph->items[kItemNutations]) ? 0 : 1;
    info->has_librations = row_absent(eph->items[kItemLibrations]) ? 0 : 1;
    info->constant_count = static_cast<int>(eph->constant_names.size());
}

int talvex_ephemeris_constant(const talvex_ephemeris *eph, const char *name, double *value) {
    if (eph == nullptr || name == nullptr || value == nullptr) return 1;
    const std::string wanted = trimmed(reinterpret_cast<const unsigned char *>(name),
                                       std::strlen(name));
    for (std::size_t k = 0; k < eph->constant_names.size(); ++k) {
        if (eph->constant_names[k] == wanted) {
            *value = eph->constant_values[k];
            return 0;
        }
    }
    return 1;
}

short talvex_state(const talvex_ephemeris *eph, double tdb1, double tdb2, int target, int centre,
                   double pos_au[3], double vel_au_day[3]) {
    if (eph == nullptr || pos_au == nullptr || vel_au_day == nullptr) return TALVEX_BAD_ARGUMENT;
    return eph->state(tdb1, tdb2, target, centre, pos_au, vel_au_day);
}

}  // extern "C"
